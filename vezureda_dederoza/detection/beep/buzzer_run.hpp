#pragma once
// A run of the start-beep detectors: a half-open pair of sample indices at 48000 Hz.

#include <compare>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

struct SampleRun {
  long long start = 0;  // first sample of the run
  long long stop = 0;   // one past the last sample
  auto operator<=>(const SampleRun&) const = default;
  long long length() const { return stop - start; }
};

// The exact range of a run: start/48000 and stop/48000 seconds, without rounding.
inline BuzzerRange range_from_run(const SampleRun& run) {
  return {time_from_samples(run.start, DEFAULT_ANALYSIS_SAMPLE_RATE),
          time_from_samples(run.stop, DEFAULT_ANALYSIS_SAMPLE_RATE)};
}

}  // namespace vezureda_dederoza::detection
