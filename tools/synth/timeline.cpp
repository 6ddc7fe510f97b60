/*
 * Computes where strings fall on the recording's sample axis, and where the target and its hits
 * fall in the picture. Time placement adds up gaps and shot offsets in seconds and converts them
 * to samples at the end. Picture placement works in three coordinate systems: stored pixels,
 * displayed pixels after rotation, and the detector's centred canvas. Shot onsets must already be
 * in the scene when the target is placed, because each hit copies its time from its shot.
 */
#include "timeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "signal.hpp"

namespace vz_synth {

void place_strings(std::vector<StringLayout>& layouts, double tail_s,
                   std::optional<double> duration_s, Random& random) {
  // The shortest possible run. With gaps 2 and 3 s, last shots at 5 and 4 s and a 1 s tail, it is
  // 15 s; asking for 20 s leaves 5 s to share out.
  double natural = tail_s;
  for (const auto& l : layouts) {
    natural += l.gap_before + (l.shot_offsets.empty() ? 0.0 : l.shot_offsets.back());
  }
  // Spare time goes to the pauses after the first string and to the tail, in random shares.
  std::vector<double> extra(layouts.size() + 1, 0.0);
  if (duration_s) {
    // The small tolerance keeps rounding in the sum from rejecting a duration that fits exactly.
    if (*duration_s + 1e-9 < natural) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "--duration %.2f s is shorter than the %.2f s the requested strings need.",
                    *duration_s, natural);
      throw std::invalid_argument(text);
    }
    const double spare = *duration_s - natural;
    std::vector<double> weights(layouts.size() + 1, 0.0);
    double total = 0.0;
    // Starting at 1 leaves the lead-in before the first beep as given. The last index stands for
    // the tail. Weights are at least 0.5, so the total is above zero whenever a share is computed.
    for (std::size_t i = 1; i < weights.size(); ++i) {
      weights[i] = random.uniform(0.5, 1.5);
      total += weights[i];
    }
    for (std::size_t i = 1; i < weights.size(); ++i) extra[i] = spare * weights[i] / total;
  }
  double t = 0.0;
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    auto& l = layouts[i];
    t += l.gap_before + extra[i];
    l.beep_sample = seconds_to_samples(t);
    l.shot_samples.clear();
    for (double offset : l.shot_offsets) {
      // The offset is rounded by itself, so the distance from beep to shot is the same wherever
      // the string starts.
      l.shot_samples.push_back(l.beep_sample + seconds_to_samples(offset));
    }
    if (!l.shot_offsets.empty()) t += l.shot_offsets.back();
    // A string lasts until the next beep, which is known only once the next string is placed.
    if (i > 0) layouts[i - 1].end_sample = l.beep_sample;
  }
  if (!layouts.empty()) {
    const double end = duration_s ? *duration_s : t + tail_s + extra.back();
    // Rounding or a zero tail must not end the recording on the last event, so at least one sample
    // follows it.
    layouts.back().end_sample = std::max(seconds_to_samples(end),
                                         layouts.back().shot_samples.empty()
                                             ? layouts.back().beep_sample + 1
                                             : layouts.back().shot_samples.back() + 1);
  }
}

namespace {
// The larger ratio makes the scaled picture cover 480 by 270 on both axes. 1280 by 720 gives
// 0.375; 720 by 1280 gives 0.667, and the height overflows.
double cover_scale(int width, int height) {
  return std::max(480.0 / std::max(1, width), 270.0 / std::max(1, height));
}
}  // namespace

// For a 1280 by 720 picture the centre maps to (0, 0) and the top left corner to (-1920, 1080).
void picture_to_detector(int width, int height, double x, double y, double& dx, double& dy) {
  const double s = cover_scale(width, height);
  const double ax = (x - width / 2.0) * s + 240.0;
  const double ay = (y - height / 2.0) * s + 135.0;
  dx = (ax - 240.0) * 8.0;
  dy = (135.0 - ay) * 8.0;
}

void detector_to_picture(int width, int height, double dx, double dy, double& x, double& y) {
  const double s = cover_scale(width, height);
  const double ax = dx / 8.0 + 240.0;
  const double ay = 135.0 - dy / 8.0;
  x = (ax - 240.0) / s + width / 2.0;
  y = (ay - 135.0) / s + height / 2.0;
}

// At 90 degrees the stored top right corner (width, 0) becomes the displayed origin. Angles other
// than 90, 180 and 270 leave the point unchanged.
void stored_to_display(const VideoPlan& v, double x, double y, double& xd, double& yd) {
  switch (v.rotation_degrees) {
    case 90: xd = y; yd = v.width - x; break;
    case 180: xd = v.width - x; yd = v.height - y; break;
    case 270: xd = v.height - y; yd = x; break;
    default: xd = x; yd = y; break;
  }
}

void display_to_stored(const VideoPlan& v, double xd, double yd, double& x, double& y) {
  switch (v.rotation_degrees) {
    case 90: x = v.width - yd; y = xd; break;
    case 180: x = v.width - xd; y = v.height - yd; break;
    case 270: x = yd; y = v.height - xd; break;
    default: x = xd; y = yd; break;
  }
}

void place_target(Scene& scene, Random& random, double scale, double jitter_px) {
  auto& v = scene.video;
  const double s = cover_scale(v.width, v.height);
  // The hit detector expects the target around analysis pixel (248, 115) of the stored picture.
  const double ax = 248.0 + random.uniform(-jitter_px, jitter_px);
  const double ay = 115.0 + random.uniform(-jitter_px, jitter_px);
  // Undoes the cover scaling: without jitter, a 1280 by 720 picture puts the target near (661.3,
  // 306.7).
  v.target_x = (ax - 240.0) / s + v.width / 2.0;
  v.target_y = (ay - 135.0) / s + v.height / 2.0;
  // The target stands upright in the displayed picture, 26 by 44 analysis pixels at scale 1.
  v.target_width = 26.0 * scale / s;
  v.target_height = 44.0 * scale / s;
  double cx = 0, cy = 0;
  // Hits are scattered in displayed space, where the target is upright, then turned back to stored
  // pixels.
  stored_to_display(v, v.target_x, v.target_y, cx, cy);
  scene.hits.clear();
  for (std::size_t si = 0; si < scene.strings.size(); ++si) {
    const auto& shots = scene.strings[si].shots;
    for (std::size_t k = 0; k < shots.size(); ++k) {
      TruthHit hit;
      hit.string_index = static_cast<int>(si);
      hit.shot_index = static_cast<int>(k);
      hit.time = shots[k].onset;
      // Most hits in the upper centre of the target, some out towards the edges.
      const double spread = random.chance(0.8) ? 0.25 : 0.42;
      // The spread is a fraction of the target's full size, so 0.42 stays inside the half-width of
      // 0.5. Downwards the reach is cut to 0.8 of it, which shifts hits towards the top.
      const double xd = cx + random.uniform(-spread, spread) * v.target_width;
      const double yd = cy + random.uniform(-spread, spread * 0.8) * v.target_height;
      display_to_stored(v, xd, yd, hit.x, hit.y);
      picture_to_detector(v.width, v.height, hit.x, hit.y, hit.detector_x, hit.detector_y);
      scene.hits.push_back(hit);
    }
  }
}

}  // namespace vz_synth
