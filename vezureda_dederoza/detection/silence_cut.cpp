#include "vezureda_dederoza/detection/silence_cut.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {
namespace {

bool silent(SampleView samples, long long n) { return samples[static_cast<std::size_t>(n)] == 0; }

// Whether a run of at least the minimum silence ends within the reach before `peak`. Zero
// crossings inside sound make short runs only, which the walk steps over.
bool follows_silence(SampleView samples, long long peak) {
  const long long minimum = samples_in_ms(SILENCE_CUT_MINIMUM_SILENCE_MS);
  const long long lowest_end = std::max(0LL, peak - samples_in_ms(SILENCE_CUT_REACH_MS));
  for (long long n = peak; n >= lowest_end;) {
    if (!silent(samples, n)) {
      --n;
      continue;
    }
    long long run = 0;
    while (n - run >= 0 && run < minimum && silent(samples, n - run)) ++run;
    if (run >= minimum) return true;
    n -= run;
  }
  return false;
}

}  // namespace

bool is_silence_cut(SampleView samples, long long peak) {
  const auto count = static_cast<long long>(samples.size());
  if (peak < 0 || peak >= count) return false;
  const long long late_start = peak + samples_in_ms(50.0);
  const long long late_stop = peak + samples_in_ms(250.0);
  if (peak + samples_in_ms(900.0) > count) return false;
  if (!follows_silence(samples, peak)) return false;
  const int early = peak_magnitude(samples, peak - samples_in_ms(1.0), peak + samples_in_ms(1.0));
  // The typical level later on: the median peak of 5 ms frames, so that the next shots of a
  // string (and the silence between them, where a noise gate made it) do not count as steady.
  const auto median_frame_peak = [&](long long from, long long to) {
    std::vector<int> frames;
    const long long frame = samples_in_ms(5.0);
    for (long long start = from; start + frame <= to; start += frame)
      frames.push_back(peak_magnitude(samples, start, start + frame));
    const auto middle = frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2);
    std::nth_element(frames.begin(), middle, frames.end());
    return static_cast<double>(*middle);
  };
  const double soon = median_frame_peak(late_start, late_stop);
  if (early >= soon * std::pow(10.0, SILENCE_CUT_STAND_OUT_DB / 20.0)) return false;  // a shot
  // A loud shot in a reverberant room (a clipped one above all) may stand out of its first
  // 250 ms by less; its tail has died away by much more 700-900 ms after it.
  return median_frame_peak(peak + samples_in_ms(700.0), peak + samples_in_ms(900.0)) *
             std::pow(10.0, SILENCE_CUT_DECAY_DB / 20.0) >=
         soon;
}

}  // namespace vezureda_dederoza::detection
