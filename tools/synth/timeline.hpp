#pragma once
// Placing strings on the recording's time axis and the target in the picture.

#include <cstdint>
#include <optional>
#include <vector>

#include "random.hpp"
#include "scene.hpp"

namespace vz_synth {

struct StringLayout {
  // Input: quiet time before the beep (the lead-in for the first string, the pause after the
  // previous string otherwise), and the shot times relative to the beep onset, ascending.
  double gap_before = 0;
  std::vector<double> shot_offsets;
  // Output, in samples of the recording.
  std::int64_t beep_sample = 0;
  std::vector<std::int64_t> shot_samples;
  std::int64_t end_sample = 0;  // for the last string, the end of the recording
};

// Lays the strings out one after the other and returns nothing; `tail_s` follows the last shot.
// With a duration, the spare time is spread over the pauses between strings and the tail; a
// duration shorter than the run needs fails with std::invalid_argument.
void place_strings(std::vector<StringLayout>& layouts, double tail_s,
                   std::optional<double> duration_s, Random& random);

// Stored picture pixels to the displayed picture and back. The rotation is the display-matrix
// angle as ffprobe reports it (counter-clockwise): ffmpeg and players turn a picture tagged 90
// a quarter turn counter-clockwise to show it.
void stored_to_display(const VideoPlan& video, double x, double y, double& xd, double& yd);
void display_to_stored(const VideoPlan& video, double xd, double yd, double& x, double& y);

// Where the target stands in the stored picture (near where the hit detector looks for it) and
// where each shot of every string hits it. `target_width` and `target_height` of the plan are
// the target's size upright in the displayed picture.
void place_target(Scene& scene, Random& random, double scale = 1.0, double jitter_px = 0.0);

// Stored-picture pixel to detector hit coordinates (a 3840 by 2160 canvas over the centred
// 480 by 270 cover crop, origin at the centre, y upwards), and back.
void picture_to_detector(int width, int height, double x, double y, double& dx, double& dy);
void detector_to_picture(int width, int height, double dx, double dy, double& x, double& y);

}  // namespace vz_synth
