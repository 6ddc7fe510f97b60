/*
 * Finds the timer tone that goes with a cluster of shot peaks. For each burst start, one stretch
 * ending before the burst and one reaching past it are cut into zero-crossing frames; each stretch
 * yields at most one run, picked by quality, and the crest score decides between the two. The runs
 * of the baseline bursts then compete with those of all bursts, while a cluster without bursts
 * needs several sparse starts to agree on a tone. A separate step marks weak tones that lie near a
 * much stronger one. Measurements go through the BuzzerMeasurements passed in, so one that
 * remembers results spares repeated work.
 */
#include "vezureda_dederoza/detection/beep/timer_tone.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"
#include "vezureda_dederoza/detection/shots/shot_bursts.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Keeps the order of first insertion. Both stretches of a burst, or several bursts, can yield the
// same run, which should compete only once.
void append_unique(std::vector<SampleRun>& runs, const SampleRun& run) {
  if (std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(run);
}

bool contains(const std::vector<SampleRun>& runs, const SampleRun& run) {
  return std::find(runs.begin(), runs.end(), run) != runs.end();
}

// Score i belongs to runs[i]; the callers index both lists together.
std::vector<double> crest_scores(SampleView samples, const std::vector<SampleRun>& runs,
                                 const BuzzerMeasurements& measure) {
  return map_bounded(runs, [&](const SampleRun& run) {
    return measure.crest_score(samples, run.start, run.stop);
  });
}

// The tone pick of one analysed stretch (before or around the burst), or absent.
std::optional<SampleRun> pick_tone_in_frames(SampleView samples,
                                             const std::vector<ZeroCrossingFrame>& frames,
                                             long long analysis_stop, long long maximum_start,
                                             const BuzzerMeasurements& measure) {
  // Holds at most two runs: the normal pick or, only when there is none, the short one, and then
  // the fallback pick if it differs from what is already here.
  std::vector<SampleRun> candidates;
  const auto normal =
      select_sustained_timer_tone_frames(frames, analysis_stop, maximum_start, samples, {}, measure);
  if (normal) {
    candidates.push_back(*normal);
  } else {
    ToneFrameSelection short_run;
    short_run.minimum_duration_seconds = BUZZER_TONE_SHORT_MIN_DURATION_SECONDS;
    short_run.minimum_score = BUZZER_TONE_SHORT_MIN_SCORE;
    const auto found = select_sustained_timer_tone_frames(frames, analysis_stop, maximum_start,
                                                          samples, short_run, measure);
    // The relaxed duration and score limits are not enough on their own: a short run must also
    // reach the crest reference.
    if (found && measure.crest_score(samples, found->start, found->stop) >=
                     BUZZER_TONE_RELATIVE_CREST_MIN_REFERENCE) {
      candidates.push_back(*found);
    }
  }

  ToneFrameSelection fallback_run;
  fallback_run.minimum_zero_crossing_rate = BUZZER_TONE_FALLBACK_MIN_ZERO_CROSSING_RATE;
  fallback_run.minimum_score = BUZZER_TONE_FALLBACK_MIN_SCORE;
  fallback_run.minimum_duration_seconds = BUZZER_TONE_SHORT_MIN_DURATION_SECONDS;
  const auto fallback = select_sustained_timer_tone_frames(frames, analysis_stop, maximum_start,
                                                           samples, fallback_run, measure);
  if (fallback && !contains(candidates, *fallback)) {
    // Only a normal pick makes the fallback prove itself, by high quality and a stable
    // zero-crossing rate; beside a short pick it enters freely and the quality comparison below
    // decides. A fallback without usable frames has infinite variation and so cannot join a normal
    // pick.
    const bool accepted =
        !normal ||
        (timer_tone_quality_score(samples, fallback->start, fallback->stop, measure) >=
             BUZZER_TONE_FALLBACK_OVERRIDE_MIN_QUALITY_SCORE &&
         timer_tone_zero_crossing_cv(samples, fallback->start, fallback->stop, measure) <=
             BUZZER_TONE_STABLE_ZERO_CROSSING_CV);
    if (accepted) candidates.push_back(*fallback);
  }
  return select_tone_run_by_quality(samples, candidates, measure);
}

}  // namespace

