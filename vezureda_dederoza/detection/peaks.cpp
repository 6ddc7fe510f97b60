#include "vezureda_dederoza/detection/peaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>

#include "vezureda_dederoza/detection/shots/shot_onset.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"
#include "vezureda_dederoza/detection/silence_cut.hpp"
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

// Sample counts computed from milliseconds are capped here, far beyond any recording (about 660
// years at 48 kHz), so that a huge option value converts to an integer without overflow.
constexpr double kMaxSampleCount = 1e15;

std::size_t window_length_samples(double analysis_window_ms) {
  const double samples = std::nearbyint(DEFAULT_ANALYSIS_SAMPLE_RATE * analysis_window_ms / 1000.0);
  return static_cast<std::size_t>(std::clamp(samples, 1.0, kMaxSampleCount));
}

long long retrigger_distance_samples(double retrigger_ms) {
  return static_cast<long long>(
      std::min(DEFAULT_ANALYSIS_SAMPLE_RATE * retrigger_ms / 1000.0, kMaxSampleCount));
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
// from every peak kept so far; returns the kept positions.
std::set<long long> select_with_retrigger(std::vector<WindowPeak> candidates, long long distance) {
  std::sort(candidates.begin(), candidates.end(), louder_first);
  std::set<long long> kept;
  for (const WindowPeak& candidate : candidates) {
    const auto after = kept.lower_bound(candidate.position);
    if (after != kept.end() && *after - candidate.position < distance) continue;
    if (after != kept.begin() && candidate.position - *std::prev(after) < distance) continue;
    kept.insert(candidate.position);
  }
  return kept;
}

std::vector<Time> as_times(const std::set<long long>& positions) {
  std::vector<Time> times;
  times.reserve(positions.size());
  for (const long long position : positions) times.push_back(time_from_samples(position));
  return times;
}

// Transient frames are 1 ms long; the two frames just before a frame are left out of its past.
constexpr long long kTransientFrameSamples = 48;
constexpr long long kTransientGapFrames = 2;

// The last index holding the largest |value| in [start, stop).
WindowPeak loudest_in(SampleView samples, long long start, long long stop) {
  int peak = 0;
  long long position = start;
  for (long long i = start; i < stop; ++i) {
    const int value = std::abs(int{samples[static_cast<std::size_t>(i)]});
    if (value >= peak) {
      peak = value;
      position = i;
    }
  }
  return {peak, position};
}

// A steep rise: its first frame's start, and the peak of the analysis window that starts there.
struct Rise {
  long long onset = 0;
  WindowPeak peak;
};

// The smallest of the values pushed in the last `span` pushes before the `gap` newest ones.
// Keeps only those values (a sliding minimum), so a long recording costs no memory.
class RecentMinimum {
 public:
  RecentMinimum(long long span, long long gap) : span_(span), gap_(gap) {}
  void push(double value) {
    ++count_;
    previous_ = latest_;
    latest_ = value;
    pending_.push_back(value);
    if (static_cast<long long>(pending_.size()) > gap_ + 1) {
      const long long index = count_ - gap_ - 2;  // the value leaving the gap
      while (!order_.empty() && order_.back().second >= pending_.front()) order_.pop_back();
      order_.emplace_back(index, pending_.front());
      pending_.pop_front();
    }
    while (!order_.empty() && order_.front().first + span_ + gap_ < count_ - 1) order_.pop_front();
  }
  bool empty() const { return order_.empty(); }
  double minimum() const { return order_.front().second; }
  double previous() const { return previous_; }

 private:
  long long span_, gap_;
  long long count_ = 0;
  double latest_ = 0.0, previous_ = 0.0;
  std::deque<double> pending_;                      // the newest values, not yet in the window
  std::deque<std::pair<long long, double>> order_;  // (index, value) of increasing value
};

std::vector<Rise> find_rises(SampleView samples, long long frames_from, long long report_from,
                             long long to, long long window_length, const TransientRiseRule& rule) {
  const double peak_ratio = std::pow(10.0, rule.rise_db / 20.0);
  const double floor_peak = dbfs_to_amplitude(rule.minimum_dbfs) * kLevelFullScale;
  const auto lookback_frames = static_cast<long long>(std::nearbyint(rule.lookback_ms));
  const auto count = static_cast<long long>(samples.size());
  to = std::min(to, count);
  std::vector<Rise> rises;
  RecentMinimum peaks(lookback_frames, kTransientGapFrames);
  bool rising = false;
  for (long long start = std::max(0LL, frames_from); start < to; start += kTransientFrameSamples) {
    const long long stop = std::min(count, start + kTransientFrameSamples);
    int peak = 0;
    int slope = 0;  // largest step between neighbouring samples: the frame's high frequencies
    for (long long i = start; i < stop; ++i) {
      const int value = samples[static_cast<std::size_t>(i)];
      peak = std::max(peak, std::abs(value));
      if (i > 0)
        slope = std::max(slope, std::abs(value - int{samples[static_cast<std::size_t>(i - 1)]}));
    }
    peaks.push(slope);
    if (peaks.empty()) continue;
    // A silent past counts as one step of the 16-bit scale.
    const bool passes = peak >= floor_peak && slope >= peak_ratio * std::max(1.0, peaks.minimum());
    // A rise starts a run of passing frames, or steps 6 dB above the frame before it within one
    // (a shot right after a short burst of the tail it rises from).
    const bool step = passes && (!rising || slope >= 2.0 * peaks.previous());
    if (step && start >= report_from) {
      rises.push_back({start, loudest_in(samples, start, std::min(count, start + window_length))});
    }
    rising = passes;
  }
  return rises;
}

// Adds to `selected` (ascending window-peak positions of the other paths) the rises that are new
// shots, loudest first: a rise is left out when a selected window peak lies from
// `same_shot_before` samples before its onset to its onset, or after it up to `same_shot_after`
// samples while it is the same shot or the rise is too quiet to be its front (see
// SHOT_AUDIO_TRANSIENT_OWN_FRONT_MS), when a rise already added lies fewer than `distance` samples
// from its peak, or when its background block (`block` samples from `first`) already has `limit`
// rises.
std::set<long long> add_rises(SampleView samples, std::set<long long>& selected,
                              std::vector<Rise> rises, long long distance,
                              long long same_shot_before, long long same_shot_after,
                              long long first, long long block, std::size_t limit) {
  std::sort(rises.begin(), rises.end(),
            [](const Rise& a, const Rise& b) { return louder_first(a.peak, b.peak); });
  const long long own_front = samples_in_ms(SHOT_AUDIO_TRANSIENT_OWN_FRONT_MS);
  const std::set<long long> windows = selected;
  std::set<long long> added;
  std::map<long long, std::size_t> per_block;
  std::map<long long, long long> window_onsets;  // a shot's several rises share its window peak
  const auto onset_of = [&](std::set<long long>::const_iterator window) {
    const auto [found, fresh] = window_onsets.try_emplace(*window);
    if (fresh) {
      const long long before = window == windows.begin() ? -1 : *std::prev(window);
      found->second = shot_onset_sample(samples, *window, before);
    }
    return found->second;
  };
  for (const Rise& rise : rises) {
    const long long position = rise.peak.position;
    const auto window = windows.lower_bound(rise.onset - same_shot_before);
    if (window != windows.end() && *window <= rise.onset + same_shot_after) {
      if (*window <= rise.onset) continue;
      if (onset_of(window) <= rise.onset + own_front) continue;
      const int window_level = peak_magnitude(samples, *window, *window + 1);
      if (rise.peak.peak < SHOT_AUDIO_TRANSIENT_OWN_FRONT_LEVEL_RATIO * window_level) continue;
    }
    const auto next = added.lower_bound(position);
    if (next != added.end() && *next - position < distance) continue;
    if (next != added.begin() && position - *std::prev(next) < distance) continue;
    std::size_t& count = per_block[(rise.onset - first) / block];
    if (count >= limit) continue;
    ++count;
    added.insert(position);
  }
  selected.insert(added.begin(), added.end());
  return added;
}

// Takes out of `selected` the rises (`added`) whose shot, by the onset search from their window
// peak, began less than SHOT_AUDIO_TRANSIENT_MIN_SPLIT_MS after the shot of the candidate before
// them (a strong reflection 20-40 ms behind a clipped shot rises steeply enough for the transient
// path, and the onset walk from it runs back into that shot's own burst), or less than
// SHOT_AUDIO_TRANSIENT_WEAKER_MIN_SPLIT_MS after it while peaking lower (an echo 40-60 ms behind
// the shot). Levels are the largest |sample| around each window peak, as the candidates' level
// input measures them. Returns the rises taken out.
std::set<long long> drop_rises_within_previous_shot(SampleView samples,
                                                    std::set<long long>& selected,
                                                    const std::set<long long>& added) {
  std::set<long long> dropped;
  if (added.empty()) return dropped;
  const long long split = samples_in_ms(SHOT_AUDIO_TRANSIENT_MIN_SPLIT_MS);
  const long long weaker_split = samples_in_ms(SHOT_AUDIO_TRANSIENT_WEAKER_MIN_SPLIT_MS);
  const auto level = [&](long long peak) {
    return peak_magnitude(samples, peak - SHOT_AUDIO_LEVEL_RADIUS_SAMPLES,
                          peak + SHOT_AUDIO_LEVEL_RADIUS_SAMPLES);
  };
  long long previous = -1;
  long long previous_onset = 0;
  for (auto it = selected.begin(); it != selected.end();) {
    const long long onset = shot_onset_sample(samples, *it, previous);
    if (previous >= 0 && added.contains(*it)) {
      const long long after = onset - previous_onset;
      if (after < split || (after < weaker_split &&
                            level(*it) < SHOT_AUDIO_TRANSIENT_ECHO_LEVEL_RATIO * level(previous))) {
        dropped.insert(*it);
        it = selected.erase(it);
        continue;
      }
    }
    previous = *it;
    previous_onset = onset;
    ++it;
  }
  return dropped;
}

}  // namespace

