#pragma once
// Making the MP4 of a scene with `ffmpeg` (a child process with an argument list, never a shell).

#include <filesystem>
#include <string>
#include <vector>

#include "scene.hpp"

namespace vz_synth {

// Runs `ffmpeg` with the arguments; throws std::runtime_error with its last error line when it
// cannot be started or fails.
void run_ffmpeg(const std::vector<std::string>& arguments);

// Encodes the picture (as the scene's video plan says) and the soundtrack from `wav_path` into
// `mp4_path`, replacing it only once the encode succeeded.
void encode_video(const Scene& scene, const std::filesystem::path& wav_path,
                  const std::filesystem::path& mp4_path);

// Writes the picture states of a target scene (the board without holes, then one more hole per
// shot) as PNG files into `folder`; returns them with the time each one starts showing.
std::vector<std::pair<std::filesystem::path, double>> render_target_pictures(
    const Scene& scene, const std::filesystem::path& folder);

}  // namespace vz_synth
