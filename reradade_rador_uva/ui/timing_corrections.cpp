/*
 * Turns timeline edits and final verdicts into labelled evidence for the correction store. For an
 * edit, the shot times before and after are paired off, and the evidence near each leftover time
 * is recorded. The final pass works the other way round: it walks the stored candidates and labels
 * each by its distance to a final shot. Both routes end in try_record, which honours the user's
 * switch and absorbs refusals, so callers see just a count. No state is kept between calls.
 */
#include "reradade_rador_uva/ui/timing_corrections.hpp"

#include <cmath>
#include <string>

#include "reradade_rador_uva/correction_store.hpp"
#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/ui/corrections_notice.hpp"

namespace reradade_rador_uva::ui {
namespace {

// One record; false when it could not be written (skipped by design).
bool try_record(const Json& evidence, bool label, const char* action,
                const std::optional<std::filesystem::path>& directory) {
  if (!corrections_kept()) return false;  // the user turned it off
  try {
    record_correction(evidence, label, action, directory);
    return true;
  } catch (const std::filesystem::filesystem_error&) {
  } catch (const std::invalid_argument&) {  // CorrectionError and the editing model's refusals
  }
  // Both handlers fall through to here. An exception of another type still leaves the function and
  // reaches the caller.
  return false;
}

int record_near(const ResultRecord& result, const std::vector<double>& times, bool label,
                const char* action, const std::optional<std::filesystem::path>& directory) {
  // The count can be smaller than the number of times: a time without evidence nearby and a
  // refused record are both passed over.
  int written = 0;
  for (const double time : times) {
    const std::optional<Json> evidence = evidence_near(result, time);
    if (evidence && try_record(*evidence, label, action, directory)) ++written;
  }
  return written;
}

}  // namespace

std::vector<double> unmatched_times(const std::vector<double>& times,
                                    const std::vector<double>& others) {
  std::vector<double> pool = others;
  std::vector<double> unmatched;
  for (const double time : times) {
    if (pool.empty()) {
      unmatched.push_back(time);
      continue;
    }
    std::size_t nearest = 0;
    for (std::size_t i = 1; i < pool.size(); ++i) {
      // The strict comparison keeps the earlier entry when two are equally near.
      if (std::abs(pool[i] - time) < std::abs(pool[nearest] - time)) nearest = i;
    }
    if (std::abs(pool[nearest] - time) <= TIMELINE_SHOT_MATCH_SECONDS) {
      // A partner is used up, so two close shots cannot share one. With times 1.000 and 1.005 and
      // the single other 1.002, the first takes it and 1.005 is left unmatched although it is only
      // 0.003 away.
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(nearest));
    } else {
      unmatched.push_back(time);
    }
  }
  return unmatched;
}

int record_timeline_corrections(const ResultRecord& result, const std::vector<double>& previous,
                                const std::vector<double>& current,
                                const std::optional<std::filesystem::path>& directory) {
  // The same pairing run in both directions. A shot moved from 2.0 to 2.5 counts as removed at 2.0
  // and as added at 2.5.
  const std::vector<double> removed = unmatched_times(previous, current);
  const std::vector<double> added = unmatched_times(current, previous);
  return record_near(result, removed, false, "timeline_shot_removed", directory) +
         record_near(result, added, true, "timeline_shot_added", directory);
}

int record_rejected_candidates(const ResultRecord& result, const std::vector<double>& dismissed,
                               const std::optional<std::filesystem::path>& directory) {
  return record_near(result, dismissed, false, "timeline_candidate_rejected", directory);
}

int record_reviewed_shot_examples(const ResultList& results,
                                  const std::optional<std::filesystem::path>& directory) {
  int written = 0;
  for (const ResultRecord& result : results) {
    if (!result_has_string_starts(result)) continue;
    std::vector<double> finals;
    try {
      for (const ShotTime& shot :
           hit_times_from_timer_data(result_timer_data(result), result_string_starts(result))) {
        finals.push_back(shot.time);
      }
    } catch (const std::invalid_argument&) {
      continue;  // timer data that no longer fits its starts: no verdicts for this video
    }
    const auto evidence_list = result.find(result_keys::CANDIDATE_EVIDENCE);
    if (evidence_list == result.end() || !evidence_list->is_array()) continue;
    for (const Json& evidence : *evidence_list) {
      if (!evidence.is_object()) continue;
      const auto stamp = evidence.find("timestamp");
      if (stamp == evidence.end() || !stamp->is_number()) continue;
      const double time = stamp->get<double>();
      bool label = false;
      for (const double final_time : finals) {
        // Final shots are not used up here, so several candidates near one shot all become
        // positive. With a final shot at 12.30, a candidate at 12.38 is positive and one at 12.45
        // negative; without final shots every candidate is negative.
        label = label || std::abs(final_time - time) <= FINAL_SHOT_MATCH_SECONDS;
      }
      if (try_record(evidence, label, label ? "reviewed_stage_positive" : "reviewed_stage_negative",
                     directory)) {
        ++written;
      }
    }
  }
  return written;
}

}  // namespace reradade_rador_uva::ui
