/*
 * Turns analysis results and hit events into one time-ordered list of timeline markers, and turns
 * the edited list back into hits. The two directions meet in the marker id:
 * build_timeline_markers() gives each shot the id of its hit, and edited_hits_from_markers() uses
 * that id to find the original fields again. The remaining functions are pure arithmetic for
 * drawing: waveform height, zoom range, tick spacing and time text. Nothing here keeps state
 * between calls.
 */
#include "reradade_rador_uva/audio_timeline_editor/timeline_markers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "reradade_rador_uva/hit_events_values.hpp"

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

// The length is checked first, because the unsigned subtraction below would wrap around for a text
// shorter than the suffix.
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string six_decimals(double value) {
  char buffer[400];  // the largest double has 309 integer digits
  std::snprintf(buffer, sizeof buffer, "%.6f", value);
  return buffer;
}

// The hit's id as text, or "shot:{index}" for a hit without one.
std::string hit_marker_id(const Json& hit, std::size_t index) {
  // Both the building and the editing direction use this, so they must see the hits in the same
  // order: the fallback id depends on the index.
  const Json* id = member(hit, "id");
  std::string text = id == nullptr ? std::string() : value_text(*id);
  return text.empty() ? "shot:" + std::to_string(index) : text;
}

TimelineMarker make_marker(std::string id, const char* kind, double time) {
  TimelineMarker marker;
  marker.marker_id = std::move(id);
  marker.kind = kind;
  marker.timestamp = time;
  marker.original_timestamp = time;
  return marker;
}

}  // namespace

// Goes by the ending of the kind, so a new kind with the same suffix counts as a candidate without
// a change here.
bool TimelineMarker::is_candidate() const { return ends_with(kind, "_candidate"); }

std::string TimelineMarker::label() const {
  if (kind == KIND_SHOT) return "Shot";
  if (kind == KIND_TIMER) return "Timer";
  if (kind == KIND_RELOAD) return "Reload";
  if (kind == KIND_SHOT_CANDIDATE) return "Possible shot";
  if (kind == KIND_TIMER_CANDIDATE) return "Possible timer";
  return kind;
}

// Candidates are tested first, so their colour wins over the kind's. An unknown kind falls through
// to the timer colour.
const char* TimelineMarker::color() const {
  if (is_candidate()) return CANDIDATE_COLOR;
  if (kind == KIND_SHOT) return SHOT_COLOR;
  if (kind == KIND_RELOAD) return RELOAD_COLOR;
  return TIMER_COLOR;
}

// Equal times are ordered by id, so the result does not depend on the order in which the markers
// were added. Timestamps must not be NaN, which has no place in such an ordering.
void sort_markers(MarkerList& markers) {
  std::stable_sort(markers.begin(), markers.end(),
                   [](const TimelineMarker& a, const TimelineMarker& b) {
                     if (a.timestamp != b.timestamp) return a.timestamp < b.timestamp;
                     return a.marker_id < b.marker_id;
                   });
}

MarkerList build_timeline_markers(const std::vector<double>& timer_starts,
                                  const HitEventList& hits,
                                  const std::vector<double>& shot_candidates,
                                  const std::vector<Json>& timer_candidates,
                                  const std::vector<double>& reload_times) {
  MarkerList markers;
  for (std::size_t i = 0; i < timer_starts.size(); ++i) {
    const double t = timer_starts[i];
    // The index keeps two timers at the same time apart, as in "timer:0:1.500000". Reload ids work
    // the same way.
    markers.push_back(
        make_marker("timer:" + std::to_string(i) + ":" + six_decimals(t), KIND_TIMER, t));
  }
  for (std::size_t i = 0; i < reload_times.size(); ++i) {
    const double t = reload_times[i];
    markers.push_back(
        make_marker("reload:" + std::to_string(i) + ":" + six_decimals(t), KIND_RELOAD, t));
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    // A hit without a timestamp becomes a marker at 0.0 and is not dropped.
    const double t = lenient_number(member(hits[i], "timestamp"), 0.0);
    TimelineMarker marker = make_marker(hit_marker_id(hits[i], i), KIND_SHOT, t);
    marker.payload = Json{{"hit", hits[i]}, {"hit_index", i}};
    markers.push_back(std::move(marker));
  }
  for (const double t : shot_candidates) {
    markers.push_back(make_marker("shot-candidate:" + six_decimals(t), KIND_SHOT_CANDIDATE, t));
  }
  for (const Json& candidate : timer_candidates) {
    const double t = lenient_number(member(candidate, "timestamp"), 0.0);
    TimelineMarker marker =
        make_marker("timer-candidate:" + six_decimals(t), KIND_TIMER_CANDIDATE, t);
    marker.confidence = lenient_number(member(candidate, "confidence"), 0.0);
    marker.payload = candidate;
    markers.push_back(std::move(marker));
  }
  sort_markers(markers);
  return markers;
}