// Frames that are too quiet or cross zero too rarely are left out, so silence or low rumble inside
// the run does not distort the statistics. The rate floor is the fallback one, even for runs
// picked under the normal limits. Absent when no frame passes.
std::optional<ZeroCrossingStats> timer_tone_zero_crossing_stats(SampleView samples,
                                                                long long start, long long stop,
                                                                const BuzzerMeasurements& measure) {
  std::vector<double> rates;
  for (const auto& frame : measure.zero_crossing_frames(samples, start, stop)) {
    if (frame.level_dbfs >= BUZZER_TONE_MIN_RMS_DBFS &&
        frame.zero_crossing_rate >= BUZZER_TONE_FALLBACK_MIN_ZERO_CROSSING_RATE) {
      rates.push_back(frame.zero_crossing_rate);
    }
  }
  if (rates.empty()) return std::nullopt;
  return zero_crossing_stats(rates);
}

double timer_tone_zero_crossing_cv(SampleView samples, long long start, long long stop,
                                   const BuzzerMeasurements& measure) {
  const auto stats = timer_tone_zero_crossing_stats(samples, start, stop, measure);
  // Infinity fails every upper limit, so a run without usable frames cannot count as stable.
  return stats ? stats->coefficient_of_variation : std::numeric_limits<double>::infinity();
}

// Crest score times median zero-crossing rate, so both a prominent and a high tone raise it: a
// crest of 6 at a median rate of 0.1 gives 0.6. Zero stands for a run with no usable frames or too
// unsteady a rate.
double timer_tone_quality_score(SampleView samples, long long start, long long stop,
                                const BuzzerMeasurements& measure) {
  const auto stats = timer_tone_zero_crossing_stats(samples, start, stop, measure);
  if (!stats) return 0.0;
  const double crest = measure.crest_score(samples, start, stop);
  const double variation = stats->coefficient_of_variation;
  if (variation > BUZZER_TONE_MAX_ZERO_CROSSING_CV) return 0.0;
  // Variation over the stable limit but within the maximum is tolerated only when the crest is
  // high enough to vouch for the tone.
  if (variation > BUZZER_TONE_STABLE_ZERO_CROSSING_CV &&
      crest < BUZZER_TONE_STABILITY_BYPASS_MIN_CREST) {
    return 0.0;
  }
  return crest * stats->median_rate;
}

std::optional<SampleRun> select_tone_run_by_quality(SampleView samples,
                                                    const std::vector<SampleRun>& runs,
                                                    const BuzzerMeasurements& measure) {
  if (runs.empty()) return std::nullopt;
  // A lone run is returned unmeasured, even if its quality would be 0: this function ranks runs
  // and does not filter them.
  if (runs.size() == 1) return runs.front();
  const auto qualities = map_bounded(runs, [&](const SampleRun& run) {
    return timer_tone_quality_score(samples, run.start, run.stop, measure);
  });
  std::size_t best = 0;
  for (std::size_t index = 1; index < runs.size(); ++index) {
    // Quality decides first and the later start breaks a tie. If every quality is 0, the run that
    // starts last therefore wins.
    if (std::pair(qualities[index], runs[index].start) > std::pair(qualities[best], runs[best].start)) {
      best = index;
    }
  }
  return runs[best];
}

