/*
 * Turns the mode names of a render job into ffmpeg settings, descriptions and file names. Flip and
 * frame modes come from static tables holding the texts and suffixes of each name; size modes and
 * split positions are matched by comparison, and a name that these lookups do not find throws. A
 * profile's bitrate is scaled by the output's pixel count before it goes into the platform's
 * encoder arguments. Output names join both suffixes and count upwards until a free one is found.
 */
#include "reradade_rador_uva/video_overlay_modes.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace reradade_rador_uva {
namespace {

struct FlipMode {
  const char* name;
  std::vector<std::string> filters;
  const char* description;
  const char* suffix;
};

// The table is built on first use and lives until the program ends, so flip_mode_named can hand
// out references into it. A new mode needs only a row here.
const std::vector<FlipMode>& flip_modes() {
  static const std::vector<FlipMode> modes = {
      {"auto", {}, "automatic orientation", ""},
      {"horizontal", {"hflip"}, "mirror left/right", "-mirror-left-right"},
      {"vertical", {"vflip"}, "flip top/bottom", "-flip-top-bottom"},
      {"both", {"hflip", "vflip"}, "flip horizontally and vertically", "-flip-horizontal-vertical"},
  };
  return modes;
}

const FlipMode& flip_mode_named(const std::string& flip_mode) {
  for (const FlipMode& mode : flip_modes()) {
    if (flip_mode == mode.name) return mode;
  }
  throw OverlayInputError("Unsupported video flip mode: " + flip_mode + ".");
}

struct FrameMode {
  const char* name;
  const char* description;
  const char* suffix;
};

const FrameMode& frame_mode_named(const std::string& frame_mode) {
  static const FrameMode modes[] = {
      {"original", "original frame", ""},
      {"horizontal", "horizontal 16:9 center crop", "-horizontal"},
      {"vertical", "vertical 9:16 center crop", "-vertical"},
  };
  for (const FrameMode& mode : modes) {
    if (frame_mode == mode.name) return mode;
  }
  throw OverlayInputError("Unsupported video frame mode: " + frame_mode + ".");
}

// weakly_canonical accepts a path whose last parts do not exist yet, as an output file's usually
// do not, and resolves links in the existing part. On an error the path is only made absolute and
// tidied by its text.
std::filesystem::path resolved(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
  if (error) return std::filesystem::absolute(path).lexically_normal();
  return result;
}

}  // namespace

EncodingProfile encoding_profile(const std::string& size_mode) {
  if (size_mode == "high") return {12000, "192k"};
  if (size_mode == "compact") return {7000, "128k"};
  if (size_mode == "extra-small") return {4000, "96k"};
  throw OverlayInputError("Unsupported video size mode: " + size_mode + ".");
}

RenderPlatform current_render_platform() {
#if defined(__APPLE__)
  return RenderPlatform::macos;
#elif defined(_WIN32)
  return RenderPlatform::windows;
#else
  return RenderPlatform::other;
#endif
}

namespace {

std::string scaled_bitrate(const EncodingProfile& profile, int width, int height) {
  // Widening before the multiplication prevents integer overflow on huge frames.
  const double pixels = std::max(static_cast<double>(width) * height, 1.0);
  // 2073600 is 1920 * 1080. A 7000 kbps profile at 1280 x 720 gives 3111k; a 4000 kbps profile at
  // 640 x 360 gives 444, which the clamp raises to 1000k.
  const double kbps = std::nearbyint(profile.video_bitrate_1080p_kbps * pixels / 2073600.0);
  return std::to_string(static_cast<long long>(std::clamp(kbps, 1000.0, 50000.0))) + "k";
}

}  // namespace

std::vector<std::string> videotoolbox_video_arguments(const EncodingProfile& profile, int width,
                                                      int height) {
  // The allow_sw option lets VideoToolbox use its software encoder where no hardware encoder is
  // available.
  return {"-c:v",       "h264_videotoolbox",
          "-profile:v", "high",
          "-allow_sw",  "1",
          "-b:v",       scaled_bitrate(profile, width, height)};
}

std::vector<std::string> video_encoder_arguments(const EncodingProfile& profile, int width,
                                                 int height, RenderPlatform platform) {
  switch (platform) {
    case RenderPlatform::macos:
      return videotoolbox_video_arguments(profile, width, height);
    case RenderPlatform::windows:
      return {"-c:v", "h264_mf", "-b:v", scaled_bitrate(profile, width, height)};
    case RenderPlatform::other:
      // Leaves the switch for the libx264 arguments below, so there is a return for each platform
      // value.
      break;
  }
  return {"-c:v",    "libx264", "-profile:v", "high",
          "-preset", "medium",  "-b:v",       scaled_bitrate(profile, width, height)};
}

