#include "vezureda_dederoza/detection/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <set>
#include <stdexcept>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr double kLevelFullScale = 32767.0;

// The loudest sample of one analysis window: its |value| (up to 32768) and the last index that
// holds it.
struct WindowPeak {
  int peak = 0;
  long long position = 0;
};

// Lays analysis windows back to back from `first` to the end of the samples (the last may be
// shorter) and yields each window's peak, one at a time, without storing them.
class WindowScanner {
 public:
  WindowScanner(SampleView samples, std::size_t first, std::size_t length)
      : samples_(samples), next_(first), length_(length) {}

  bool next(WindowPeak& out) {
    if (next_ >= samples_.size()) return false;
    const std::size_t stop = std::min(samples_.size(), next_ + length_);
    const std::int16_t* data = samples_.data();
    int peak = 0;
    for (std::size_t i = next_; i < stop; ++i) peak = std::max(peak, std::abs(int{data[i]}));
    // The position is the last sample holding the peak; scan back from the end for it.
    std::size_t position = stop - 1;
    while (std::abs(int{data[position]}) != peak) --position;
    out = {peak, static_cast<long long>(position)};
    next_ = stop;
    return true;
  }

 private:
  SampleView samples_;
  std::size_t next_;
  std::size_t length_;
};

void validate_windows(double retrigger_ms, double analysis_window_ms) {
  if (!(analysis_window_ms > 0.0)) {
    throw AnalysisError("--analysis-window-ms must be greater than zero.");
  }
  if (retrigger_ms < 0.0) throw AnalysisError("--retrigger-ms cannot be negative.");
}

std::size_t window_length_samples(double analysis_window_ms) {
  const double samples = std::nearbyint(DEFAULT_ANALYSIS_SAMPLE_RATE * analysis_window_ms / 1000.0);
  return static_cast<std::size_t>(std::max(1.0, samples));
}

long long retrigger_distance_samples(double retrigger_ms) {
  return static_cast<long long>(DEFAULT_ANALYSIS_SAMPLE_RATE * retrigger_ms / 1000.0);
}

// The first analysed sample: minimum time x 48000 cut toward zero, never below 0.
std::size_t first_sample(const Time& minimum_time) {
  const mpq_class scaled = minimum_time * DEFAULT_ANALYSIS_SAMPLE_RATE;
  mpz_class whole;
  mpz_tdiv_q(whole.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  if (whole <= 0) return 0;
  if (!whole.fits_ulong_p()) return static_cast<std::size_t>(-1);
  return static_cast<std::size_t>(whole.get_ui());
}

double amplitude(int peak) { return peak / kLevelFullScale; }

// Walks the windows with one window of look-ahead and reports each window together with whether
// it is a local maximum: at least its left neighbour and strictly above its right one (the first
// window has no left and the last no right neighbour to beat). `visit(window, is_local_max)`.
template <typename Visit>
void for_each_window(WindowScanner& scanner, Visit&& visit) {
  WindowPeak current;
  if (!scanner.next(current)) return;
  bool has_previous = false;
  int previous_peak = 0;
  for (;;) {
    WindowPeak following;
    const bool has_following = scanner.next(following);
    const bool local_max = (!has_previous || current.peak >= previous_peak) &&
                           (!has_following || current.peak > following.peak);
    visit(current, local_max);
    if (!has_following) return;
    has_previous = true;
    previous_peak = current.peak;
    current = following;
  }
}

// Louder first; on equal level the earlier position first.
bool louder_first(const WindowPeak& a, const WindowPeak& b) {
  return a.peak != b.peak ? a.peak > b.peak : a.position < b.position;
}

// Takes candidates loudest first and keeps each one that is at least `distance` samples away
// from every peak kept so far; returns the kept times in ascending order.
std::vector<Time> select_with_retrigger(std::vector<WindowPeak> candidates, long long distance) {
  std::sort(candidates.begin(), candidates.end(), louder_first);
  std::set<long long> kept;
  for (const WindowPeak& candidate : candidates) {
    const auto after = kept.lower_bound(candidate.position);
    if (after != kept.end() && *after - candidate.position < distance) continue;
    if (after != kept.begin() && candidate.position - *std::prev(after) < distance) continue;
    kept.insert(candidate.position);
  }
  std::vector<Time> times;
  times.reserve(kept.size());
  for (const long long position : kept) times.push_back(time_from_samples(position));
  return times;
}

}  // namespace

