#pragma once
// What the ffmpeg programs give for the media work the analysis now does in its own process: the
// soundtrack decode, the probe and the hit-position frame. The tests hold the in-process results
// against these.

#include <filesystem>
#include <string>
#include <vector>

#include "vezureda_dederoza/types.hpp"

namespace vz_test {

// "ffmpeg -v error -i {path} -vn -ac 1 -ar 48000 -f s16le -" as samples.
std::vector<std::int16_t> ffmpeg_soundtrack(const std::filesystem::path& path);

// "ffprobe -v error -print_format json -show_streams -show_format {path}" read as the analysis
// read it before (video_metadata_from_probe).
vezureda_dederoza::VideoMetadata ffprobe_metadata(const std::filesystem::path& path);

// The raw BGR frame of "ffmpeg -noautorotate -ss {seconds:.6f} -i {path} -frames:v 1 -vf
// scale=...:force_original_aspect_ratio=increase,crop=... -pix_fmt bgr24 -f rawvideo -"
// (empty past the end).
std::string ffmpeg_frame_bgr(const std::filesystem::path& path, double seconds, int width,
                             int height);

}  // namespace vz_test
