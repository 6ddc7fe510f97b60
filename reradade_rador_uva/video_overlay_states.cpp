/*
 * Turns saved timer data, string start times and hit events into the trim range and into timed
 * overlay states. The timer functions first parse the text and check it against the start times,
 * one per string, since they index both by the same position. The split stack is built as a map
 * from change time to content, the hit marker from a sorted list of boundary times; both are then
 * walked in order into adjoining intervals, with equal neighbours merged. The functions at the end
 * derive colours, sizes and the watermark position from plain numbers.
 */
#include "reradade_rador_uva/video_overlay_states.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "reradade_rador_uva/timer_editor_text.hpp"

namespace reradade_rador_uva {
namespace {

constexpr const char* kNoUsableDuration = "The source video has no usable duration.";

// What the stack shows from one change point on; the times live in the map keys. The default value
// is the hidden stack.
struct StackContent {
  bool visible = false;
  std::vector<OverlayLine> lines;
  int string_number = 0;
  long long total_centiseconds = 0;

  bool operator==(const StackContent&) const = default;
};

TimerDataDocument parse_and_check(const std::string& timer_data,
                                  const std::vector<double>& string_starts) {
  TimerDataDocument document = TimerDataDocument::parse(timer_data);
  validate_string_anchors(document, string_starts);
  return document;
}

// nearbyint follows the current rounding mode, which by default sends ties to the even neighbour:
// 2.5 gives 2 and 3.5 gives 4.
long long round_half_even(double value) { return static_cast<long long>(std::nearbyint(value)); }

}  // namespace

void validate_string_anchors(const TimerDataDocument& document,
                             const std::vector<double>& anchors) {
  // Callers index the start times by string position, so a differing count must stop here, before
  // any such access.
  if (anchors.size() != document.strings.size()) {
    throw OverlayInputError(
        "The saved timer strings no longer match their video timing. Analyze the source video "
        "again before generating it.");
  }
  for (const double anchor : anchors) {
    // A not-a-number start would slip through every comparison below and place shots nowhere.
    if (!std::isfinite(anchor)) {
      throw OverlayInputError("Timer string start times must be finite numbers.");
    }
    if (anchor < 0.0) throw OverlayInputError("Timer string start times cannot be negative.");
  }
}

TrimRange calculate_trim_range(const std::string& timer_data,
                               const std::vector<double>& string_starts, double source_duration,
                               double padding_seconds) {
  return calculate_trim_range(timer_data, string_starts, source_duration, padding_seconds,
                              padding_seconds);
}

TrimRange calculate_trim_range(const std::string& timer_data,
                               const std::vector<double>& string_starts, double source_duration,
                               double before_seconds, double after_seconds) {
  // Written as a negation so that a not-a-number duration is refused too; `source_duration <= 0.0`
  // would let it pass.
  if (!(source_duration > 0.0)) throw OverlayInputError(kNoUsableDuration);
  // Not-a-number margins fail too: they would compare false everywhere below.
  if (!(before_seconds >= 0.0) || !(after_seconds >= 0.0)) {
    throw OverlayInputError("Video padding cannot be negative.");
  }
  const TimerDataDocument document = parse_and_check(timer_data, string_starts);
  // The parser never returns a document without strings; kept for hand-built callers.
  if (string_starts.empty()) {
    throw OverlayInputError("The timer data does not contain any timer strings.");
  }

  const double first_buzzer = *std::min_element(string_starts.begin(), string_starts.end());
  // Starts below every possible time, so the first string always replaces it.
  double last_shot = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < document.strings.size(); ++i) {
    long long total = 0;
    // Readings are splits, each counted from the shot before, so their sum is the time of the last
    // shot after the beep. A start of 10.0 with readings 123 and 45 gives 10.0 + 1.68 = 11.68. A
    // string without readings counts with its start alone.
    for (const TimerReading& reading : document.strings[i].readings) total += reading.centiseconds;
    last_shot = std::max(last_shot, string_starts[i] + static_cast<double>(total) / 100.0);
  }

  const TrimRange range{std::max(0.0, first_buzzer - before_seconds),
                        std::min(source_duration, last_shot + after_seconds)};
  // Clamping can turn the range around: a first beep at 70 with a margin of 3 starts at 67, past
  // the end of a 60 second source.
  if (range.end <= range.start) {
    throw OverlayInputError("The detected buzzer and shots are outside the source video.");
  }
  return range;
}

