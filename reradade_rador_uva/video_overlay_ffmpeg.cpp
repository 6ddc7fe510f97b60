/*
 * Learns a source's displayed size and length from ffprobe, then builds the playlists and argument
 * list for the ffmpeg run that burns the overlays in. Probing goes from probe_video through
 * video_info_from_probe, which turns unusable values into exceptions, so a returned VideoInfo has
 * positive numbers. Encoding starts from an OverlayEncodeJob: overlay_ffmpeg_command lists the
 * inputs and embeds the text of overlay_filter_graph, which refers to those inputs by position.
 * The two must therefore change together. The functions share no state, and the encoding command
 * is only built here, not run.
 */
#include "reradade_rador_uva/video_overlay_ffmpeg.hpp"

#include <charconv>
#include <cmath>
#include <fstream>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/timer_editor_text.hpp"
#include "reradade_rador_uva/video_overlay_modes.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace reradade_rador_uva {
namespace {

namespace detection = vezureda_dederoza::detection;

// A rotation value as whole degrees, or absent when it does not read as a finite number.
std::optional<int> rotation_degrees(const Json& value) {
  // Numbers and numeric strings are both accepted. Truncating before the modulo keeps -0.4 at 0
  // instead of wrapping it to 359. A value of -90 leaves fmod as -90 and becomes 270, and "450"
  // becomes 90.
  std::optional<double> number;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    number = text::parse_double(value.get<std::string>());
  }
  if (!number || !std::isfinite(*number)) return std::nullopt;
  double degrees = std::fmod(std::trunc(*number), 360.0);
  if (degrees < 0) degrees += 360.0;
  return static_cast<int>(degrees);
}

// Yields 0 for a missing, non-numeric, negative or huge value, which the caller rejects as an
// unreadable size. The 1e9 limit keeps the cast within int.
int integer_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return 0;
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < 0 || number > 1e9) return 0;
  return static_cast<int>(number);
}

