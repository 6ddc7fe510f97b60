// Timer data <-> absolute shot times, and carrying hit events across timing edits.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/hit_events_values.hpp"
#include "reradade_rador_uva/timer_editor_text.hpp"

namespace reradade_rador_uva {
namespace {

constexpr const char* kTimingMismatchForReview =
    "The saved timer strings no longer match their video timing. Analyze the source video again "
    "before reviewing hits.";
constexpr const char* kTimingMismatch =
    "The saved timer strings no longer match their video timing.";

// Shots within this distance (seconds) of where they were keep their hit: a little more than one
// centisecond, so that re-rounding a reading never loses a hit.
constexpr double kHitTimeTolerance = 0.011;
// Timestamp of a hit without a usable one: far from every real shot.
constexpr double kMissingHitTime = -10000.0;

// Running sum of readings in centiseconds: exact while it fits in 64 bits, then in doubles (only
// reachable with absurd hand-typed durations).
class CentisecondSum {
 public:
  void add(std::int64_t centiseconds) {
    // The limit is tested before adding because signed overflow is undefined, and the subtraction
    // on the limit's side cannot overflow itself. Once switched, the sum stays in doubles.
    if (!overflowed_ &&
        ((centiseconds > 0 && exact_ > std::numeric_limits<std::int64_t>::max() - centiseconds) ||
         (centiseconds < 0 && exact_ < std::numeric_limits<std::int64_t>::min() - centiseconds))) {
      overflowed_ = true;
      approximate_ = static_cast<double>(exact_);
    }
    if (overflowed_) {
      approximate_ += static_cast<double>(centiseconds);
    } else {
      exact_ += centiseconds;
    }
  }
  double seconds() const {
    // Dividing once at the end keeps the rounding of single readings from piling up: 110 and 25
    // centiseconds give 135, then 1.35.
    return (overflowed_ ? approximate_ : static_cast<double>(exact_)) / 100.0;
  }