double dbfs_to_amplitude(double level_dbfs) {
  return std::pow(10.0, std::min(0.0, level_dbfs) / 20.0);
}

int peak_magnitude(SampleView samples, long long start, long long stop) {
  const auto size = static_cast<long long>(samples.size());
  int peak = 0;
  for (long long i = std::max(0LL, start); i < std::min(size, stop); ++i)
    peak = std::max(peak, std::abs(int{samples[static_cast<std::size_t>(i)]}));
  return peak;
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
  return as_times(
      select_with_retrigger(std::move(candidates), retrigger_distance_samples(retrigger_ms)));
}

std::vector<Time> detect_adaptive_peaks(SampleView samples, const AdaptivePeakOptions& options,
                                        std::size_t* window_candidates) {
  if (window_candidates != nullptr) *window_candidates = 0;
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
  if (!(options.transient_lookback_ms >= 1.0)) {
    throw AnalysisError("transient_lookback_ms must be at least 1 ms");
  }
  const std::size_t first = first_sample(options.minimum_time);
  if (samples.empty() || first >= samples.size()) return {};

  const double absolute = dbfs_to_amplitude(options.absolute_threshold_dbfs);
  const double minimum = dbfs_to_amplitude(options.minimum_threshold_dbfs);
  const double prominence_ratio = std::pow(10.0, options.prominence_db / 20.0);
  const std::size_t window_length = window_length_samples(options.analysis_window_ms);
  // A block longer than the recording is the whole recording: with a window far shorter than a
  // sample (raised to one sample) the nominal block count would not even fit an integer.
  const std::size_t window_count = (samples.size() - first + window_length - 1) / window_length;
  const std::size_t block_windows = static_cast<std::size_t>(std::clamp(
      std::nearbyint(options.background_window_seconds * 1000.0 / options.analysis_window_ms), 1.0,
      static_cast<double>(window_count)));
  const std::size_t quiet_limit =
      static_cast<std::size_t>(options.max_adaptive_candidates_per_block);

  std::vector<WindowPeak> kept;
  // One block at a time: the peaks of its windows (for the background level) and its local
  // maxima. Buffers are reused from block to block.
  std::vector<int> block_peaks;
  std::vector<WindowPeak> block_maxima;
  std::vector<WindowPeak> quiet;
  std::vector<double> medians;  // per block: its median window peak, for the transient path
  block_peaks.reserve(block_windows);

  const auto finish_block = [&] {
    if (block_peaks.empty()) return;
    const std::size_t n = block_peaks.size();
    const auto index = static_cast<std::size_t>(std::nearbyint(static_cast<double>(n - 1) * 0.75));
    std::nth_element(block_peaks.begin(), block_peaks.begin() + static_cast<std::ptrdiff_t>(index),
                     block_peaks.end());
    const double background = amplitude(block_peaks[index]);
    // Below the background's place, after the partition above.
    const auto middle = static_cast<std::size_t>(std::nearbyint(static_cast<double>(n - 1) * 0.5));
    std::nth_element(block_peaks.begin(), block_peaks.begin() + static_cast<std::ptrdiff_t>(middle),
                     block_peaks.begin() + static_cast<std::ptrdiff_t>(index));
    medians.push_back(amplitude(block_peaks[middle]));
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
    block_peaks.clear();
    block_maxima.clear();
  };

  WindowScanner scanner(samples, first, window_length);
  std::vector<int> all_peaks;  // every window's peak, for the recording's reference level
  for_each_window(scanner, [&](const WindowPeak& window, bool local_max) {
    block_peaks.push_back(window.peak);
    all_peaks.push_back(window.peak);
    if (local_max) block_maxima.push_back(window);
    if (block_peaks.size() == block_windows) finish_block();
  });
  finish_block();
  const long long distance = retrigger_distance_samples(options.retrigger_ms);
  std::set<long long> selected = select_with_retrigger(std::move(kept), distance);
  std::erase_if(selected, [&](long long peak) { return is_silence_cut(samples, peak); });
  if (window_candidates != nullptr) *window_candidates = selected.size();
  if (options.max_transient_candidates_per_block == 0) return as_times(selected);

  // The transient path. It also takes loud rises: a shot 80-110 ms after a clipped burst whose
  // window peak is that burst's last full-scale sample loses the retrigger to it above.
  // The recording's reference level: the window peak that only 1 window in 1000 exceeds (its
  // shots, however loud or quiet the recording is).
  const auto top = static_cast<std::ptrdiff_t>(
      std::nearbyint(static_cast<double>(all_peaks.size() - 1) * 0.999));
  std::nth_element(all_peaks.begin(), all_peaks.begin() + top, all_peaks.end());
  const double reference_dbfs =
      20.0 * std::log10(std::max(1, all_peaks[static_cast<std::size_t>(top)]) / kLevelFullScale);
  const TransientRiseRule rule{
      options.transient_rise_db, options.transient_lookback_ms,
      std::max(options.transient_minimum_dbfs, reference_dbfs + options.transient_reference_db)};
  const auto from = static_cast<long long>(first);
  std::vector<Rise> rises = find_rises(samples, from, from, static_cast<long long>(samples.size()),
                                       static_cast<long long>(window_length), rule);
  const auto block_samples = static_cast<long long>(block_windows * window_length);
  const double background_ratio = std::pow(10.0, options.transient_background_db / 20.0);
  std::erase_if(rises, [&](const Rise& rise) {
    const auto block = static_cast<std::size_t>((rise.onset - from) / block_samples);
    const double level = amplitude(rise.peak.peak);
    return level < background_ratio * medians[std::min(block, medians.size() - 1)] ||
           is_silence_cut(samples, rise.peak.position);
  });
  const auto with_rises = [&](const std::vector<Rise>& taken, std::set<long long>& dropped) {
    std::set<long long> candidates = selected;
    const std::set<long long> added = add_rises(
        samples, candidates, taken, distance, samples_in_ms(SHOT_AUDIO_TRANSIENT_SAME_SHOT_MS),
        samples_in_ms(SHOT_ONSET_SEARCH_MS), from, block_samples,
        static_cast<std::size_t>(options.max_transient_candidates_per_block));
    dropped = drop_rises_within_previous_shot(samples, candidates, added);
    return candidates;
  };
  std::set<long long> dropped;
  std::set<long long> candidates = with_rises(rises, dropped);
  if (!dropped.empty()) {
    // A rise taken out as part of the shot before it holds neither the retrigger nor its block's
    // count against the rises near it (the next shot's front 80 ms behind a reflection that rose
    // 40 ms after the shot before): the rises once more, without those taken out.
    std::erase_if(rises, [&](const Rise& rise) { return dropped.contains(rise.peak.position); });
    candidates = with_rises(rises, dropped);
  }
  return as_times(candidates);
}

std::vector<long long> transient_rise_starts(SampleView samples, long long from, long long to,
                                             const TransientRiseRule& rule) {
  if (!(rule.lookback_ms >= 1.0))
    throw AnalysisError("transient_lookback_ms must be at least 1 ms");
  const long long past =
      (static_cast<long long>(std::nearbyint(rule.lookback_ms)) + kTransientGapFrames) *
      kTransientFrameSamples;
  std::vector<long long> starts;
  for (const Rise& rise :
       find_rises(samples, from - past, from, to, kTransientFrameSamples, rule)) {
    starts.push_back(rise.onset);
  }
  return starts;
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
