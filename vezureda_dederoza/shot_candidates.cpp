/*
 * Builds the two shot candidate sets of one recording. The plain detector runs first and its peaks
 * at silence cuts are removed; that set then also serves as the full candidate list, unless
 * adaptive candidates are on, in which case the adaptive detector supplies the list and its window
 * count.
 */
#include "vezureda_dederoza/shot_candidates.hpp"

#include "vezureda_dederoza/detection/peaks.hpp"
#include "vezureda_dederoza/detection/silence_cut.hpp"

namespace vezureda_dederoza {

ShotCandidateSets detect_shot_candidate_sets(detection::SampleView samples,
                                             const AnalysisSettings& settings) {
  ShotCandidateSets sets;
  sets.base = detection::detect_peaks(samples, settings.shot_candidate_threshold_dbfs,
                                      settings.retrigger_ms, settings.analysis_window_ms, Time(0));
  // The adaptive detector leaves cuts out itself.
  std::erase_if(sets.base, [&](const Time& peak) {
    return detection::is_silence_cut(samples, sample_at_or_before(peak));
  });
  // Copied after the erase, so neither this list nor its count includes peaks at cuts.
  sets.candidates = sets.base;
  sets.window_candidates = sets.base.size();
  if (settings.adaptive_shot_candidates) {
    detection::AdaptivePeakOptions options;
    options.absolute_threshold_dbfs = settings.shot_candidate_threshold_dbfs;
    options.retrigger_ms = settings.retrigger_ms;
    options.analysis_window_ms = settings.analysis_window_ms;
    options.minimum_time = Time(0);
    sets.candidates = detection::detect_adaptive_peaks(samples, options, &sets.window_candidates);
  }
  return sets;
}

}  // namespace vezureda_dederoza