TrimRange trim_range_for(const TrimChoice& choice, const std::string& timer_data,
                         const std::vector<double>& string_starts, double source_duration) {
  if (choice.mode == TRIM_AROUND_SHOTS) {
    return calculate_trim_range(timer_data, string_starts, source_duration, choice.before_seconds,
                                choice.after_seconds);
  }
  if (choice.mode == TRIM_WHOLE_VIDEO) {
    if (!(source_duration > 0.0)) throw OverlayInputError(kNoUsableDuration);
    // Called only for its exceptions; the parsed document is not needed for the whole video.
    parse_and_check(timer_data, string_starts);
    return {0.0, source_duration};
  }
  throw OverlayInputError("Unsupported video trim: " + choice.mode + ".");
}

std::vector<OverlayState> build_overlay_states(const std::string& timer_data,
                                               const std::vector<double>& string_starts,
                                               double duration, int visible_lines) {
  if (!(duration > 0.0)) throw OverlayInputError(kNoUsableDuration);
  if (visible_lines < 1) throw OverlayInputError("At least one split line must be visible.");
  const TimerDataDocument document = parse_and_check(timer_data, string_starts);

  // Change points: from each time on, the stack shows this content. A later entry at the same
  // time replaces an earlier one.
  std::map<double, StackContent> changes;
  // Guarantees an entry at 0, so the states cover the excerpt from its beginning even when no
  // string starts there.
  changes[0.0] = {};
  std::optional<std::pair<double, StackContent>> final_shot;

  for (std::size_t i = 0; i < document.strings.size(); ++i) {
    const double start = string_starts[i];
    // Strings that begin at or after the end of the excerpt add no change points; the loop goes on
    // because the start times need not be in ascending order.
    if (start >= duration) continue;
    // A new string hides the stack until its first shot, which also takes the previous string's
    // lines away.
    changes[start] = {};
    std::vector<OverlayLine> lines;
    long long elapsed = 0;
    int hit_number = 0;
    for (const TimerReading& reading : document.strings[i].readings) {
      elapsed += reading.centiseconds;
      const double shot_time = start + static_cast<double>(elapsed) / 100.0;
      // Elapsed time only grows along ordinary splits, so the remaining shots of this string lie
      // past the end as well.
      if (shot_time >= duration) break;
      ++hit_number;
      std::string text = text::format_centiseconds(reading.centiseconds);
      if (hit_number > 1) text.insert(0, "+");
      lines.push_back({std::move(text), hit_number, reading.centiseconds});
      // Keeps the newest lines: with 4 visible and 6 shots so far, the stack shows shots 3 to 6.
      // The comparison comes first because stepping back by more lines than exist would leave the
      // vector.
      const auto first_shown = lines.size() > static_cast<std::size_t>(visible_lines)
                                   ? lines.end() - visible_lines
                                   : lines.begin();
      const StackContent stack{true, std::vector<OverlayLine>(first_shown, lines.end()),
                               static_cast<int>(i) + 1, elapsed};
      changes[shot_time] = stack;
      // Remembers the latest shot in time, not the last one in document order; on equal times the
      // later string wins, as it does in the map.
      if (!final_shot || shot_time >= final_shot->first) final_shot.emplace(shot_time, stack);
    }
  }

  if (final_shot) {
    const auto& [shot_time, stack] = *final_shot;
    // Step k drops the k oldest lines. A final shot at 10.0 with 4 lines leaves 3 at 10.5, 2 at
    // 11.0, 1 at 11.5 and a hidden stack at 12.0.
    for (std::size_t k = 1; k <= stack.lines.size(); ++k) {
      const double dismiss_time =
          shot_time + static_cast<double>(k) * POST_SHOT_DISMISS_INTERVAL_SECONDS;
      if (dismiss_time >= duration) break;
      StackContent remaining;
      remaining.lines.assign(stack.lines.begin() + static_cast<std::ptrdiff_t>(k),
                             stack.lines.end());
      remaining.visible = !remaining.lines.empty();
      // An empty stack keeps string number and total at 0, so it equals the other hidden entries
      // and can merge with them.
      if (remaining.visible) {
        remaining.string_number = stack.string_number;
        remaining.total_centiseconds = stack.total_centiseconds;
      }
      changes[dismiss_time] = std::move(remaining);
    }
  }

  std::vector<OverlayState> states;
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    const auto next = std::next(it);
    const double start = std::clamp(it->first, 0.0, duration);
    // An entry lasts until the next key, the last one until the end of the excerpt.
    const double end = std::clamp(next == changes.end() ? duration : next->first, 0.0, duration);
    if (end <= start) continue;
    const StackContent& content = it->second;
    if (!states.empty()) {
      OverlayState& previous = states.back();
      // Merging keeps neighbours distinct. The hidden entries at 0 and at a string's start of 5.0,
      // for example, become one state that runs to the first shot. Comparing the times exactly
      // works because both come from the same map key.
      if (previous.visible == content.visible && previous.lines == content.lines &&
          previous.string_number == content.string_number &&
          previous.total_centiseconds == content.total_centiseconds && previous.end == start) {
        previous.end = end;
        continue;
      }
    }
    states.push_back({start, end, content.visible, content.lines, content.string_number,
                      content.total_centiseconds});
  }
  return states;
}