// Prefers the run that starts last. An earlier one replaces it only by a dominant crest: with 10
// for the early run and 4 for the latest, the early one wins if the ratio is at most 2.5. As in
// the choice by quality, a lone run is returned unmeasured.
std::optional<SampleRun> select_tone_run_by_crest(SampleView samples,
                                                  const std::vector<SampleRun>& runs,
                                                  const BuzzerMeasurements& measure) {
  if (runs.empty()) return std::nullopt;
  if (runs.size() == 1) return runs.front();
  const auto crests = crest_scores(samples, runs, measure);
  std::size_t latest = 0;
  std::size_t best = 0;
  for (std::size_t index = 1; index < runs.size(); ++index) {
    if (runs[index].start > runs[latest].start) latest = index;
    if (crests[index] > crests[best]) best = index;
  }
  return crests[best] >= BUZZER_TONE_CREST_DOMINANCE_RATIO * crests[latest] ? runs[best]
                                                                           : runs[latest];
}

std::optional<SampleRun> detect_timer_tone_for_burst(SampleView samples,
                                                     const Time& shot_burst_start,
                                                     const BuzzerMeasurements& measure) {
  const auto count = static_cast<long long>(samples.size());
  const auto burst = static_cast<long long>(
      std::nearbyint(to_seconds(shot_burst_start) * DEFAULT_ANALYSIS_SAMPLE_RATE));
  // Clamped to the start of the recording, so a burst early in it gets a shorter lookback.
  const long long stretch_start =
      std::max<long long>(0, burst - tone_samples(BUZZER_TONE_LOOKBACK_SECONDS));
  const long long maximum_start = burst - tone_samples(BUZZER_TONE_MIN_PRE_BURST_ONSET_SECONDS);

  // Before the burst first, then reaching past it.
  std::vector<long long> stops;
  for (const long long stop :
       {std::min(count, burst - tone_samples(BUZZER_TONE_MIN_SHOT_GAP_SECONDS)),
        std::min(count, burst + tone_samples(BUZZER_TONE_POST_BURST_ANALYSIS_SECONDS))}) {
    // A burst close to the start of the recording may leave no room before it. That stretch is
    // dropped and the one past the burst can still be used; with neither, the result is absent.
    if (stop > stretch_start) stops.push_back(stop);
  }
  // The analysis reaching past the burst is measured first: the one before the burst is usually
  // its exact head, which a memo then cuts from it instead of measuring it again.
  std::vector<std::vector<ZeroCrossingFrame>> frame_lists(stops.size());
  // back() on an empty list would be undefined, hence the check. With a single stop, back() is
  // also the first entry and nothing is left to measure below.
  if (!stops.empty()) {
    frame_lists.back() = measure.zero_crossing_frames(samples, stretch_start, stops.back());
    const std::vector<long long> earlier(stops.begin(), stops.end() - 1);
    auto measured = map_bounded(earlier, [&](long long stop) {
      return measure.zero_crossing_frames(samples, stretch_start, stop);
    });
    // The earlier stops fill the list from the front, so frame_lists[index] still belongs to
    // stops[index].
    std::move(measured.begin(), measured.end(), frame_lists.begin());
  }

  std::vector<SampleRun> kept;
  for (std::size_t index = 0; index < stops.size(); ++index) {
    const auto pick =
        pick_tone_in_frames(samples, frame_lists[index], stops[index], maximum_start, measure);
    if (!pick) continue;
    const double duration = static_cast<double>(pick->length()) / DEFAULT_ANALYSIS_SAMPLE_RATE;
    // The length limit applies only to a run that goes on past the burst's start; one that ends by
    // then is kept whatever its length.
    if (pick->stop > burst && duration > BUZZER_TONE_MAX_CROSSING_DURATION_SECONDS) continue;
    append_unique(kept, *pick);
  }
  return select_tone_run_by_crest(samples, kept, measure);
}

