#pragma once
// The window's mutable per-video result record: one element of the result manifest's "videos"
// array, kept as the JSON object it was read as and edited in place by the pages. Keys the window
// reads or writes:
//
//   "source"                  path text; the identity of the record (compared after resolving)
//   "output"                  path text of the saved combined file, or null
//   "strings", "shots"        integers (detail line; rewritten by timing edits)
//   "timer_data"              this video's timer-data text
//   "string_starts"           list of seconds, one per timer string
//   "shot_times"              list of seconds
//   "duration"                seconds
//   "audio_waveform"          list of numbers
//   "timer_review_candidates" list of {"timestamp", "confidence", "shot_group_start",
//                             "replaces_timestamp"}
//   "shot_suggestions"        list of seconds
//   "candidate_evidence"      list of evidence objects
//   "hits"                    list of hit events
//   "shot_recovery_threshold" real; added at load when absent
//   "reload_times"            list of seconds; absent in the manifest, read as empty
//   "video_flip"              mirror mode text; absent until the hit page sets it
//
// Records live in the window's ordered list (manifest order); pages hold no copies. User-interface
// thread only.

#include <QString>

#include <string>
#include <vector>

#include "foundation/json_text.hpp"

namespace reradade_rador_uva::ui {

using ResultRecord = foundation::json_text::Json;
using ResultList = std::vector<ResultRecord>;

namespace result_keys {
inline constexpr char SOURCE[] = "source";
inline constexpr char OUTPUT[] = "output";
inline constexpr char STRINGS[] = "strings";
inline constexpr char SHOTS[] = "shots";
inline constexpr char TIMER_DATA[] = "timer_data";
inline constexpr char STRING_STARTS[] = "string_starts";
inline constexpr char SHOT_TIMES[] = "shot_times";
inline constexpr char DURATION[] = "duration";
inline constexpr char AUDIO_WAVEFORM[] = "audio_waveform";
inline constexpr char TIMER_REVIEW_CANDIDATES[] = "timer_review_candidates";
inline constexpr char SHOT_SUGGESTIONS[] = "shot_suggestions";
inline constexpr char CANDIDATE_EVIDENCE[] = "candidate_evidence";
inline constexpr char HITS[] = "hits";
inline constexpr char SHOT_RECOVERY_THRESHOLD[] = "shot_recovery_threshold";
inline constexpr char RELOAD_TIMES[] = "reload_times";
inline constexpr char VIDEO_FLIP[] = "video_flip";
}  // namespace result_keys

// The record's "source" as text; empty when missing or not text.
QString result_source(const ResultRecord& result);
// Whether the record's source, resolved, names the same file as `path`, resolved (neither needs
// to exist).
bool result_has_source(const ResultRecord& result, const QString& path);
// The record's "timer_data" text; empty when missing or not text.
std::string result_timer_data(const ResultRecord& result);
// Whether "string_starts" is a list.
bool result_has_string_starts(const ResultRecord& result);
// "string_starts" as seconds; entries that are not numbers are skipped.
std::vector<double> result_string_starts(const ResultRecord& result);
// An integer key as a count (0 when missing or not a number).
long long result_count(const ResultRecord& result, const char* key);

}  // namespace reradade_rador_uva::ui
