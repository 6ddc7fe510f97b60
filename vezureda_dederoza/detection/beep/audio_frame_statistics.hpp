#pragma once
// The per-frame statistics the start-beep detectors rest on, computed on the decoded samples:
// what ffmpeg's "astats" (RMS level, zero-crossing rate) and "aspectralstats" (spectral crest)
// filters measured when the detectors ran them over a stretch, with the same frames, the same
// arithmetic and the values rounded to the digits those filters printed. Pure functions; safe on
// any thread.

#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"

namespace vezureda_dederoza::detection {

inline constexpr int AUDIO_STATISTICS_FRAME_SAMPLES = 512;
inline constexpr int SPECTRAL_STATISTICS_WINDOW_SAMPLES = 2048;

// One frame per 512 samples of start..stop-1 (the last one may be shorter), as
// "asetnsamples=n=512:p=0,astats=reset=1:...RMS_level+Zero_crossings_rate" gave them: the RMS
// level in dBFS of sample / 32767, and the share of non-zero samples whose sign differs from the
// last non-zero sample before them (that last sample carried over from frame to frame, a
// positive first sample counting as a change). Both to six decimals; frames of digital silence
// (level -inf) are left out.
std::vector<ZeroCrossingFrame> level_and_zero_crossing_frames(SampleView samples, long long start,
                                                              long long stop);

// For each 512-sample frame of start..stop-1, the spectral crest (largest over mean magnitude of
// the 1024 lowest bins of a Hann-windowed 2048-point transform of the 2048 samples ending with
// the frame, zeros before the stretch and after its end; 0 when the mean is at most FLT_EPSILON)
// to six significant digits, of the frames whose RMS level (of sample / 32768, to six decimals)
// is at least `minimum_level_dbfs`, in frame order: "aspectralstats=win_size=2048:overlap=0.75,
// astats=reset=1:...RMS_level" as the crest score read it.
std::vector<double> loud_frame_spectral_crests(SampleView samples, long long start, long long stop,
                                               double minimum_level_dbfs);

// A value as printf's "%f" and "%g" wrote it, read back.
double rounded_to_six_decimals(double value);
double rounded_to_six_digits(double value);

}  // namespace vezureda_dederoza::detection