std::optional<SampleRun> detect_sustained_timer_tone_run(SampleView samples,
                                                         const PeakCluster& peak_cluster,
                                                         const BuzzerMeasurements& measure) {
  const auto preferred = find_shot_burst_starts(peak_cluster, SHOT_BURST_MIN_PEAKS);
  const auto fallback = find_shot_burst_starts(peak_cluster, SHOT_BURST_FALLBACK_MIN_PEAKS);
  // Starts found with the preferred peak minimum come first, followed by those that only the
  // fallback minimum finds.
  std::vector<Time> burst_starts = preferred;
  for (const auto& start : fallback) {
    if (std::find(burst_starts.begin(), burst_starts.end(), start) == burst_starts.end()) {
      burst_starts.push_back(start);
    }
  }
  // Past this point at least one of the two lists has an entry, which the front() calls below
  // depend on.
  if (burst_starts.empty()) return detect_sparse_timer_tone_run(samples, peak_cluster, measure);

  // The baseline is the first preferred start plus any fallback start before it: preferred {12,
  // 30} and fallback {8, 12, 30} give {12, 8}. Without preferred starts it is the first fallback
  // start alone.
  std::vector<Time> baseline;
  if (!preferred.empty()) {
    baseline.push_back(preferred.front());
    for (const auto& start : fallback) {
      if (start < preferred.front()) baseline.push_back(start);
    }
  } else {
    baseline.push_back(fallback.front());
  }

  // Points into burst_starts, which must not change while the pointer is in use. Among starts with
  // equally many peaks the earliest is taken.
  const Time* strongest = nullptr;
  int strongest_count = -1;
  for (const auto& start : burst_starts) {
    const int peaks = shot_burst_peak_count(peak_cluster, start);
    if (peaks > strongest_count || (peaks == strongest_count && start < *strongest)) {
      strongest = &start;
      strongest_count = peaks;
    }
  }
  // Only the first baseline entry is compared. A burst with enough extra peaks replaces the whole
  // baseline, including any earlier fallback starts.
  if (strongest_count >= shot_burst_peak_count(peak_cluster, baseline.front()) +
                             SHOT_BURST_STRONGER_BASELINE_MIN_EXTRA_PEAKS) {
    baseline = {*strongest};
  }

  std::vector<SampleRun> all_runs;
  std::vector<SampleRun> baseline_runs;
  for (const auto& start : burst_starts) {
    const auto run = detect_timer_tone_for_burst(samples, start, measure);
    if (!run) continue;
    append_unique(all_runs, *run);
    // Each baseline run also goes into all_runs, so the baseline's choice is one of the runs the
    // overall choice was made from.
    if (std::find(baseline.begin(), baseline.end(), start) != baseline.end()) {
      append_unique(baseline_runs, *run);
    }
  }

  const auto baseline_run = select_tone_run_by_quality(samples, baseline_runs, measure);
  const auto best_run = select_tone_run_by_quality(samples, all_runs, measure);
  if (!baseline_run || !best_run || *baseline_run == *best_run) {
    // No best run means no baseline run either, and the result is then absent. Otherwise the best
    // run stands, either because the baseline bursts gave none or because both choices agree.
    return best_run ? best_run : baseline_run;
  }
  const double best_quality =
      timer_tone_quality_score(samples, best_run->start, best_run->stop, measure);
  const double baseline_quality =
      timer_tone_quality_score(samples, baseline_run->start, baseline_run->stop, measure);
  // The baseline run keeps its place unless the other passes a quality floor and also beats it by
  // that floor's ratio; the high-confidence pair is a second way to pass. Against a baseline
  // quality of 0 both ratios are met at once, so the floors alone decide.
  const bool clearly_better =
      (best_quality >= BUZZER_TONE_ALTERNATE_MIN_QUALITY_SCORE &&
       best_quality >= BUZZER_TONE_ALTERNATE_BURST_QUALITY_RATIO * baseline_quality) ||
      (best_quality >= BUZZER_TONE_ALTERNATE_HIGH_CONFIDENCE_SCORE &&
       best_quality >= BUZZER_TONE_ALTERNATE_HIGH_CONFIDENCE_RATIO * baseline_quality);
  return clearly_better ? best_run : baseline_run;
}