double dbfs_to_amplitude(double level_dbfs) {
  return std::pow(10.0, std::min(0.0, level_dbfs) / 20.0);
}

double window_rms(SampleView samples, long long start, long long stop) {
  const long long size = static_cast<long long>(samples.size());
  start = std::clamp(start, 0LL, size);
  stop = std::clamp(stop, 0LL, size);
  if (stop <= start) return 0.0;
  double sum = 0.0;
  for (long long i = start; i < stop; ++i) {
    const double value = samples[static_cast<std::size_t>(i)] / kLevelFullScale;
    sum += value * value;
  }
  return std::sqrt(sum / static_cast<double>(std::max(1LL, stop - start)));
}

std::vector<Time> detect_peaks(SampleView samples, double threshold_dbfs, double retrigger_ms,
                               double analysis_window_ms, const Time& minimum_time) {
  validate_windows(retrigger_ms, analysis_window_ms);
  const std::size_t first = first_sample(minimum_time);
  if (samples.empty() || first >= samples.size()) return {};
  const double threshold = dbfs_to_amplitude(threshold_dbfs);

  std::vector<WindowPeak> candidates;
  WindowScanner scanner(samples, first, window_length_samples(analysis_window_ms));
  for_each_window(scanner, [&](const WindowPeak& window, bool local_max) {
    if (local_max && amplitude(window.peak) >= threshold) candidates.push_back(window);
  });
  return select_with_retrigger(std::move(candidates), retrigger_distance_samples(retrigger_ms));
}