std::vector<HitOverlayState> build_hit_overlay_states(const HitEventList& hits, double duration,
                                                      double time_offset) {
  if (!(duration > 0.0)) throw OverlayInputError(kNoUsableDuration);

  struct Placed {
    double start;
    Json hit;
  };
  std::vector<Placed> placed;
  for (const Json& raw : hits) {
    Json hit = normalize_hit_event(raw);
    const Json* timestamp = member(hit, "timestamp");
    // A missing timestamp counts as 0; one that is not a number (null, words) is skipped.
    const double time = timestamp == nullptr
                            ? 0.0
                            : lenient_number(timestamp, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(time)) continue;
    const double start = time - time_offset;
    // The offset moves source time to excerpt time. A hit before the excerpt is dropped even when
    // its display time would reach into it.
    if (start >= 0.0 && start < duration) placed.push_back({start, std::move(hit)});
  }
  // Stable, so hits with equal starts keep their input order, which decides the one shown.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.start < b.start; });

  // The active hit can change only at a start or an end of display. Hits at 1.0 and 1.1 in 5
  // seconds give the points 0, 1.0, 1.1, 1.25, 1.35 and 5.
  std::vector<double> points{0.0, duration};
  for (const Placed& p : placed) {
    points.push_back(p.start);
    points.push_back(std::min(duration, p.start + HIT_DISPLAY_SECONDS));
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());

  std::vector<HitOverlayState> states;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const double a = points[i];
    const double b = points[i + 1];
    if (!(b > a)) continue;
    const Placed* active = nullptr;
    for (const Placed& p : placed) {
      // Later starts win; on equal starts the first in sorted order stays.
      if (p.start <= a && a < p.start + HIT_DISPLAY_SECONDS &&
          (active == nullptr || p.start > active->start)) {
        active = &p;
      }
    }
    std::optional<Json> hit;
    if (active != nullptr) hit = active->hit;
    // Two empty optionals are equal, so stretches without a hit merge too. In the example above
    // the second hit covers 1.1 to 1.25 and 1.25 to 1.35, which become one state.
    if (!states.empty() && states.back().hit == hit && states.back().end == a) {
      states.back().end = b;
    } else {
      states.push_back({a, b, std::move(hit)});
    }
  }
  return states;
}

// The limits are exclusive: 29 takes the first colour, 30 the second and 50 the third.
// split_chip_background repeats the same limits, so change both together or accent and background
// fall out of step.
std::string split_accent_color(long long centiseconds) {
  if (centiseconds < 30) return "#FF4D2E";
  if (centiseconds < 50) return "#FFB02E";
  return "#5B9BB5";
}

RgbColor split_chip_background(long long centiseconds) {
  if (centiseconds < 30) return {43, 17, 12};
  if (centiseconds < 50) return {35, 25, 11};
  return {13, 23, 29};
}

// A height of 1080 gives 28.08, so 28; a height of 480 gives 12.48 and is raised to the minimum of
// 18.
int overlay_font_size(int video_height) {
  return static_cast<int>(std::max(18LL, round_half_even(video_height * 0.026)));
}

// Follows the rounded font size, not the height directly: 1080 gives font size 28, then 25.2, so
// 25.
int overlay_watermark_offset(int video_height) {
  return static_cast<int>(std::max(16LL, round_half_even(overlay_font_size(video_height) * 0.9)));
}

// The stack width is applied last and wins over the minimum of 1. In a stack 200 wide, a request
// for 100 gives x 50 and width 100, and one for 300 gives x 0 and width 200.
WatermarkBounds centered_watermark_bounds(double split_width, double requested_width) {
  const double width = std::min(split_width, std::max(1.0, requested_width));
  return {(split_width - width) / 2.0, width};
}

}  // namespace reradade_rador_uva