// Only markers of kind KIND_SHOT become hits, so a hit whose marker was deleted disappears and
// possible shots are left out until accepted. Known hits keep their other fields, and the result
// is in time order.
HitEventList edited_hits_from_markers(const HitEventList& original_hits,
                                      const MarkerList& markers) {
  std::map<std::string, const Json*> by_id;  // a later hit with the same id wins
  for (std::size_t i = 0; i < original_hits.size(); ++i) {
    by_id[hit_marker_id(original_hits[i], i)] = &original_hits[i];
  }
  std::vector<const TimelineMarker*> shots;
  for (const TimelineMarker& marker : markers) {
    if (marker.kind == KIND_SHOT) shots.push_back(&marker);
  }
  std::stable_sort(shots.begin(), shots.end(), [](const TimelineMarker* a, const TimelineMarker* b) {
    return a->timestamp < b->timestamp;
  });

  HitEventList edited;
  edited.reserve(shots.size());
  for (const TimelineMarker* marker : shots) {
    Json hit;
    if (const auto found = by_id.find(marker->marker_id); found != by_id.end()) {
      hit = *found->second;
    } else {
      // A shot added in the editor has no known place on the target, so it starts at the centre of
      // the 0 to 1 range and as not reviewed.
      hit = Json{{"id", marker->marker_id},
                 {"string_index", 0},
                 {"shot_index", 0},
                 {"x", 0.5},
                 {"y", 0.5},
                 {"suggested_x", 0.5},
                 {"suggested_y", 0.5},
                 {"value", DEFAULT_HIT_VALUE},
                 {"color", DEFAULT_HIT_COLOR},
                 {"reviewed", false}};
    }
    // Setting fields by name needs a JSON object, so a hit of another type starts from an empty
    // one.
    if (!hit.is_object()) hit = Json::object();
    hit["timestamp"] = marker->timestamp;
    hit["frame_timestamp"] = marker->timestamp;
    edited.push_back(normalize_hit_event(hit));
  }
  return edited;
}

// Maps an amplitude to a height from 0 to 1. On the decibel scale full amplitude gives 1 and the
// level of WAVEFORM_DECIBEL_FLOOR gives 0, with quieter sounds held at 0; the floor must be
// negative. An amplitude of 0.1 is -20 dB.
double waveform_display_height(double amplitude, WaveformScale scale) {
  const double a = std::isnan(amplitude) ? 0.0 : std::clamp(amplitude, 0.0, 1.0);
  if (scale == WaveformScale::linear) return a;
  // Zero is handled apart because its logarithm is minus infinity.
  if (a <= 0.0) return 0.0;
  return std::max(0.0, 1.0 - 20.0 * std::log10(a) / WAVEFORM_DECIBEL_FLOOR);
}

// Scales the visible span by factor while the anchor keeps its relative place. With a 20 s video,
// view 0 to 10, anchor 4 and factor 0.5, the span becomes 5 and the start 4 - 0.4 × 5 = 2, giving
// 2 to 7, if the minimum span allows 5 s.
std::pair<double, double> zoomed_time_range(double view_start, double view_end, double duration,
                                            double anchor, double factor) {
  duration = std::max(0.0, duration);
  const double full_span = std::max(duration, 1.0);
  const double current_span = std::max(1e-6, view_end - view_start);
  const double new_span = std::max(
      MIN_TIMELINE_VIEW_SECONDS, std::min(full_span, current_span * std::max(0.01, factor)));
  anchor = std::clamp(anchor, view_start, view_start + current_span);
  double start = anchor - ((anchor - view_start) / current_span) * new_span;
  // The inner max is needed when the span exceeds the video: a 0.4 s video viewed over 1 s would
  // give an upper limit of -0.6, below the lower one, which std::clamp does not permit.
  start = std::clamp(start, 0.0, std::max(0.0, duration - new_span));
  return {start, start + new_span};
}

// Picks the step of 1, 2, 5 or 10 times a power of ten that lies nearest to an eighth of the view.
// A 30 s view has target 3.75 and magnitude 1, and 5 is closest. On a tie the smaller step stays.
double tick_step_seconds(double view_span) {
  const double target = view_span / 8.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(target, 0.001))));
  double best = magnitude;
  for (const double multiple : {2.0, 5.0, 10.0}) {
    const double step = multiple * magnitude;
    if (std::abs(step - target) < std::abs(best - target)) best = step;
  }
  return best;
}

std::string format_time(double seconds) {
  if (!(seconds > 0.0)) seconds = 0.0;  // negative and not-a-number
  // Rounded to centiseconds before splitting, so 59.999 s reads "01:00.00", not "00:60.00".
  const double centiseconds = std::nearbyint(std::min(seconds, 1e15) * 100.0);
  // The limit of 1e15 s above keeps this at no more than 1e17, which fits a long long even for
  // infinite input.
  const long long total = static_cast<long long>(centiseconds);
  const long long hours = total / 360000;
  // For 3725.5 s the total is 372550: 1 hour, 62 % 60 = 2 minutes and 550 / 100 = 5.50 seconds, so
  // "1:02:05.50".
  const long long minutes = (total / 6000) % 60;
  const double secs = static_cast<double>(total % 6000) / 100.0;
  char buffer[64];
  if (hours > 0) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%05.2f", hours, minutes, secs);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02lld:%05.2f", minutes, secs);
  }
  return buffer;
}

}  // namespace reradade_rador_uva::audio_timeline_editor
