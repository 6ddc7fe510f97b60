// libFuzzer target: the render command's reading of ffprobe's JSON output (any bytes as
// ffprobe's standard output).
//
// Properties: the result has a positive size and duration, or the reading refuses with one of
// its sentences; the rotation of every stream object is a whole number of degrees 0..359.

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/json_text.hpp"
#include "fuzz_checks.hpp"
#include "reradade_rador_uva/video_overlay_ffmpeg.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"

using namespace reradade_rador_uva;
using vz_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const VideoInfo info = video_info_from_probe(text, "clip.mp4");
    check(info.width > 0 && info.height > 0, "no picture size");
    check(info.duration > 0.0 && std::isfinite(info.duration), "no duration");
  } catch (const OverlayInputError& refusal) {
    check(vz_fuzz::is_sentence(refusal.what()), "probe refusal is not a sentence");
  } catch (const RenderProcessError& refusal) {
    check(vz_fuzz::is_sentence(refusal.what()), "probe refusal is not a sentence");
  }
  Json document;
  try {
    document = foundation::json_text::parse(text);
  } catch (const Json::parse_error&) {
    return 0;
  }
  if (const Json* streams = member(document, "streams"); streams && streams->is_array()) {
    for (const Json& stream : *streams) {
      const int degrees = video_rotation(stream);
      check(degrees >= 0 && degrees < 360, "rotation out of range");
    }
  }
  return 0;
}