std::vector<std::string> video_filter_chain(const std::string& flip_mode) {
  return flip_mode_named(flip_mode).filters;
}

CropSize video_frame_dimensions(int width, int height, const std::string& frame_mode) {
  return center_crop_dimensions(width, height, frame_mode);
}

std::vector<std::string> video_frame_filter(int width, int height, const std::string& frame_mode) {
  const CropSize crop = video_frame_dimensions(width, height, frame_mode);
  // The original frame is cropped only where a side is odd (by its last pixel).
  if (frame_mode == "original" && crop.width == width && crop.height == height) return {};
  const std::string cw = std::to_string(crop.width);
  const std::string ch = std::to_string(crop.height);
  // ffmpeg works out the centring from the input size: a 606 x 1080 crop of a 1920 x 1080 picture
  // starts at x = 657, y = 0. The expression must stay free of commas, because the filters are
  // later joined with them.
  return {"crop=" + cw + ":" + ch + ":(iw-" + cw + ")/2:(ih-" + ch + ")/2"};
}

std::pair<std::string, std::string> overlay_position(const std::string& position_mode,
                                                     int top_content_offset) {
  // Raising the panel by the offset puts the point that many pixels below its top at 12 percent of
  // the video height. With H = 1080 and an offset of 30, the panel starts at 99.6 and that point
  // lies at 129.6.
  const std::string upper =
      top_content_offset != 0 ? "H*0.12-" + std::to_string(top_content_offset) : "H*0.12";
  const std::string left = "W*0.035";
  const std::string center = "(W-w)/2";
  const std::string right = "W-w-W*0.035";
  const std::string middle = "(H-h)/2";
  // Right and lower positions subtract the panel's own size, so the margin is measured from its
  // far edge. A 300 px high panel on a 1080 px high video starts at 607.2.
  const std::string lower = "H-h-H*0.16";
  if (position_mode == "upper-left") return {left, upper};
  if (position_mode == "upper-center") return {center, upper};
  if (position_mode == "upper-right") return {right, upper};
  if (position_mode == "middle-left") return {left, middle};
  if (position_mode == "middle-right") return {right, middle};
  if (position_mode == "lower-left") return {left, lower};
  if (position_mode == "lower-center") return {center, lower};
  if (position_mode == "lower-right") return {right, lower};
  throw OverlayInputError("Unsupported split position: " + position_mode + ".");
}

std::string flip_description(const std::string& flip_mode) {
  return flip_mode_named(flip_mode).description;
}

std::string flip_output_suffix(const std::string& flip_mode) {
  return flip_mode_named(flip_mode).suffix;
}

std::string frame_description(const std::string& frame_mode) {
  return frame_mode_named(frame_mode).description;
}

std::string frame_output_suffix(const std::string& frame_mode) {
  return frame_mode_named(frame_mode).suffix;
}

std::filesystem::path next_available_output_path(
    const std::filesystem::path& source_path, const std::filesystem::path& output_directory,
    const std::string& flip_mode, const std::string& frame_mode,
    const std::vector<std::filesystem::path>& reserved_paths) {
  // "clip.mov" with frame mode "vertical" and flip mode "horizontal" becomes
  // "clip-splits-vertical-mirror-left-right".
  const std::string stem = source_path.stem().string() + "-splits" +
                           frame_output_suffix(frame_mode) + flip_output_suffix(flip_mode);
  std::vector<std::filesystem::path> reserved;
  reserved.reserve(reserved_paths.size());
  // Resolved once up front, since each candidate is compared with the whole list.
  for (const auto& path : reserved_paths) reserved.push_back(resolved(path));

  const auto taken = [&](const std::filesystem::path& candidate) {
    // A dangling link counts as taken: ffmpeg would write through it.
    std::error_code error;
    // symlink_status looks at the link itself, where a plain exists would follow it and report a
    // dangling one as absent.
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return true;
    return std::find(reserved.begin(), reserved.end(), resolved(candidate)) != reserved.end();
  };
  std::filesystem::path candidate = output_directory / (stem + ".mp4");
  // Nothing is created here, so a caller planning several outputs must pass the earlier results as
  // reserved paths, or it can receive the same name twice. Numbering starts at 2 because the plain
  // name counts as the first.
  for (long long suffix = 2; taken(candidate); ++suffix) {
    candidate = output_directory / (stem + "-" + std::to_string(suffix) + ".mp4");
  }
  return candidate;
}

}  // namespace reradade_rador_uva