std::optional<SampleRun> detect_sparse_timer_tone_run(SampleView samples,
                                                      const PeakCluster& peak_cluster,
                                                      const BuzzerMeasurements& measure) {
  std::vector<SampleRun> results;
  for (const auto& start : find_sparse_shot_burst_starts(peak_cluster)) {
    if (const auto run = detect_timer_tone_for_burst(samples, start, measure)) {
      // Equal runs are kept here, unlike in the burst search: the same tone found from several
      // starts is what confirms it.
      results.push_back(*run);
    }
  }
  if (results.empty()) return std::nullopt;
  std::sort(results.begin(), results.end());

  const long long tolerance = tone_samples(SPARSE_TIMER_RUN_START_TOLERANCE_SECONDS);
  std::vector<std::vector<SampleRun>> groups;
  for (const auto& run : results) {
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& members) {
      // Runs are compared with the group's first member, so a group cannot creep along a chain.
      // With a tolerance of 100 samples, starts at 0, 80 and 160 give {0, 80} and {160}.
      return std::llabs(members.front().start - run.start) <= tolerance;
    });
    if (group == groups.end()) {
      groups.push_back({run});
    } else {
      group->push_back(run);
    }
  }
  // Holds pointers into groups, which must not be modified from here on.
  std::vector<const std::vector<SampleRun>*> confirmed;
  for (const auto& group : groups) {
    if (group.size() >= static_cast<std::size_t>(SPARSE_TIMER_MIN_CONFIRMATIONS)) {
      confirmed.push_back(&group);
    }
  }
  if (confirmed.empty()) return std::nullopt;

  const std::vector<SampleRun>* best = nullptr;
  double best_crest = 0.0;
  for (const auto* group : confirmed) {
    const auto crests = crest_scores(samples, *group, measure);
    const double crest = *std::max_element(crests.begin(), crests.end());
    // More confirmations win, then the higher crest; on a full tie the earlier group stays.
    if (!best || group->size() > best->size() ||
        (group->size() == best->size() && crest > best_crest)) {
      best = group;
      best_crest = crest;
    }
  }
  return select_tone_run_by_crest(samples, *best, measure);
}

// Returns positions in tone_runs, not in the compacted list of present runs, and leaves the map
// itself unchanged.
std::set<std::size_t> suppress_weak_competing_tone_runs(SampleView samples,
                                                        const ToneRunMap& tone_runs,
                                                        const BuzzerMeasurements& measure) {
  // positions[i] is where runs[i] came from; the two lists must grow together.
  std::vector<std::size_t> positions;
  std::vector<SampleRun> runs;
  for (std::size_t index = 0; index < tone_runs.size(); ++index) {
    if (tone_runs[index]) {
      positions.push_back(index);
      runs.push_back(*tone_runs[index]);
    }
  }
  if (runs.size() < 2) return {};
  const auto crests = crest_scores(samples, runs, measure);
  const auto strongest = static_cast<std::size_t>(
      std::max_element(crests.begin(), crests.end()) - crests.begin());  // first of the greatest
  const double greatest = crests[strongest];
  // When even the strongest tone is below the reference, it is no measure for the others and
  // nothing is suppressed.
  if (greatest < BUZZER_TONE_RELATIVE_CREST_MIN_REFERENCE) return {};
  const long long reference = runs[strongest].start;
  const long long reach = tone_samples(BUZZER_TONE_COMPETITION_MAX_DISTANCE_SECONDS);
  std::set<std::size_t> suppressed;
  for (std::size_t index = 0; index < runs.size(); ++index) {
    // Both conditions must hold: a faint crest relative to the strongest, and a start within reach
    // of its start, before or after. With a greatest crest of 10, a nearby run of 3 is suppressed
    // only if the filter is above 0.3. A weak tone further away stays, as it does not compete with
    // the strongest.
    if (crests[index] < BUZZER_TONE_RELATIVE_CREST_FILTER * greatest &&
        std::llabs(runs[index].start - reference) <= reach) {
      suppressed.insert(positions[index]);
    }
  }
  return suppressed;
}

}  // namespace vezureda_dederoza::detection
