#pragma once
// Start beeps found on their own evidence, over the whole soundtrack: the tone tracks
// (tone_tracks.hpp) that sound as a timer's beep does, a steady narrow-band tone of 1.5-5 kHz
// that starts sharply, keeps its pitch and its level for 0.1 to 1 s, and stops, and is no voice's
// harmonic. Nothing here
// looks at shots or at the recording's level: a beep is found whether it lies 35 dB under clipped
// shots or above them, inside a range command or in silence. A beep of another bay is a beep too;
// whether a beep starts one of the shooter's strings is decided against the shots
// (string_beeps.hpp). A pure function over the read-only sample array; safe on any thread.

#include <cstddef>
#include <optional>
#include <vector>

#include "vezureda_dederoza/detection/beep/tone_tracks.hpp"
#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// The steady part of a track: its longest stretch of frames whose levels all lie within 6 dB of
// each other. A timer drives its piezo at a constant level; the deepest amplitude wobble of a cheap
// driver and the standing waves of a room move it by up to about 4 dB, while a room's tail after
// the beep stops falls 6 dB below it within a tenth of its reverberation time. A camera's or a
// phone's gain control may push a beep's first frames 10 dB over the rest, or let its level drift
// by a few dB: the longest stretch leaves such a front out.
inline constexpr double BEEP_STEADY_RANGE_DB = 6.0;
// Up to 2 frames (20 ms) without the line do not end the steady part (as a track's missing frames).
inline constexpr int BEEP_STEADY_MAX_GAP_FRAMES = 2;
// A timer's beep lasts 0.1 to 1 s. The steady part is measured in 10 ms frames, one of which may
// fall either way at each end; and a hall's tail (reverberation time 2 s) holds the last 6 dB of
// the tone for another 0.2 s.
inline constexpr double BEEP_MIN_SECONDS = 0.09;
inline constexpr double BEEP_MAX_SECONDS = 1.5;
// The pitch: a piezo's drive frequency is fixed by its oscillator (a tenth of a percent). Over its
// steady part a beep's peak frequency stays within one bin (23.4 Hz), the estimate's own wander
// between two bins; a voiced harmonic moves with the speaker's pitch by several percent
// (30-150 Hz at 1.5-5 kHz) within 100 ms.
inline constexpr double BEEP_MAX_PITCH_SPREAD_HZ = 48000.0 / 2048.0;
// The pitch is read away from the steady part's ends, each frame's as the median of it and its
// neighbours: the windows (+-21 ms) of the 2 frames at each end reach past the tone's start or
// stop, and a room's tail may hold the steady level for a frame after it.
inline constexpr std::size_t BEEP_PITCH_EDGE_FRAMES = 3;
// A ring of steel decays from the moment the plate is hit, at 20 dB/s or more; over the 6 dB of
// its steady part the last third lies about 4 dB under the first. A beep holds its level; its
// amplitude wobble moves the thirds by at most about 2 dB.
inline constexpr double BEEP_MAX_DECAY_DB = 3.0;
// A sharp onset: the beep's line stands at least 12 dB (four times the amplitude) over what its
// frequency held in the 50 ms before the line appeared. A line that grows out of a sound already
// there (the rest of a tone a shot interrupted, a tail) does not start anything.
inline constexpr double BEEP_MIN_RISE_DB = 12.0;
// The 50 ms before a line's first frame: frames 3 to 7 before it, whose windows end before the
// first one's centre.
inline constexpr int BEEP_RISE_FIRST_FRAME_BEFORE = 3;
inline constexpr int BEEP_RISE_LAST_FRAME_BEFORE = 7;
// A voice's harmonic (voiced_lines.hpp) in two of the three frames at a quarter, half and three
// quarters of the steady part: a voice that the line outlasts or that starts under it leaves the
// majority to the line itself.
inline constexpr int BEEP_MAX_VOICED_FRAMES = 1;

struct StartBeep {
  // From the centre of the first frame that held the line to the centre of the last frame of the
  // steady part (exact sample times): the range starts within a frame or two of where the tone
  // began (buzzer_onset.hpp finds its first sample).
  BuzzerRange range;
  double frequency_hz = 0.0;
  double level_db = 0.0;  // median level of the steady part (as ToneLine::level_db)
  bool operator==(const StartBeep&) const = default;
};

// What a track sounded like, and why it is or is not a beep.
enum class ToneVerdict { beep, too_short, too_long, unsteady_pitch, decaying, no_onset, voice };

struct ToneJudgement {
  ToneVerdict verdict = ToneVerdict::too_short;
  StartBeep beep;               // the steady part as a beep, whatever the verdict
  double seconds = 0.0;         // length of the steady part
  double pitch_spread_hz = 0.0;
  double decay_db = 0.0;        // last third minus first third of the steady part
  double rise_db = 0.0;         // steady level over the level before the line appeared
  int voiced_frames = 0;        // of the frames at a quarter, half and three quarters of the steady part
};

// The judgement of one track of the recording's lines.
ToneJudgement judge_tone_track(SampleView samples, const ToneTrack& track);

// Every start beep of the first `search_seconds` of the recording (the whole recording at 0),
// ascending. Where several overlap in time (a beep's harmonics, its echo), the loudest stands for
// them.
std::vector<StartBeep> find_start_beeps(SampleView samples, double search_seconds = 0.0);

}  // namespace vezureda_dederoza::detection
