/*
 * Derives a gain from the sample magnitudes at the shot times, and separately turns a gain into an
 * amplified copy, leaving the input samples untouched.
 */
#include "vezureda_dederoza/detection/beep/beep_search_level.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {

double beep_search_gain(SampleView samples, const std::vector<Time>& shot_peaks,
                        double loud_peak_threshold_dbfs) {
  int loudest = 0;
  for (const Time& shot : shot_peaks) {
    const auto index = static_cast<long long>(std::nearbyint(to_seconds(shot) * DEFAULT_ANALYSIS_SAMPLE_RATE));
    // A shot time that rounds to an index outside the recording is skipped, so it cannot read out
    // of bounds.
    if (index < 0 || index >= static_cast<long long>(samples.size())) continue;
    loudest = std::max(loudest, std::abs(int{samples[static_cast<std::size_t>(index)]}));
  }
  if (loudest == 0) return 1.0;
  const double target = dbfs_to_amplitude(loud_peak_threshold_dbfs) * 32767.0;
  // With a target of 20000 the 10 dB margin lies near 6325: a loudest shot of 7000 keeps gain 1,
  // one of 5000 gets 20000 / 5000 = 4.
  if (loudest >= target * std::pow(10.0, -BEEP_SEARCH_QUIET_MARGIN_DB / 20.0)) return 1.0;
  return std::min(target / loudest, std::pow(10.0, BEEP_SEARCH_MAXIMUM_GAIN_DB / 20.0));
}

SampleArray scaled_samples(SampleView samples, double gain) {
  SampleArray out(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(), [gain](std::int16_t value) {
    // Clamping comes before the cast, because converting an out-of-range double to a 16-bit
    // integer is undefined.
    return static_cast<std::int16_t>(std::clamp(std::nearbyint(value * gain), -32768.0, 32767.0));
  });
  return out;
}

}  // namespace vezureda_dederoza::detection
