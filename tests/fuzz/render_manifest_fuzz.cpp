// libFuzzer target: the render command's reading of its manifest (any bytes as the file's text)
// and everything it computes from a job before ffmpeg runs: modes and descriptions, the trim
// range, the split and hit states, the output frame, the filter graph and the command line.
//
// Properties: the text is an object or refused with the command's sentence; every job is read or
// refused with a sentence; every later step succeeds or refuses with a sentence (no other
// exception, no sanitizer report); states lie inside the excerpt, in order; the frame has even
// sides of at least 2 pixels; the command line ends with the output path.

#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_checks.hpp"
#include "reradade_rador_uva/video_overlay.hpp"

using namespace reradade_rador_uva;
using vz_fuzz::check;

namespace {

// A source as ffprobe could report it: sizes and duration taken from the job when it names them
// (keys "probe_width", "probe_height", "probe_duration"), so that odd, tiny and huge pictures and
// short videos are reached too.
VideoInfo probed(const Json& job) {
  VideoInfo info{60.0, 1920, 1080};
  const auto number = [&](const char* key, double fallback) {
    const Json* value = member(job, key);
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
  };
  const double width = number("probe_width", 1920);
  const double height = number("probe_height", 1080);
  const double duration = number("probe_duration", 60.0);
  if (width >= 1 && width <= 16384) info.width = static_cast<int>(width);
  if (height >= 1 && height <= 16384) info.height = static_cast<int>(height);
  if (duration > 0 && duration < 1e7) info.duration = duration;
  return info;
}

void plan(const RenderJob& job, const VideoInfo& info) {
  const std::string frame_text = frame_description(job.frame_mode);
  const std::string flip_text = flip_description(job.flip_mode);
  check(!frame_text.empty() && !flip_text.empty(), "empty description");
  const TrimRange trim = calculate_trim_range(job.timer_data, job.string_starts, info.duration,
                                              DEFAULT_TRIM_PADDING_SECONDS);
  check(trim.start >= 0.0 && trim.end <= info.duration + 1e-9 && trim.start <= trim.end,
        "trim outside the source");
  std::vector<double> starts;
  for (const double start : job.string_starts) starts.push_back(start - trim.start);
  const auto split_states = build_overlay_states(job.timer_data, starts, trim.duration());
  const auto hit_states = build_hit_overlay_states(job.hits, trim.duration(), trim.start);
  double previous_end = 0.0;
  for (const OverlayState& state : split_states) {
    check(state.start >= previous_end - 1e-9 && state.end >= state.start, "states out of order");
    check(state.end <= trim.duration() + 1e-6, "state past the excerpt");
    previous_end = state.end;
  }
  for (const HitOverlayState& state : hit_states) {
    check(state.end >= state.start && state.start >= -1e-9, "hit state out of order");
  }
  const EncodingProfile profile = encoding_profile(job.size_mode);
  const CropSize frame = video_frame_dimensions(info.width, info.height, job.frame_mode);
  check(frame.width >= 2 && frame.height >= 2 && frame.width % 2 == 0 && frame.height % 2 == 0,
        "frame not encodable");
  const auto [x, y] = overlay_position(job.position_mode, overlay_watermark_offset(frame.height));
  OverlayEncodeJob encode;
  encode.source = job.source;
  encode.output = job.output;
  encode.split_playlist = "/tmp/overlay.ffconcat";
  encode.trim_start = trim.start;
  encode.trim_duration = trim.duration();
  encode.source_filters = source_filters(info.width, info.height, job.flip_mode, job.frame_mode);
  encode.overlay_x = x;
  encode.overlay_y = y;
  encode.encoder_arguments = video_encoder_arguments(profile, frame.width, frame.height);
  encode.audio_bitrate = profile.audio_bitrate;
  const std::vector<std::string> command = overlay_ffmpeg_command(encode);
  check(
      !command.empty() && command.back().find(job.output.filename().string()) != std::string::npos,
      "the command does not end with the output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json manifest;
  try {
    manifest = render_manifest_from_text(text, "render.json");
  } catch (const std::runtime_error& refusal) {
    check(vz_fuzz::is_sentence(refusal.what()), "manifest refusal is not a sentence");
    return 0;
  }
  const Json* jobs = member(manifest, "jobs");
  if (jobs == nullptr || !jobs->is_array()) return 0;
  std::size_t number = 0;
  for (const Json& entry : *jobs) {
    if (++number > 8) break;
    RenderJob job;
    try {
      job = read_render_job(entry, number);
    } catch (const std::runtime_error& refusal) {
      check(vz_fuzz::is_sentence(refusal.what()), "job refusal is not a sentence");
      continue;
    } catch (const EditingError& refusal) {  // hit events that cannot be read
      check(vz_fuzz::is_sentence(refusal.what()), "hit refusal is not a sentence");
      continue;
    }
    vz_fuzz::refuses_with_a_sentence<std::exception>([&] { plan(job, probed(entry)); },
                                                     "render plan");
  }
  return 0;
}