 private:
  std::int64_t exact_ = 0;
  // Holds the sum only once overflowed_ is set, starting from the last exact value.
  double approximate_ = 0.0;
  bool overflowed_ = false;
};

// round(value, 6) of a double: the double nearest to its correctly rounded six-decimal text.
double round_to_microseconds(double value) {
  if (!std::isfinite(value)) return value;
  char buffer[400];  // the largest double has 309 integer digits
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  double rounded = value;
  std::from_chars(buffer, written.ptr, rounded);
  return rounded;
}

// Ids are compared as text, so a numeric 7 and the string "7" name the same hit; a missing id
// gives an empty string.
std::string hit_id(const Json& hit) {
  const Json* id = member(hit, "id");
  return id == nullptr ? std::string() : value_text(*id);
}

struct TimedShot {
  double time = 0.0;
  std::string id;
};

}  // namespace

std::vector<ShotTime> hit_times_from_timer_data(const std::string& timer_data,
                                                const std::vector<double>& string_starts) {
  const TimerDataDocument document = TimerDataDocument::parse(timer_data);
  // The starts are indexed by string number below, so the counts must agree.
  if (string_starts.size() != document.strings.size()) {
    throw HitEventError(kTimingMismatchForReview);
  }
  std::vector<ShotTime> times;
  for (std::size_t s = 0; s < document.strings.size(); ++s) {
    CentisecondSum elapsed;
    const std::vector<TimerReading>& readings = document.strings[s].readings;
    for (std::size_t k = 0; k < readings.size(); ++k) {
      // A reading is the step since the previous shot, not the time since the start: with a start
      // of 2.0, readings of 1.10 and 0.25 give shots at 3.10 and 3.35.
      elapsed.add(readings[k].centiseconds);
      times.push_back(
          {static_cast<int>(s), static_cast<int>(k), string_starts[s] + elapsed.seconds()});
    }
  }
  return times;
}

// First ties each annotation to a hit id through the old positions, then cleans and sorts the new
// starts and shots, and finally gives each start the shots up to the next one, written as steps
// between shots.
TimelineTiming timer_data_from_timeline(const std::string& timer_data,
                                        const std::vector<double>& old_string_starts,
                                        const std::vector<double>& new_string_starts,
                                        const HitEventList& hits_before,
                                        const HitEventList& edited_hits) {
  const TimerDataDocument old_document = TimerDataDocument::parse(timer_data);
  if (old_string_starts.size() != old_document.strings.size()) throw HitEventError(kTimingMismatch);

  // Annotations follow their hit: position before the edit -> hit id -> annotation.
  std::map<std::pair<long long, long long>, std::string> id_at_position;
  for (const Json& hit : hits_before) {
    // Hits without usable indexes land on negative positions, which the lookup below never asks
    // for. When two hits claim one position, the later one wins.
    id_at_position[{lenient_index(member(hit, "string_index")),
                    lenient_index(member(hit, "shot_index"))}] = hit_id(hit);
  }
  std::unordered_map<std::string, std::string> annotation_of_hit;
  for (std::size_t s = 0; s < old_document.strings.size(); ++s) {
    const std::vector<TimerReading>& readings = old_document.strings[s].readings;
    for (std::size_t k = 0; k < readings.size(); ++k) {
      if (readings[k].annotation.empty()) continue;
      const auto it = id_at_position.find({static_cast<long long>(s), static_cast<long long>(k)});
      // An empty id is skipped, since all hits without an id would otherwise share the annotation.
      if (it != id_at_position.end() && !it->second.empty()) {
        annotation_of_hit[it->second] = readings[k].annotation;
      }
    }
  }

  std::vector<double> starts;
  for (const double start : new_string_starts) {
    // Rounding before the sort and unique lets starts such as 3.0000001 and 3.0000002 merge into
    // one. The comparison also drops not-a-number.
    if (start >= 0.0) starts.push_back(round_to_microseconds(start));
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

  // A shot needs a finite time at or after 0; hits without one cannot be placed on the timeline
  // and are left out like hits before the video start.
  std::vector<TimedShot> shots;
  for (const Json& hit : edited_hits) {
    if (!hit.is_object()) continue;
    // A missing timestamp reads as 0.0. No start lies below 0, so such a hit fits no string and
    // the count check at the end refuses the edit.
    const double time = lenient_number(member(hit, "timestamp"), 0.0);
    if (time >= 0.0 && std::isfinite(time)) shots.push_back({time, hit_id(hit)});
  }
  std::sort(shots.begin(), shots.end(), [](const TimedShot& a, const TimedShot& b) {
    // The id settles equal times, so the order of their readings does not depend on the order of
    // the input. The comparison is by text: "s1-h10" comes before "s1-h2".
    return a.time != b.time ? a.time < b.time : a.id < b.id;
  });

  if (starts.empty()) throw HitEventError("Add at least one timer before applying timeline edits.");
  if (shots.empty()) throw HitEventError("Add at least one shot before applying timeline edits.");

  // Strings may be split, merged or dropped by the edit, so no old string belongs to a new one;
  // the first metadata found goes to every new string.
  std::string trailing_metadata;
  for (const TimerString& string : old_document.strings) {
    if (!string.trailing_metadata.empty()) {
      trailing_metadata = string.trailing_metadata;
      break;
    }
  }

  TimerDataDocument document;
  TimelineTiming timing;
  std::size_t placed = 0;
  for (std::size_t j = 0; j < starts.size(); ++j) {
    const double start = starts[j];
    const bool has_end = j + 1 < starts.size();
    const double end = has_end ? starts[j + 1] : 0.0;
    TimerString string;
    std::int64_t previous_offset = 0;
    for (const TimedShot& shot : shots) {
      // Both ends are exclusive: a shot exactly on a start belongs to neither neighbouring string.
      if (!(shot.time > start) || (has_end && !(shot.time < end))) continue;
      // Two shots under a centisecond apart still get two readings, one centisecond apart.
      const double rounded = std::nearbyint((shot.time - start) * 100.0);
      // Capping as a double comes before the cast, which would be undefined for huge values. With
      // a start of 10.0, shots at 10.501 and 10.503 both round to 50; the second is raised to 51,
      // giving readings of 50 and 1. The first reading is likewise at least 1.
      const auto offset =
          std::max(previous_offset + 1, static_cast<std::int64_t>(std::min(
                                            rounded, static_cast<double>(text::MAX_CENTISECONDS))));
      TimerReading reading;
      // Measured from the previous rounded offset, so the readings add up to this offset and
      // rounding errors do not accumulate.
      reading.centiseconds = offset - previous_offset;
      if (const auto it = annotation_of_hit.find(shot.id); it != annotation_of_hit.end()) {
        reading.annotation = it->second;
      }
      string.readings.push_back(std::move(reading));
      previous_offset = offset;
    }
    if (string.readings.empty()) continue;
    placed += string.readings.size();
    // Numbered by the strings kept so far, so a dropped start leaves no gap in the labels.
    string.prefix = "S" + std::to_string(document.strings.size() + 1) + ":";
    string.trailing_metadata = trailing_metadata;
    string.had_shot_count = true;
    document.strings.push_back(std::move(string));
    timing.string_starts.push_back(start);
  }
  // The starts are distinct and their ranges do not overlap, so no shot is counted twice; a lower
  // count means that some shot lies before the first start or exactly on one.
  if (placed < shots.size()) throw HitEventError("Every hit must occur after a timer marker.");
  timing.timer_data = document.serialize();
  return timing;
}

HitEventList reconcile_hit_events(const std::string& timer_data,
                                  const std::vector<double>& string_starts,
                                  const HitEventList& existing_hits) {
  const std::vector<ShotTime> wanted = hit_times_from_timer_data(timer_data, string_starts);

  HitEventList pool;
  for (const Json& hit : existing_hits) {
    if (hit.is_object()) pool.push_back(hit);
  }
  // Both counts are taken before matching begins, because the pool shrinks as hits are claimed.
  std::map<long long, std::size_t> wanted_per_string;
  for (const ShotTime& shot : wanted) ++wanted_per_string[shot.string_index];
  std::map<long long, std::size_t> existing_per_string;
  for (const Json& hit : pool) ++existing_per_string[lenient_index(member(hit, "string_index"))];

  HitEventList result;
  result.reserve(wanted.size());
  for (const ShotTime& shot : wanted) {
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t match = kNone;
    double best_distance = 0.0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const double time = lenient_number(member(pool[i], "timestamp"), kMissingHitTime);
      const double distance = std::fabs(time - shot.time);
      // Left in, a not-a-number distance taken as the first match would make every later
      // comparison false and hide the real nearest hit.
      if (std::isnan(distance)) continue;
      if (match == kNone || distance < best_distance) {
        match = i;
        best_distance = distance;
      }
    }
    // The time match ignores the string number, so a hit keeps its data when a new timer start
    // moves it into another string.
    if (match != kNone && !(best_distance <= kHitTimeTolerance)) match = kNone;
    // Equal counts suggest that the shots were moved rather than added or removed. A string of
    // three shots shifted by 0.5 s keeps its hits by index; with a fourth reading added, shots
    // without a time match get default hits.
    if (match == kNone &&
        wanted_per_string[shot.string_index] == existing_per_string[shot.string_index]) {
      for (std::size_t i = 0; i < pool.size(); ++i) {
        if (lenient_index(member(pool[i], "string_index")) == shot.string_index &&
            lenient_index(member(pool[i], "shot_index")) == shot.shot_index) {
          match = i;
          break;
        }
      }
    }

    // Ids follow the position, not the hit: string 0, shot 2 is "s1-h3", and a kept hit takes a
    // new id when its position changes.
    const std::string id =
        "s" + std::to_string(shot.string_index + 1) + "-h" + std::to_string(shot.shot_index + 1);
    Json hit;
    if (match != kNone) {
      hit = std::move(pool[match]);
      // Removing the claimed hit stops two readings 0.01 s apart from both taking it. The content
      // must be moved out first, as erasing shifts the later elements.
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(match));
      // Only time, position and id are rewritten; the place on the target, value, colour and
      // review state stay with the hit.
      hit["timestamp"] = shot.time;
      hit["frame_timestamp"] = shot.time;
      hit["string_index"] = shot.string_index;
      hit["shot_index"] = shot.shot_index;
      hit["id"] = id;
    } else {
      hit = Json::object();
      hit["id"] = id;
      hit["string_index"] = shot.string_index;
      hit["shot_index"] = shot.shot_index;
      hit["timestamp"] = shot.time;
      hit["frame_timestamp"] = shot.time;
      hit["x"] = 0.5;
      hit["y"] = 0.5;
      hit["suggested_x"] = 0.5;
      hit["suggested_y"] = 0.5;
      hit["value"] = DEFAULT_HIT_VALUE;
      hit["color"] = DEFAULT_HIT_COLOR;
      hit["reviewed"] = false;
    }
    result.push_back(normalize_hit_event(hit));
  }
  return result;
}

}  // namespace reradade_rador_uva
