#pragma once
// The ffmpeg side of rendering: probing the source's displayed size and duration, the concat
// playlists that show one overlay image per state for its duration, the filter graph that lays
// the images over the trimmed, mirrored and cropped source, and the exact ffmpeg argument list.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva {

// Displayed picture (width and height swapped for a 90 or 270 degree rotation) and duration.
struct VideoInfo {
  double duration = 0.0;  // seconds
  int width = 0;
  int height = 0;

  bool operator==(const VideoInfo&) const = default;
};

// Display rotation of a probed video stream in degrees 0..359: the "rotate" tag when it reads as
// a number, else the first side-data "rotation", else 0.
int video_rotation(const Json& stream);
// VideoInfo from ffprobe's JSON output; `name` is the file name used in messages.
VideoInfo video_info_from_probe(const std::string& probe_output, const std::string& name);
// Runs ffprobe. Throws OverlayInputError when the file has no video stream or no usable size or
// duration, RenderProcessError when ffprobe fails.
VideoInfo probe_video(const std::filesystem::path& path, const std::string& ffprobe = "ffprobe");

// A child program (ffmpeg or ffprobe) failed or could not be started.
class RenderProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A termination request stopped the encoder.
class RenderStopped : public std::runtime_error {
 public:
  RenderStopped() : std::runtime_error("Video generation was cancelled.") {}
};

// A path as a quoted concat-playlist entry: forward slashes, each ' written as '\''.
std::string concat_path(const std::filesystem::path& path);

struct PlaylistEntry {
  std::filesystem::path image;
  double seconds = 0.0;
};
// "ffconcat version 1.0", a file and a duration line per entry (six decimals), then the last
// file once more so that its duration is honoured. Throws std::runtime_error when it cannot write.
void write_concat_playlist(const std::filesystem::path& playlist,
                           const std::vector<PlaylistEntry>& entries);

// Seconds with exactly six decimals, independent of the C locale.
std::string fixed_seconds(double seconds);

// Everything one render's ffmpeg run needs.
struct OverlayEncodeJob {
  std::string ffmpeg = "ffmpeg";
  std::filesystem::path source;
  std::filesystem::path output;
  std::filesystem::path split_playlist;
  std::optional<std::filesystem::path> hit_playlist;
  double trim_start = 0.0;
  double trim_duration = 0.0;
  std::vector<std::string> source_filters;  // joined by commas (source_filters below)
  std::string overlay_x;
  std::string overlay_y;
  std::vector<std::string> encoder_arguments;
  std::string audio_bitrate;
};

// "setpts=PTS-STARTPTS", the flip filters, then the crop of a frame mode other than "original".
std::vector<std::string> source_filters(int width, int height, const std::string& flip_mode,
                                        const std::string& frame_mode);
std::string overlay_filter_graph(const OverlayEncodeJob& job);
std::vector<std::string> overlay_ffmpeg_command(const OverlayEncodeJob& job);

}  // namespace reradade_rador_uva
