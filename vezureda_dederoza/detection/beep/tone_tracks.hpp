#pragma once
// Tone tracks: the lines of consecutive spectra (tone_lines.hpp) joined where they keep their
// frequency, so that a tone becomes one track from its first to its last frame. A pure function.

#include <vector>

#include "vezureda_dederoza/detection/beep/tone_lines.hpp"

namespace vezureda_dederoza::detection {

// A line joins a track when its bin is within one bin of the track's last one: a fixed tone stays
// in its bin (or moves to the next where it lies between two), while a line that glides further
// in 10 ms is another sound.
inline constexpr int BEEP_TRACK_MAX_BIN_STEP = 1;
// A track survives up to 2 frames (20 ms) without its line: the dip of a beep's amplitude
// wobble, a click or a codec's frame that hides it for a moment.
inline constexpr int BEEP_TRACK_MAX_MISSING_FRAMES = 2;

// One tracked tone: per frame that held its line, in frame order.
struct ToneTrack {
  std::vector<long long> frames;
  std::vector<int> bins;
  std::vector<double> frequencies_hz;
  std::vector<double> levels_db;
};

// The tracks of the frames' lines, in the order they ended. Each line belongs to at most one
// track; an open track takes the strongest line within reach, the loudest tracks choosing first.
std::vector<ToneTrack> link_tone_tracks(const std::vector<ToneLineFrame>& frames);

}  // namespace vezureda_dederoza::detection
