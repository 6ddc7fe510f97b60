/*
 * Turns per-frame level and zero-crossing rate into at most one tone run. Frames that are loud and
 * tonal enough are grouped into runs, and each run must pass limits on position, duration, rate
 * stability and score before it becomes a candidate. With samples at hand, a spectral crest is
 * measured per candidate, and it decides both between candidates and whether the winner is
 * shortened. Frames are expected in ascending start order, since grouping and the notion of the
 * latest run rest on it.
 */
#include "vezureda_dederoza/detection/beep/timer_tone_frames.hpp"

#include <algorithm>
#include <cmath>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"
#include "vezureda_dederoza/detection/beep/audio_frame_statistics.hpp"

namespace vezureda_dederoza::detection {
namespace {

// A frame run that passed the limits; the rate and its variation are kept because the crest stage
// weighs and filters by them again.
struct ToneCandidate {
  SampleRun run;
  double score = 0.0;
  double median_rate = 0.0;
  double coefficient_of_variation = 0.0;
};

}  // namespace

// Rounding comes before the cast because a product just under a whole number would otherwise lose
// a sample; 0.06 s gives 2880.
long long tone_samples(double seconds) {
  return static_cast<long long>(std::nearbyint(seconds * DEFAULT_ANALYSIS_SAMPLE_RATE));
}

// Works on its own copy, so the caller's order survives the sort. An empty list would index before
// the first element.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle]) / 2.0;
}

// Rates 0.10, 0.10 and 0.13 have median 0.10 and deviation sqrt(0.0009 / 3) = 0.017, so the
// variation is about 0.17. The 1e-9 floor prevents a division by zero when the median is 0.
ZeroCrossingStats zero_crossing_stats(const std::vector<double>& rates) {
  const double middle = median(rates);
  double squared = 0.0;
  for (const double rate : rates) squared += (rate - middle) * (rate - middle);
  const double deviation = std::sqrt(squared / static_cast<double>(rates.size()));
  return {middle, deviation / std::max(middle, 1e-9)};
}

std::vector<ZeroCrossingFrame> analyze_zero_crossing_frames(SampleView samples,
                                                            long long analysis_start,
                                                            long long analysis_stop) {
  return level_and_zero_crossing_frames(samples, analysis_start, analysis_stop);
}

std::optional<SampleRun> select_sustained_timer_tone_frames(
    const std::vector<ZeroCrossingFrame>& frames, long long analysis_stop,
    std::optional<long long> maximum_start, std::optional<SampleView> samples,
    const ToneFrameSelection& selection, const BuzzerMeasurements& measure) {
  std::vector<std::vector<const ZeroCrossingFrame*>> frame_runs;
  const long long merge_gap = tone_samples(BUZZER_TONE_MERGE_GAP_SECONDS);
  for (const auto& frame : frames) {
    if (frame.level_dbfs < BUZZER_TONE_MIN_RMS_DBFS ||
        frame.zero_crossing_rate < selection.minimum_zero_crossing_rate) {
      continue;
    }
    // The gap is measured between frame starts: up to 2880 samples after the last accepted frame
    // still continues the run, so a brief dropout does not split a tone.
    if (frame_runs.empty() || frame.start > frame_runs.back().back()->start + merge_gap) {
      frame_runs.emplace_back();
    }
    frame_runs.back().push_back(&frame);
  }
  if (frame_runs.empty()) return std::nullopt;

  const long long stretch_start = frames.front().start;
  const long long guard = tone_samples(BUZZER_TONE_BOUNDARY_GUARD_SECONDS);
  std::vector<ToneCandidate> candidates;
  for (const auto& frame_run : frame_runs) {
    const long long start = frame_run.front()->start;
    // A run starting within 4800 samples of the first frame may have begun before the stretch, so
    // its true onset is unknown.
    if (start - stretch_start < guard) continue;
    if (maximum_start && start > *maximum_start) continue;
    const long long stop =
        std::min(analysis_stop, frame_run.back()->start + BUZZER_TONE_FRAME_SAMPLES);
    const double duration = static_cast<double>(stop - start) / DEFAULT_ANALYSIS_SAMPLE_RATE;
    if (duration < selection.minimum_duration_seconds ||
        duration > selection.maximum_duration_seconds) {
      continue;
    }
    std::vector<double> levels;
    std::vector<double> rates;
    for (const auto* frame : frame_run) {
      levels.push_back(frame->level_dbfs);
      rates.push_back(frame->zero_crossing_rate);
    }
    const auto stats = zero_crossing_stats(rates);
    if (stats.coefficient_of_variation > BUZZER_TONE_MAX_ZERO_CROSSING_CV) continue;
    // Level counts as dB above the -38 dBFS floor, at least 1: 0.5 s at rate 0.1 and -20 dBFS
    // scores 0.5 x 0.1 x 18 = 0.9.
    const double score = duration * stats.median_rate *
                         std::max(1.0, -BUZZER_TONE_MIN_RMS_DBFS + median(levels));
    if (score < selection.minimum_score) continue;
    candidates.push_back({{start, stop}, score, stats.median_rate, stats.coefficient_of_variation});
  }
  if (candidates.empty()) return std::nullopt;
  // Candidates are in ascending start order, so the last one is the latest.
  if (!samples) return candidates.back().run;

  const auto crests = map_bounded(candidates, [&](const ToneCandidate& candidate) {
    return measure.crest_score(*samples, candidate.run.start, candidate.run.stop);
  });
  std::optional<std::size_t> latest;
  std::optional<std::size_t> best;
  for (std::size_t index = 0; index < candidates.size(); ++index) {
    // Variation between 0.5 and 0.6 passed the earlier limit but needs a crest of at least 100
    // here.
    const bool eligible =
        candidates[index].coefficient_of_variation <= BUZZER_TONE_STABLE_ZERO_CROSSING_CV ||
        crests[index] >= BUZZER_TONE_STABILITY_BYPASS_MIN_CREST;
    if (!eligible) continue;
    if (!latest || candidates[index].run.start > candidates[*latest].run.start) latest = index;
    const double product = crests[index] * candidates[index].median_rate;
    if (!best || product > crests[*best] * candidates[*best].median_rate) best = index;
  }
  // Both indices are set by the first eligible candidate, so this check covers best as well.
  if (!latest) return std::nullopt;
  const auto product = [&](std::size_t index) { return crests[index] * candidates[index].median_rate; };
  const std::size_t chosen =
      product(*best) >= BUZZER_TONE_CREST_DOMINANCE_RATIO * product(*latest) ? *best : *latest;

  SampleRun run = candidates[chosen].run;
  const double crest = crests[chosen];
  const double duration = static_cast<double>(run.length()) / DEFAULT_ANALYSIS_SAMPLE_RATE;
  const bool moderate = crest >= BUZZER_TONE_TRIM_MIN_CREST &&
                        duration > BUZZER_TONE_TRIM_THRESHOLD_SECONDS &&
                        duration <= BUZZER_TONE_TRIM_MAX_DURATION_SECONDS;
  const bool long_and_clear =
      crest >= BUZZER_TONE_STABILITY_BYPASS_MIN_CREST && duration > BUZZER_TONE_TRIM_MAX_DURATION_SECONDS;
  if (moderate || long_and_clear) {
    // The end stays fixed and the start moves: 0.9 s at crest 70 keeps its last 0.65 s, while 1.2
    // s at crest 70 stays whole because that length needs crest 100.
    run.start = std::max(run.start, run.stop - tone_samples(BUZZER_TONE_NOMINAL_DURATION_SECONDS));
  }
  return run;
}

}  // namespace vezureda_dederoza::detection
