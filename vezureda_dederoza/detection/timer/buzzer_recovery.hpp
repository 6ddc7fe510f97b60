#pragma once
// Last-resort start beeps: for a stage of classified shots still without a beep, the latest run
// of sustained loud audio that ends 0.1 s to 5 s before its first shot. A pure function over the
// read-only sample array; safe on any thread.

#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_level.hpp"
#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double BUZZER_RECOVERY_RUN_MERGE_GAP_MS = 120.0;
inline constexpr long long BUZZER_RECOVERY_RUN_MERGE_GAP_SAMPLES = 5760;
inline constexpr double BUZZER_TONE_MAX_DURATION_SECONDS = 2.5;
inline constexpr long long BUZZER_TONE_MAX_DURATION_SAMPLES = 120000;

struct BuzzerRecovery {
  std::vector<BuzzerRange> ranges;  // ascending
  int recovered = 0;
};

// Keeps the stages' beeps (select_stage_beeps: before a first shot, or in the first pause that
// has one when nothing precedes the first shot) and recovers one for each stage without: the level
// runs (merged across gaps of up to 120 ms) of at most 2.5 s that start after the previous stage,
// hold no classified shot and end 0.1 s to 5 s before the stage; the latest-ending wins and
// starts one analysis window after its run (at its stop when the run is shorter). Without shots
// or level runs the given ranges come back sorted, stray ones included. The level detector's
// parameter checks and messages apply.
BuzzerRecovery recover_buzzer_ranges_from_rms(SampleView samples, const std::vector<Time>& classified_shots,
                                              const std::vector<BuzzerRange>& buzzer_ranges,
                                              double threshold_dbfs = DEFAULT_BUZZER_THRESHOLD_DBFS,
                                              double min_duration_ms = DEFAULT_BUZZER_MIN_DURATION_MS,
                                              double analysis_window_ms = DEFAULT_BUZZER_ANALYSIS_WINDOW_MS,
                                              double search_seconds = DEFAULT_BUZZER_SEARCH_SECONDS);

}  // namespace vezureda_dederoza::detection
