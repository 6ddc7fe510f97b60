#pragma once
// The level every decision reads is the recording's own. A soundtrack reaches the analysis at
// whatever gain the camera, the phone or an editor gave it, and the same run turned down by 20 dB
// is the same run; so before any detector runs, the samples are made level-free:
//
// 1. Brought up so that the loudest sample reaches full scale (at most RECORDING_MAX_GAIN_DB).
//    Thresholds in dBFS, model inputs and the rules' levels then all count from the recording's
//    loudest sound. The loudest sample rather than a high percentile: it moves exactly with the
//    gain (a percentile of a recording with a few loud shots moves with how many there are), and
//    bringing it to full scale clips nothing. The limit: a soundtrack whose loudest sample lies
//    more than 50 dB under full scale (under 104 of the 32767 steps) holds no shot and no beep,
//    only noise that would otherwise be blown up to the level of shots; and above it, a quiet
//    recording (a camera's loudest shot at -20 dBFS) still reads the same turned down by 30 dB
//    more.
// 2. Given a fixed noise floor of RECORDING_FLOOR_DBFS RMS. A copy turned down by 30 dB and
//    brought up again has its 16-bit steps 60 dB under full scale, and their rounding adds noise
//    at -71 dBFS RMS that the original lacks: wherever a measurement looks at the quietest sound
//    (the past before a shot's front, the background of a spectrogram, the quietest block around
//    a candidate), the two would differ. The floor lies 15 dB above that rounding, so it hides it
//    (it raises the copy's floor by 0.13 dB), and far enough below every sound worth deciding on:
//    a beep 35 dB and a shot 40 dB under the loudest shot still stand clear of it. It is the same
//    for every copy: sample i always gets the same value.
//
// The display's waveform is taken before this, from the soundtrack as recorded.

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double RECORDING_MAX_GAIN_DB = 50.0;
inline constexpr double RECORDING_FLOOR_DBFS = -56.0;

// The gain (dB, 0 to RECORDING_MAX_GAIN_DB) that brings the loudest |sample| to full scale
// (32767); 0 for digital silence.
double recording_level_gain_db(SampleView samples);

// Multiplies every sample by `gain_db` (rounded to the nearest whole value, clamped to the 16-bit
// range). A gain of 0 leaves the array as it is.
void apply_recording_gain(SampleArray& samples, double gain_db);

// Adds triangular noise of `rms_dbfs` RMS, the same at every sample index in every call (a
// counter-based generator), saturating at the 16-bit range.
void add_recording_floor(SampleArray& samples, double rms_dbfs = RECORDING_FLOOR_DBFS);

// Steps 1 and 2 above, in place: the samples every detector reads. Returns the gain applied.
double make_level_free(SampleArray& samples);

}  // namespace vezureda_dederoza::detection
