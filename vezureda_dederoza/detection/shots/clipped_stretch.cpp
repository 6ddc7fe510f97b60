/*
 * Looks back from a candidate's onset for full-scale samples and collects the accepted candidates
 * that follow one closely.
 */
#include "vezureda_dederoza/detection/shots/clipped_stretch.hpp"

#include <algorithm>
#include <cstdlib>

namespace vezureda_dederoza::detection {

bool begins_inside_clipping(SampleView samples, long long onset) {
  const auto count = static_cast<long long>(samples.size());
  // Both ends are clamped to the recording, so an onset within 2 ms of its start leaves an empty
  // stretch and the answer is false.
  const long long stop = std::clamp(onset - samples_in_ms(CLIPPED_PAST_GAP_MS), 0LL, count);
  const long long start = std::clamp(onset - samples_in_ms(CLIPPED_PAST_START_MS), 0LL, count);
  for (long long i = start; i < stop; ++i) {
    // Widened to int first, because the magnitude of -32768 does not fit 16 bits.
    if (std::abs(static_cast<int>(samples[static_cast<std::size_t>(i)])) >= CLIPPED_MAGNITUDE) return true;
  }
  return false;
}

std::vector<std::size_t> shots_inside_clipping(SampleView samples, const std::vector<Time>& onsets,
                                               const std::set<std::size_t>& accepted) {
  std::vector<std::size_t> inside;
  for (const std::size_t i : accepted) {
    // An accepted index without an onset makes at() throw.
    if (begins_inside_clipping(samples, sample_at_or_before(onsets.at(i), DEFAULT_ANALYSIS_SAMPLE_RATE))) {
      inside.push_back(i);
    }
  }
  return inside;
}

}  // namespace vezureda_dederoza::detection
