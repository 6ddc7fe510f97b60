#pragma once
// The choices a render job names: size modes (encoding profiles), mirror ("flip") modes, frame
// modes and split positions, with their ffmpeg filters and encoder arguments, the descriptions
// shown to the user and the output file names. Shared by the render command and the desktop
// application. Unknown modes throw OverlayInputError with the "Unsupported ..." sentence.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"

namespace reradade_rador_uva {

struct EncodingProfile {
  int video_bitrate_1080p_kbps = 0;  // for a 1920 x 1080 output; scaled by pixel count
  std::string audio_bitrate;         // as ffmpeg reads it, "128k"

  bool operator==(const EncodingProfile&) const = default;
};

// "high", "compact" or "extra-small".
EncodingProfile encoding_profile(const std::string& size_mode);

enum class RenderPlatform { macos, windows, other };
RenderPlatform current_render_platform();

std::vector<std::string> videotoolbox_video_arguments(const EncodingProfile& profile, int width,
                                                      int height);
// The H.264 encoder of the platform with a bitrate scaled to the output frame, 1000k..50000k.
std::vector<std::string> video_encoder_arguments(
    const EncodingProfile& profile, int width, int height,
    RenderPlatform platform = current_render_platform());

// "auto" (none), "horizontal" (hflip), "vertical" (vflip), "both".
std::vector<std::string> video_filter_chain(const std::string& flip_mode);
// The output frame of a displayed picture: the whole picture (even sides), or its centred
// 16:9 / 9:16 crop.
CropSize video_frame_dimensions(int width, int height, const std::string& frame_mode);
// The one centred crop filter; none for "original" unless a side is odd.
std::vector<std::string> video_frame_filter(int width, int height, const std::string& frame_mode);

// ffmpeg overlay expressions (x, y) for a split position; W/H are the video's size, w/h the
// panel's. The upper positions are raised by top_content_offset pixels.
std::pair<std::string, std::string> overlay_position(const std::string& position_mode,
                                                     int top_content_offset = 0);

std::string flip_description(const std::string& flip_mode);
std::string flip_output_suffix(const std::string& flip_mode);
std::string frame_description(const std::string& frame_mode);
std::string frame_output_suffix(const std::string& frame_mode);

// "{stem}-splits{frame suffix}{flip suffix}.mp4" in the output folder, or with "-2", "-3", ...
// added while the name exists on disk or is one of the reserved paths (compared resolved).
std::filesystem::path next_available_output_path(
    const std::filesystem::path& source_path, const std::filesystem::path& output_directory,
    const std::string& flip_mode = "auto", const std::string& frame_mode = "original",
    const std::vector<std::filesystem::path>& reserved_paths = {});

}  // namespace reradade_rador_uva
