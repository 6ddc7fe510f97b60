#pragma once
// Reading the result manifest the export child writes into the window's result records: the
// analysed videos' records, each prepared for the pages (its suggestion threshold added, its hits
// reconciled with its timing and given the default hit value), the videos that could not be
// analysed with their reasons, and the batch's combined file, text and evidence side file.
// Pure: no file is touched. User-interface thread (it works on the window's records).

#include <QString>
#include <string>
#include <vector>

#include "reradade_rador_uva/ui/result_record.hpp"

namespace reradade_rador_uva::ui {

// A video of the manifest marked "failed": its "source" and "failure".
struct FailedSource {
  QString source;
  QString reason;
  bool operator==(const FailedSource&) const = default;
};

struct LoadedManifest {
  ResultList records;  // the analysed videos, in manifest order
  std::vector<FailedSource> failed;
  QString combined;             // "combined" when it is a non-empty text
  QString combined_timer_data;  // "combined_timer_data", empty when absent
  QString evidence_file;        // "candidate_evidence_file", empty when absent
};

// Elements of "videos" that are not objects are skipped; an object whose "failed" is true goes to
// `failed` (its reason "The video could not be analyzed." when "failure" is no text). A record
// without "shot_recovery_threshold" gets recovery_review_threshold of itself; a record whose
// "string_starts" is a list gets its hits reconciled and the default hit value (`default_value`)
// applied, or no hits when its timing cannot carry them.
LoadedManifest read_result_manifest(const ResultRecord& manifest, const std::string& default_value);

}  // namespace reradade_rador_uva::ui
