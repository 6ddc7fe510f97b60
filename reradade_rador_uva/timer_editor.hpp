#pragma once
// The timer-data document: one line per timer string ("S1: 1.23 0.45 (2) clip.mp4"), parsed from
// the analysis output or from hand-edited text, edited in memory and written back. The parser is
// tolerant (no label, no shot count, any number of decimals, word annotations before a reading);
// writing back keeps every part it does not interpret, so parse-then-write changes only the
// number formatting, the shot count, label spaces and whitespace runs.
//
// Plain values with no shared state: use them on the thread that owns them. Texts are UTF-8.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace reradade_rador_uva {

// A refusal of the editing model: one finished sentence meant for the user. The operation that
// raised it changed nothing.
class EditingError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Timer data that cannot be read.
class TimerDataError : public EditingError {
 public:
  using EditingError::EditingError;
};

// One split: the time from the previous shot, or from the timer start for the first shot.
struct TimerReading {
  std::int64_t centiseconds = 0;  // hundredths of a second; 0 or more after parsing
  std::string annotation;         // one word written in front of the duration, or empty

  // "1.23", or "R 1.23" with an annotation.
  std::string serialize() const;

  bool operator==(const TimerReading&) const = default;
};

// One line of timer data.
struct TimerString {
  // The label as read ("S1:", "s2:"), spaces removed and letter case kept; empty without a label.
  std::string prefix;
  std::vector<TimerReading> readings;
  // Everything after the shot count's ")" with its leading whitespace (normally " clip.mp4");
  // empty when the line had no shot count.
  std::string trailing_metadata;
  // Whether the line carried a shot count; the count written back is always recomputed.
  bool had_shot_count = true;

  // The line; with a string number the label becomes "S{n}:", else the stored prefix is kept.
  std::string serialize(std::optional<std::int64_t> string_number = std::nullopt) const;

  bool operator==(const TimerString&) const = default;
};

struct TimerDataDocument {
  std::vector<TimerString> strings;

  // Throws TimerDataError with the message of the first line that cannot be read, or when the
  // text holds no non-blank line.
  static TimerDataDocument parse(std::string_view timer_data);

  // The lines joined by LF, without a final line break. With a first string number the strings
  // are relabelled "S{n}:" consecutively from it.
  std::string serialize(std::optional<std::int64_t> first_string_number = std::nullopt) const;

  // Total number of readings over all strings.
  std::size_t shot_count() const;

  bool operator==(const TimerDataDocument&) const = default;
};

// The per-video texts of a batch as one text numbered S1, S2, ... across the batch, in the given
// order; blank texts are skipped. Throws TimerDataError when a text cannot be read.
std::string build_combined_timer_data(const std::vector<std::string>& timer_data_by_video);

}  // namespace reradade_rador_uva
