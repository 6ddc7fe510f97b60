#pragma once
// Small test videos made with ffmpeg at test time: exact PCM soundtracks from samples built in
// code, and lavfi-generated pictures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vz_test {

// Runs "ffmpeg -y -v error -nostdin" with the arguments; throws std::runtime_error with ffmpeg's
// error output when it fails.
void run_ffmpeg(const std::vector<std::string>& arguments);

// Writes a Matroska video (a tiny testsrc2 picture, 64x36 at 5 fps) whose soundtrack is exactly
// `samples`: mono signed 16-bit PCM at 48000 Hz, so decoding gives the same samples back.
void write_video_with_samples(const std::filesystem::path& path,
                              const std::vector<std::int16_t>& samples);

// `seconds` of silence with single-sample clicks of `amplitude` at the given sample indices.
std::vector<std::int16_t> clicks(double seconds, const std::vector<long long>& positions,
                                 std::int16_t amplitude = 30000);

}  // namespace vz_test
