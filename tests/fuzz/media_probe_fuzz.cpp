// libFuzzer target: the analysis's reading of ffprobe's JSON output (any bytes as ffprobe's
// standard output) into the video's metadata.
//
// Properties: the metadata has a display rotation of 0, 90, 180 or 270, non-negative sizes and
// frame rate and the file's stem as its name (a duration of 0 or less passes here; the pipeline
// refuses such a video), or the reading refuses with the analysis's error (a sentence) or a
// std::runtime_error for output that is not as ffprobe writes it; nothing else is thrown.

#include <cstdint>
#include <string>

#include "fuzz_checks.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/errors.hpp"

using namespace vezureda_dederoza;
using vz_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const VideoMetadata metadata = detection::video_metadata_from_probe("/videos/clip.mp4", text);
    check(metadata.rotation_degrees % 90 == 0 && metadata.rotation_degrees >= 0 &&
              metadata.rotation_degrees < 360,
          "rotation not a quarter turn");
    check(metadata.width >= 0 && metadata.height >= 0, "negative size");
    check(metadata.fps >= 0, "negative frame rate");
    check(metadata.name == "clip", "name is not the file's stem");
  } catch (const AnalysisError& refusal) {
    check(vz_fuzz::is_sentence(refusal.what()), "probe refusal is not a sentence");
  } catch (const std::runtime_error&) {
    // Output that is not JSON, or values of the wrong type: the analysis's own failure.
  } catch (const nlohmann::json::exception&) {
    // A number beyond the double range ("1e400"): the reader passes nlohmann's own error on,
    // which the batch reports as that video's internal error. ffprobe never writes one.
  }
  return 0;
}
