#include "vezureda_dederoza/detection/shots/shot_onset_near.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "vezureda_dederoza/detection/shots/shot_onset.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr double kBackgroundMs = 100.0;
constexpr double kFrontPastMs = 5.0;
constexpr double kFrontRatio = 2.0;  // +6 dB

int magnitude(SampleView samples, long long n) {
  return std::abs(int{samples[static_cast<std::size_t>(n)]});
}

}  // namespace

std::optional<long long> shot_onset_near(SampleView samples, long long sample) {
  const auto count = static_cast<long long>(samples.size());
  if (count == 0 || sample < 0 || sample >= count) return std::nullopt;
  const long long radius = samples_in_ms(SHOT_ONSET_NEAR_MS);
  const long long window_start = std::max(0LL, sample - radius);
  const long long window_end = std::min(count - 1, sample + radius);
  const long long peak_end = std::min(count - 1, window_end + samples_in_ms(SHOT_ONSET_NEAR_PEAK_LAG_MS));

  long long peak = window_start;
  for (long long n = window_start; n <= peak_end; ++n) {
    if (magnitude(samples, n) > magnitude(samples, peak)) peak = n;
  }
  const double level = magnitude(samples, peak);
  if (level < 32768.0 * std::pow(10.0, SHOT_ONSET_NEAR_MIN_DBFS / 20.0)) return std::nullopt;

  const long long background_start = std::max(0LL, window_start - samples_in_ms(kBackgroundMs));
  if (background_start < window_start) {
    std::vector<int> past;
    past.reserve(static_cast<std::size_t>(window_start - background_start));
    for (long long n = background_start; n < window_start; ++n) past.push_back(magnitude(samples, n));
    const auto middle = past.begin() + static_cast<std::ptrdiff_t>(past.size() / 2);
    std::nth_element(past.begin(), middle, past.end());
    const double background = std::max(1, *middle);
    if (level < background * std::pow(10.0, SHOT_ONSET_NEAR_ABOVE_BACKGROUND_DB / 20.0)) {
      return std::nullopt;
    }
  }

  // The search never reaches before the onset window: a sound that began earlier is not the one
  // the shooter stopped at.
  const long long onset = shot_onset_sample(samples, peak, window_start - 1);
  if (onset < window_start || onset > window_end) return std::nullopt;
  // A front, not the middle of a sound already there (the search stops at the window's start
  // inside an earlier shot's body): the peak stands 6 dB above the 5 ms before the onset.
  int before = 0;
  for (long long n = std::max(0LL, onset - samples_in_ms(kFrontPastMs)); n < onset; ++n) {
    before = std::max(before, magnitude(samples, n));
  }
  if (level < kFrontRatio * before) return std::nullopt;
  return onset;
}

}  // namespace vezureda_dederoza::detection
