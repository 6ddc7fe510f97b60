#pragma once
// The labelled shot examples that the timer page stores through the correction store: shots the
// user removed from or added to the timeline, possible shots dismissed, and the final verdict on
// every analysed candidate when the timer stage is completed. A record that cannot be written
// (file-system error, unusable evidence) is skipped: corrections never block an edit. Nothing is
// written while the user has turned corrections off (corrections_notice.hpp).
// User-interface thread only (the store writes synchronously).

#include <filesystem>
#include <optional>
#include <vector>

#include "reradade_rador_uva/ui/result_record.hpp"

namespace reradade_rador_uva::ui {

// Two shot times before and after an edit are the same shot within this distance, seconds.
inline constexpr double TIMELINE_SHOT_MATCH_SECONDS = 0.011;
// An analysed candidate is a final shot when a final shot time lies within this distance.
inline constexpr double FINAL_SHOT_MATCH_SECONDS = 0.1;

// The times of `times` (in their order) left without a partner in `others`: each time takes the
// nearest unused entry (the earliest on ties) when it lies within TIMELINE_SHOT_MATCH_SECONDS.
std::vector<double> unmatched_times(const std::vector<double>& times,
                                    const std::vector<double>& others);

// Records the evidence near each removed shot (label false, "timeline_shot_removed"), then near
// each added one (label true, "timeline_shot_added"). Returns the number of records written.
int record_timeline_corrections(const ResultRecord& result, const std::vector<double>& previous,
                                const std::vector<double>& current,
                                const std::optional<std::filesystem::path>& directory = {});

// Records the evidence near each dismissed possible shot (label false,
// "timeline_candidate_rejected"). Returns the number of records written.
int record_rejected_candidates(const ResultRecord& result, const std::vector<double>& dismissed,
                               const std::optional<std::filesystem::path>& directory = {});

// Labels every "candidate_evidence" object of every record with a list of string starts: positive
// ("reviewed_stage_positive") when a final shot lies within FINAL_SHOT_MATCH_SECONDS, else
// negative ("reviewed_stage_negative"). Returns the number of records written.
int record_reviewed_shot_examples(const ResultList& results,
                                  const std::optional<std::filesystem::path>& directory = {});

}  // namespace reradade_rador_uva::ui
