// Hit rows: the analysis frame the hit detector sees at each shot, normalised for the network,
// with the true hit position and what the colour-and-shape search makes of the same frame.

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "exporters.hpp"
#include "video.hpp"
#include "vezureda_dederoza/detection/hits/hit_color_search.hpp"
#include "vezureda_dederoza/detection/hits/hit_positions.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vz_datasets {

namespace detection = vezureda_dederoza::detection;

namespace {

// The short frame video holds one frame per picture state, in order.
constexpr int kFramesPerSecond = 25;

// Encodes the picture states (files "state-0.png", "state-1.png", ... in `folder`) into an H.264
// video with the generator's encoder settings: the camera's compression of the same pictures,
// without the idle frames between shots.
std::filesystem::path encode_states(const std::filesystem::path& folder) {
  const auto video = folder / "states.mp4";
  vz_synth::run_ffmpeg({"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-framerate",
                        std::to_string(kFramesPerSecond), "-start_number", "0", "-i",
                        (folder / "state-%d.png").string(), "-c:v", "libx264", "-preset", "ultrafast",
                        "-crf", "28", "-pix_fmt", "yuv420p", video.string()});
  return video;
}

// Every frame of the video as analysis frames, decoded in one pass with the analysis frame
// decode's own options and filters (stored picture, no rotation, scaled to cover 480 x 270 and
// centre-cropped): one child per scene instead of one seek per shot.
std::vector<std::string> decode_analysis_frames(const std::filesystem::path& video, std::size_t count) {
  std::string filters;
  for (const std::string& filter : detection::hit_position_frame_filters()) {
    filters += (filters.empty() ? "" : ",") + filter;
  }
  detection::SubprocessOptions options;
  options.check = true;
  const detection::CompletedProcess done = detection::run_subprocess(
      {"ffmpeg", "-v", "error", "-noautorotate", "-i", detection::media_path_argument(video), "-vf", filters,
       "-pix_fmt", "bgr24", "-f", "rawvideo", "-"},
      options);
  if (done.output.size() != count * detection::AUTO_HIT_FRAME_BYTES) {
    throw std::runtime_error("ffmpeg decoded " + std::to_string(done.output.size() / detection::AUTO_HIT_FRAME_BYTES) +
                             " frame(s) of " + video.string() + " instead of " + std::to_string(count) + ".");
  }
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < count; ++i) {
    frames.push_back(done.output.substr(i * detection::AUTO_HIT_FRAME_BYTES, detection::AUTO_HIT_FRAME_BYTES));
  }
  return frames;
}

RowChunk hit_rows(const RecordedScene& recorded, const std::filesystem::path& work_folder) {
  const vz_synth::Scene& scene = recorded.scene;
  RowChunk chunk;
  std::vector<float>& image = chunk.arrays["image"];
  std::vector<float>& position = chunk.arrays["position"];
  std::vector<float>& search = chunk.arrays["search_position"];
  if (scene.hits.empty()) return chunk;

  std::filesystem::create_directories(work_folder);
  QTemporaryDir work(QString::fromStdString((work_folder / "hit-XXXXXX").string()));
  if (!work.isValid()) throw std::runtime_error("Could not create a temporary folder in " + work_folder.string() + ".");
  const std::filesystem::path folder = work.path().toStdString();
  const auto states = vz_synth::render_target_pictures(scene, folder);
  const std::vector<std::string> frames = decode_analysis_frames(encode_states(folder), states.size());

  std::vector<vz_synth::TruthHit> hits = scene.hits;
  std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  for (const vz_synth::TruthHit& hit : hits) {
    // The picture showing at the shot's own time: the holes of the earlier shots only.
    std::size_t state = 0;
    while (state + 1 < states.size() && states[state + 1].second <= hit.time) ++state;
    const std::string& frame = frames[state];
    const std::vector<float> input = detection::hit_position_network_input(frame);
    image.insert(image.end(), input.begin(), input.end());
    position.push_back(static_cast<float>(hit.detector_x));
    position.push_back(static_cast<float>(hit.detector_y));
    // The search gives the fallback position exactly when it finds no target-like blob.
    const vezureda_dederoza::HitPosition found = detection::detect_center_target_position(frame);
    const bool nothing = found == detection::AUTO_HIT_FALLBACK_POSITION;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    search.push_back(nothing ? nan : static_cast<float>(found.first));
    search.push_back(nothing ? nan : static_cast<float>(found.second));

    Json meta = row_meta(recorded, hit.time, "hit");
    meta["string_index"] = hit.string_index;
    meta["shot_index"] = hit.shot_index;
    meta["earlier_holes"] = state;
    meta["width"] = scene.video.width;
    meta["height"] = scene.video.height;
    meta["rotation_degrees"] = scene.video.rotation_degrees;
    meta["target_width"] = scene.video.target_width;
    meta["target_height"] = scene.video.target_height;
    chunk.meta.push_back(std::move(meta));
  }
  return chunk;
}

}  // namespace

ModelExport hit_export(const std::filesystem::path& work_folder) {
  ModelExport out;
  out.model = "hit";
  out.arrays = {
      {"image", {3, detection::AUTO_HIT_MODEL_HEIGHT, detection::AUTO_HIT_MODEL_WIDTH}},
      {"position", {2}},
      {"search_position", {2}},
  };
  out.needs_picture = true;
  out.needs_audio = false;
  out.rows = [work_folder](const RecordedScene& recorded) { return hit_rows(recorded, work_folder); };
  out.settings = Json::object();
  out.settings["frame_lead_ms"] = 0.0;
  out.settings["video_codec"] = "libx264 ultrafast crf 28";
  out.label_rule = "position is the true hit of the shot in detector hit coordinates; the frame is "
                   "the one showing at the shot's time (earlier shots' holes only).";
  return out;
}

}  // namespace vz_datasets