// Accepts a number or a numeric string, since ffprobe prints the duration as a string such as
// "12.345000". Anything unreadable becomes 0.0, which video_info_from_probe rejects.
double duration_member(const Json& format) {
  const Json* value = member(format, "duration");
  if (value == nullptr) return 0.0;
  std::optional<double> number;
  if (value->is_number()) number = value->get<double>();
  if (value->is_string()) number = text::parse_double(value->get<std::string>());
  return number && std::isfinite(*number) ? *number : 0.0;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace

// A "rotate" tag that cannot be read falls through to the side data, but a readable "0" ends the
// search at once. Side-data entries without a readable rotation are skipped.
int video_rotation(const Json& stream) {
  if (const Json* tags = member(stream, "tags"); tags != nullptr && tags->is_object()) {
    if (const Json* rotate = member(*tags, "rotate")) {
      if (const auto degrees = rotation_degrees(*rotate)) return *degrees;
    }
  }
  if (const Json* side_data = member(stream, "side_data_list");
      side_data != nullptr && side_data->is_array()) {
    for (const Json& entry : *side_data) {
      if (const Json* rotation = member(entry, "rotation")) {
        if (const auto degrees = rotation_degrees(*rotation)) return *degrees;
      }
    }
  }
  return 0;
}

VideoInfo video_info_from_probe(const std::string& probe_output, const std::string& name) {
  Json document;
  try {
    document = foundation::json_text::parse(probe_output);
  } catch (const std::exception&) {
    throw RenderProcessError("ffprobe returned output that is not JSON for " + name + ".");
  }
  // Points into document, so the parsed JSON has to stay alive and unchanged until the size has
  // been read. The first video stream wins and later ones are ignored.
  const Json* video_stream = nullptr;
  if (const Json* streams = member(document, "streams"); streams && streams->is_array()) {
    for (const Json& stream : *streams) {
      const Json* type = member(stream, "codec_type");
      if (type != nullptr && type->is_string() && type->get<std::string>() == "video") {
        video_stream = &stream;
        break;
      }
    }
  }
  if (video_stream == nullptr) {
    throw OverlayInputError(name + " does not contain a video stream.");
  }

  VideoInfo info;
  if (const Json* format = member(document, "format")) info.duration = duration_member(*format);
  info.width = integer_member(*video_stream, "width");
  info.height = integer_member(*video_stream, "height");
  const int rotation = video_rotation(*video_stream);
  // The stream's size is the stored one, so a quarter turn exchanges the sides: 1920x1080 with
  // rotation -90 reads as 270 and is reported as 1080x1920. A half turn leaves them alone.
  if (rotation == 90 || rotation == 270) std::swap(info.width, info.height);
  if (!(info.duration > 0.0) || info.width <= 0 || info.height <= 0) {
    throw OverlayInputError("Could not read the video dimensions or duration for " + name + ".");
  }
  return info;
}

// Both ways of failing to run ffprobe become RenderProcessError. The output is interpreted outside
// the try block, so the exceptions of video_info_from_probe pass through unchanged.
VideoInfo probe_video(const std::filesystem::path& path, const std::string& ffprobe) {
  const std::string name = path.filename().string();
  std::string output;
  try {
    output =
        detection::run_command({ffprobe, "-v", "error", "-print_format", "json", "-show_streams",
                                "-show_format", detection::media_path_argument(path)});
  } catch (const detection::CommandFailed& failure) {
    throw RenderProcessError("ffprobe exited with status " +
                             std::to_string(failure.result().exit_status) + " for " + name + ": " +
                             failure.what());
  } catch (const detection::ExecutableNotFound& missing) {
    throw RenderProcessError(std::string(missing.what()) + ".");
  }
  return video_info_from_probe(output, name);
}

// The caller adds the surrounding quotes. Inside them a quote must close the string, add an
// escaped quote and reopen it, so a'b.png becomes a'\''b.png.
std::string concat_path(const std::filesystem::path& path) {
  const std::string generic = path.generic_string();
  std::string quoted;
  quoted.reserve(generic.size());
  for (const char c : generic) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted;
}

std::string fixed_seconds(double seconds) {
  char buffer[64];
  // to_chars writes no terminating zero, so the string's length comes from result.ptr. For
  // example, 1.5 gives "1.500000", with a point whatever the locale.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

void write_concat_playlist(const std::filesystem::path& playlist,
                           const std::vector<PlaylistEntry>& entries) {
  std::string text = "ffconcat version 1.0\n";
  for (const PlaylistEntry& entry : entries) {
    text += "file '" + concat_path(entry.image) + "'\n";
    text += "duration " + fixed_seconds(entry.seconds) + "\n";
  }
  if (!entries.empty()) text += "file '" + concat_path(entries.back().image) + "'\n";
  std::ofstream file(playlist, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing before the check flushes the buffer, so a write that fails only at that point, such as
  // on a full disk, is still reported.
  file.close();
  if (!file) throw std::runtime_error("Could not create " + playlist.string() + ".");
}

std::vector<std::string> source_filters(int width, int height, const std::string& flip_mode,
                                        const std::string& frame_mode) {
  // The timestamps restart at zero so that the source lines up with the playlists, which also
  // begin at zero. The strings moved below belong to returned copies, so the static mode table
  // stays intact.
  std::vector<std::string> filters{"setpts=PTS-STARTPTS"};
  for (std::string& filter : video_filter_chain(flip_mode)) filters.push_back(std::move(filter));
  for (std::string& filter : video_frame_filter(width, height, frame_mode)) {
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Input 0 is the source, 1 the split playlist and 2 the optional hit playlist. The final label is
// "video" with or without hits, because the command maps that name. With hits, the split result is
// renamed "with_splits" and feeds a second overlay at 0:0, as hit images cover the whole frame.
// Converting to rgba keeps the images' transparency.
std::string overlay_filter_graph(const OverlayEncodeJob& job) {
  const bool hits = job.hit_playlist.has_value();
  std::string graph =
      "[0:v]" + join(job.source_filters, ",") +
      "[base];[1:v]format=rgba[split_overlay];[base][split_overlay]overlay=x=" + job.overlay_x +
      ":y=" + job.overlay_y + ":eof_action=pass:shortest=1[" + (hits ? "with_splits" : "video") +
      "]";
  if (hits) {
    graph +=
        ";[2:v]format=rgba[hit_overlay];[with_splits][hit_overlay]overlay=x=0:y=0:"
        "eof_action=pass:shortest=1[video]";
  }
  return graph;
}

// Option order matters to ffmpeg: -ss before the first -i seeks in the source, while -t near the
// end limits the output. "-safe 0" lets the playlists name absolute paths. Without -y and with
// -nostdin, ffmpeg stops at an existing output file instead of asking.
std::vector<std::string> overlay_ffmpeg_command(const OverlayEncodeJob& job) {
  std::vector<std::string> command{job.ffmpeg,
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-nostdin",
                                   "-ss",
                                   fixed_seconds(job.trim_start),
                                   "-i",
                                   detection::media_path_argument(job.source),
                                   "-f",
                                   "concat",
                                   "-safe",
                                   "0",
                                   "-i",
                                   detection::media_path_argument(job.split_playlist)};
  // This must stay after the split playlist so that it becomes input 2 of the filter graph.
  if (job.hit_playlist) {
    for (const char* part : {"-f", "concat", "-safe", "0", "-i"}) command.emplace_back(part);
    command.push_back(detection::media_path_argument(*job.hit_playlist));
  }
  command.emplace_back("-filter_complex");
  command.push_back(overlay_filter_graph(job));
  // The question mark makes audio optional, so a silent source still renders.
  for (const char* part : {"-map", "[video]", "-map", "0:a?", "-map_metadata", "0"}) {
    command.emplace_back(part);
  }
  command.insert(command.end(), job.encoder_arguments.begin(), job.encoder_arguments.end());
  for (const char* part : {"-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a"}) {
    command.emplace_back(part);
  }
  command.push_back(job.audio_bitrate);
  for (const char* part : {"-movflags", "+faststart", "-t"}) command.emplace_back(part);
  command.push_back(fixed_seconds(job.trim_duration));
  command.push_back(detection::media_path_argument(job.output));
  return command;
}

}  // namespace reradade_rador_uva
