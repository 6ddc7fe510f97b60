/*
 * Turns the parsed manifest of a finished batch into records the window can edit. The batch-wide
 * texts are read first, then the videos are split into failures and analysed records. Each
 * analysed record is copied before it is prepared, so the manifest itself stays unchanged.
 */
#include "reradade_rador_uva/ui/result_manifest.hpp"

#include <exception>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva::ui {
namespace {

QString text_of(const ResultRecord& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

void prepare(ResultRecord& record, const std::string& default_value) {
  if (!record.contains(result_keys::SHOT_RECOVERY_THRESHOLD)) {
    // Set before the early return below, so a record without string starts gets its threshold too.
    record[result_keys::SHOT_RECOVERY_THRESHOLD] = recovery_review_threshold(record);
  }
  if (!result_has_string_starts(record)) return;
  try {
    const HitEventList reconciled =
        reconcile_hit_events(result_timer_data(record), result_string_starts(record),
                             hit_event_list(record.value(result_keys::HITS, Json::array())));
    // The default value goes onto the reconciled list, not the stored one, so hits that
    // reconciling adds are covered as well.
    record[result_keys::HITS] = Json(apply_default_hit_value(reconciled, default_value));
  } catch (const std::exception&) {
    // Timing that cannot carry hits leaves this video without hits; the others are unaffected.
    record[result_keys::HITS] = Json::array();
  }
}

}  // namespace

LoadedManifest read_result_manifest(const ResultRecord& manifest,
                                    const std::string& default_value) {
  LoadedManifest loaded;
  if (!manifest.is_object()) return loaded;
  if (const QString combined = text_of(manifest, "combined"); !combined.isEmpty()) {
    loaded.combined = combined;
  }
  loaded.combined_timer_data = text_of(manifest, "combined_timer_data");
  loaded.evidence_file = text_of(manifest, "candidate_evidence_file");
  const auto videos = manifest.find("videos");
  if (videos == manifest.end() || !videos->is_array()) return loaded;
  for (const auto& video : *videos) {
    if (!video.is_object()) continue;
    // Compared as a JSON value, so a "failed" of another type, such as the text "true", does not
    // match and the video counts as analysed.
    if (video.value("failed", Json(false)) == Json(true)) {
      QString reason = text_of(video, "failure");
      if (reason.isEmpty()) reason = QStringLiteral("The video could not be analyzed.");
      loaded.failed.push_back({result_source(video), reason});
      continue;
    }
    loaded.records.push_back(video);
    prepare(loaded.records.back(), default_value);
  }
  return loaded;
}

}  // namespace reradade_rador_uva::ui
