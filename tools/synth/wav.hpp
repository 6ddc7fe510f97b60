#pragma once
// 16-bit PCM WAV files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vz_synth {

struct PcmAudio {
  int sample_rate = 48000;
  int channels = 1;
  std::vector<std::int16_t> samples;  // interleaved
};

// The complete file bytes (RIFF/WAVE, "fmt " and "data" chunks).
std::string wav_bytes(const PcmAudio& audio);
// Writes atomically. Throws std::runtime_error on failure.
void write_wav(const std::filesystem::path& path, const PcmAudio& audio);
// Reads a 16-bit PCM WAV file; throws std::runtime_error naming the file when it is not one.
PcmAudio read_wav(const std::filesystem::path& path);
// The same from bytes; `name` goes into the error message. A streamed file whose data size is
// unknown (all ones) holds the samples up to the end of the bytes.
PcmAudio parse_wav(const std::string& bytes, const std::string& name);

}  // namespace vz_synth