std::vector<Time> detect_adaptive_peaks(SampleView samples, const AdaptivePeakOptions& options) {
  validate_windows(options.retrigger_ms, options.analysis_window_ms);
  if (!(options.background_window_seconds > 0.0)) {
    throw AnalysisError("background_window_seconds must be greater than zero");
  }
  if (options.max_adaptive_candidates_per_block <= 0) {
    throw AnalysisError("max_adaptive_candidates_per_second must be greater than zero");
  }
  if (options.max_transient_candidates_per_block < 0) {
    throw AnalysisError("max_transient_candidates_per_block cannot be negative");
  }
  if (!(options.transient_lookback_ms > 0.0)) {
    throw AnalysisError("transient_lookback_ms must be greater than zero");
  }
  const std::size_t first = first_sample(options.minimum_time);
  if (samples.empty() || first >= samples.size()) return {};

  const double absolute = dbfs_to_amplitude(options.absolute_threshold_dbfs);
  const double minimum = dbfs_to_amplitude(options.minimum_threshold_dbfs);
  const double prominence_ratio = std::pow(10.0, options.prominence_db / 20.0);
  const std::size_t block_windows =
      static_cast<std::size_t>(std::max(1.0, std::nearbyint(options.background_window_seconds *
                                                            1000.0 / options.analysis_window_ms)));
  const std::size_t quiet_limit =
      static_cast<std::size_t>(options.max_adaptive_candidates_per_block);
  const std::size_t transient_limit =
      static_cast<std::size_t>(options.max_transient_candidates_per_block);
  const double rise_ratio = std::pow(10.0, options.transient_rise_db / 20.0);
  const std::size_t lookback_windows = static_cast<std::size_t>(
      std::max(1.0, std::nearbyint(options.transient_lookback_ms / options.analysis_window_ms)));

  std::vector<WindowPeak> kept;
  // One block at a time: the peaks of its windows (for the background level) and its local
  // maxima. Buffers are reused from block to block.
  std::vector<int> block_peaks;
  std::vector<WindowPeak> block_maxima;
  std::vector<bool> block_rises;  // per local maximum: passes the transient rule
  std::vector<WindowPeak> quiet;
  std::vector<WindowPeak> rising;
  std::deque<int> recent;  // the peaks of the windows just before the current one
  block_peaks.reserve(block_windows);

  const auto finish_block = [&] {
    if (block_peaks.empty()) return;
    const std::size_t n = block_peaks.size();
    const auto index = static_cast<std::size_t>(std::nearbyint(static_cast<double>(n - 1) * 0.75));
    std::nth_element(block_peaks.begin(), block_peaks.begin() + static_cast<std::ptrdiff_t>(index),
                     block_peaks.end());
    const double background = amplitude(block_peaks[index]);
    const double adaptive = std::max(minimum, background * prominence_ratio);
    quiet.clear();
    for (const WindowPeak& window : block_maxima) {
      const double level = amplitude(window.peak);
      if (level >= absolute) {
        kept.push_back(window);
      } else if (level >= adaptive) {
        quiet.push_back(window);
      }
    }
    if (quiet.size() > quiet_limit) {
      std::partial_sort(quiet.begin(), quiet.begin() + static_cast<std::ptrdiff_t>(quiet_limit),
                        quiet.end(), louder_first);
      quiet.resize(quiet_limit);
    }
    kept.insert(kept.end(), quiet.begin(), quiet.end());
    // The transient path adds its own loudest few among the quiet maxima not yet kept.
    rising.clear();
    for (std::size_t i = 0; i < block_maxima.size(); ++i) {
      const WindowPeak& window = block_maxima[i];
      if (!block_rises[i] || amplitude(window.peak) >= absolute) continue;
      const bool already = std::any_of(quiet.begin(), quiet.end(), [&](const WindowPeak& q) {
        return q.position == window.position;
      });
      if (!already) rising.push_back(window);
    }
    if (rising.size() > transient_limit) {
      std::partial_sort(rising.begin(), rising.begin() + static_cast<std::ptrdiff_t>(transient_limit),
                        rising.end(), louder_first);
      rising.resize(transient_limit);
    }
    kept.insert(kept.end(), rising.begin(), rising.end());
    block_peaks.clear();
    block_maxima.clear();
    block_rises.clear();
  };

  WindowScanner scanner(samples, first, window_length_samples(options.analysis_window_ms));
  for_each_window(scanner, [&](const WindowPeak& window, bool local_max) {
    block_peaks.push_back(window.peak);
    if (local_max) {
      block_maxima.push_back(window);
      // Rise over the quietest of the preceding windows (none before the first window: no rise).
      const double level = amplitude(window.peak);
      const bool rises = transient_limit > 0 && !recent.empty() && level >= minimum &&
                         level >= rise_ratio * amplitude(*std::min_element(recent.begin(), recent.end()));
      block_rises.push_back(rises);
    }
    recent.push_back(window.peak);
    if (recent.size() > lookback_windows) recent.pop_front();
    if (block_peaks.size() == block_windows) finish_block();
  });
  finish_block();
  return select_with_retrigger(std::move(kept), retrigger_distance_samples(options.retrigger_ms));
}

std::vector<Time> filter_peaks_outside_buzzer_ranges(const std::vector<Time>& times,
                                                     const std::vector<BuzzerRange>& ranges) {
  if (ranges.empty()) return times;
  std::vector<Time> outside;
  outside.reserve(times.size());
  for (const Time& time : times) {
    const bool inside = std::any_of(ranges.begin(), ranges.end(), [&](const BuzzerRange& range) {
      return range.first <= time && time <= range.second;
    });
    if (!inside) outside.push_back(time);
  }
  return outside;
}

std::vector<BuzzerRange> discard_buzzer_ranges_overlapping_shots(
    const std::vector<BuzzerRange>& ranges, const std::vector<Time>& shots) {
  std::vector<BuzzerRange> kept;
  kept.reserve(ranges.size());
  for (const BuzzerRange& range : ranges) {
    const bool overlaps = std::any_of(shots.begin(), shots.end(), [&](const Time& shot) {
      return range.first <= shot && shot <= range.second;
    });
    if (!overlaps) kept.push_back(range);
  }
  return kept;
}

}  // namespace vezureda_dederoza::detection
