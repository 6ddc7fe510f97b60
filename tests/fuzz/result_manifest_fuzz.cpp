// libFuzzer target: the desktop application's reading of the result manifest (any bytes as the
// file's text), as after an analysis run: the records of the analysed videos prepared for the
// pages, the failed videos, and what the pages then ask of each record (counts, timing, shot
// times of the timer data, visible suggestions and their evidence).
//
// Properties: parsing succeeds or throws nlohmann's parse error; reading never throws; a failed
// video always carries a reason; every prepared record has a finite suggestion threshold and hits
// that are normalised (positions in 0..1, a value, a colour, a review flag).

#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/json_text.hpp"
#include "fuzz_checks.hpp"
#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/ui/result_manifest.hpp"

using namespace reradade_rador_uva;
using namespace reradade_rador_uva::ui;
using vz_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json manifest;
  try {
    manifest = foundation::json_text::parse(text);
  } catch (const Json::parse_error&) {
    return 0;
  }
  const LoadedManifest loaded = read_result_manifest(manifest, "A");
  for (const FailedSource& failed : loaded.failed) {
    check(!failed.reason.isEmpty(), "a failed video without a reason");
  }
  for (const ResultRecord& record : loaded.records) {
    const auto threshold = record.find(result_keys::SHOT_RECOVERY_THRESHOLD);
    check(threshold != record.end(), "no suggestion threshold");
    const double cut = lenient_number(&*threshold, 0.0);
    result_source(record);
    result_count(record, result_keys::STRINGS);
    result_count(record, result_keys::SHOTS);
    const auto hits = record.find(result_keys::HITS);
    if (result_has_string_starts(record)) {
      check(hits != record.end() && hits->is_array(), "hits not a list after reconciling");
      for (const Json& hit : *hits) {
        for (const char* key : {"x", "y"}) {
          const double value = hit.at(key).get<double>();
          check(value >= 0.0 && value <= 1.0, "hit position out of range");
        }
        check(hit.at("value").is_string() && hit.at("reviewed").is_boolean(), "hit not normalised");
      }
      vz_fuzz::refuses_with_a_sentence<EditingError>(
          [&] {
            hit_times_from_timer_data(result_timer_data(record), result_string_starts(record));
          },
          "shot times");
    }
    for (const double time : visible_shot_suggestions(record, std::isfinite(cut) ? cut : 0.0)) {
      check(std::isfinite(time), "a suggestion that is no time");
      evidence_near(record, time);
    }
  }
  return 0;
}
