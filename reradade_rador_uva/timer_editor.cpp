/*
 * Parses timer text into strings of readings and writes them back in a uniform form. Each
 * non-blank line goes through split_label, then split_shot_count, and what remains is cut into
 * tokens that become readings with optional annotations. Errors leave as TimerDataError through
 * fail, so a caller gets either a whole document or an exception. Serialising runs the other way,
 * from reading to string to document, and build_combined_timer_data does both for a batch.
 */
#include "reradade_rador_uva/timer_editor.hpp"

#include "reradade_rador_uva/timer_editor_text.hpp"

namespace reradade_rador_uva {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Needs no bounds check of its own, because whitespace_length returns 0 at the end of the text.
std::size_t skip_whitespace(std::string_view text, std::size_t pos) {
  while (const std::size_t n = text::whitespace_length(text, pos)) pos += n;
  return pos;
}

// The prefix is a rebuilt copy, while the content is a view into the parsed line and must not
// outlive it.
struct LabelSplit {
  std::string prefix;
  std::string_view content;
};

// "S12:" (any letter case, optional whitespace before the colon, none between S and the digits)
// at the start of the line becomes the label; the content starts at the first non-whitespace
// character after the colon. Without such a label the whole trimmed line is content.
LabelSplit split_label(std::string_view line) {
  const std::size_t start = skip_whitespace(line, 0);
  if (start < line.size() && (line[start] == 'S' || line[start] == 's')) {
    std::size_t pos = start + 1;
    while (pos < line.size() && is_digit(line[pos])) ++pos;
    // At least one digit is required, so "S: 1.23" has no label and its "S:" reaches the tokens as
    // an annotation.
    if (pos > start + 1) {
      pos = skip_whitespace(line, pos);
      if (pos < line.size() && line[pos] == ':') {
        std::string prefix;
        // Rebuilds the label up to and including the colon without spaces: "s12 : 1.23" gives the
        // prefix "s12:" and the content "1.23".
        for (const char c : line.substr(start, pos + 1 - start)) {
          if (c != ' ') prefix += c;
        }
        return {std::move(prefix), text::lstrip(line.substr(pos + 1))};
      }
    }
  }
  return {std::string(), text::strip(line)};
}

struct CountSplit {
  std::string_view body;
  std::string trailing_metadata;
  bool had_shot_count = false;
};

// The first run of whitespace directly followed by "(digits)" separates the readings from the
// trailing metadata. A count at the very start of the content has no whitespace before it and is
// therefore not a count.
CountSplit split_shot_count(std::string_view content) {
  std::size_t pos = 0;
  while (pos < content.size()) {
    if (text::whitespace_length(content, pos) == 0) {
      ++pos;
      continue;
    }
    // In "1.23 0.45 (2) clip.mp4" the first space is followed by a digit and is passed over. The
    // second is followed by "(2)", so the body is "1.23 0.45" and the metadata " clip.mp4". The
    // number in the brackets is neither kept nor compared with the readings.
    const std::size_t run_end = skip_whitespace(content, pos);
    if (run_end < content.size() && content[run_end] == '(') {
      std::size_t digits_end = run_end + 1;
      while (digits_end < content.size() && is_digit(content[digits_end])) ++digits_end;
      if (digits_end > run_end + 1 && digits_end < content.size() && content[digits_end] == ')') {
        return {text::strip(content.substr(0, pos)), std::string(content.substr(digits_end + 1)),
                true};
      }
    }
    // Continues after the whole run, so a bracket without digits or without its closing partner
    // stays in the body.
    pos = run_end;
  }
  return {text::strip(content), std::string(), false};
}

[[noreturn]] void fail(const std::string& message) { throw TimerDataError(message); }

// A duration token's centiseconds, or absent when the token is not a decimal number (it may then
// be an annotation). A number too large for the model fails here, wherever it stands.
std::optional<std::int64_t> duration_of(std::string_view token) {
  const text::CentisecondResult result = text::parse_centiseconds(token);
  switch (result.status) {
    case text::CentisecondStatus::ok:
      return result.centiseconds;
    case text::CentisecondStatus::out_of_range:
      fail("Invalid timer duration: " + text::quote_token(token) + ".");
    case text::CentisecondStatus::not_a_number:
      break;
  }
  return std::nullopt;
}

TimerString parse_timer_string(std::string_view line) {
  LabelSplit label = split_label(line);
  // Must run before the tokens are read: only a shot count marks where metadata begins. Without
  // one, the file name in "1.23 clip.mp4" is taken for an annotation and fails for want of a
  // duration.
  CountSplit count = split_shot_count(label.content);
  TimerString result;
  result.prefix = std::move(label.prefix);
  result.trailing_metadata = std::move(count.trailing_metadata);
  result.had_shot_count = count.had_shot_count;

  const std::vector<std::string_view> tokens = text::split_whitespace(count.body);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    TimerReading reading;
    std::optional<std::int64_t> duration = duration_of(tokens[i]);
    if (!duration) {
      reading.annotation = std::string(tokens[i]);
      if (i + 1 >= tokens.size()) {
        fail("Annotation " + text::quote_token(tokens[i]) + " has no duration.");
      }
      // The annotation uses up the next token as its duration. "R 1.23 0.45" gives two readings,
      // the first annotated "R", while two words in a row fail on the second.
      ++i;
      duration = duration_of(tokens[i]);
      if (!duration) fail("Invalid timer duration: " + text::quote_token(tokens[i]) + ".");
    }
    // Checked after rounding, so "-0.004" has already become 0 and is accepted, while "-0.01" is
    // refused.
    if (*duration < 0) fail("Timer durations cannot be negative.");
    reading.centiseconds = *duration;
    result.readings.push_back(std::move(reading));
  }
  if (result.readings.empty()) fail("Each timer string must contain at least one reading.");
  return result;
}

}  // namespace

std::string TimerReading::serialize() const {
  std::string duration = text::format_centiseconds(centiseconds);
  return annotation.empty() ? duration : annotation + " " + duration;
}

std::string TimerString::serialize(std::optional<std::int64_t> string_number) const {
  // A given number replaces the stored prefix and also labels a string that had none.
  const std::string label = string_number ? "S" + std::to_string(*string_number) + ":" : prefix;
  std::string line = label;
  if (!label.empty()) line += ' ';
  for (std::size_t i = 0; i < readings.size(); ++i) {
    if (i > 0) line += ' ';
    line += readings[i].serialize();
  }
  if (had_shot_count) line += " (" + std::to_string(readings.size()) + ")";
  // The metadata brings its own leading whitespace, so no separator is added here.
  line += text::rstrip(trailing_metadata);
  return std::string(text::strip(line));
}

TimerDataDocument TimerDataDocument::parse(std::string_view timer_data) {
  TimerDataDocument document;
  for (const std::string_view line : text::split_lines(timer_data)) {
    if (text::strip(line).empty()) continue;
    document.strings.push_back(parse_timer_string(line));
  }
  if (document.strings.empty()) fail("Timer data does not contain any strings.");
  return document;
}

std::string TimerDataDocument::serialize(std::optional<std::int64_t> first_string_number) const {
  std::string out;
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) out += '\n';
    std::optional<std::int64_t> number;
    // Numbers follow the position in the vector: starting from 5, the third string becomes "S7:".
    if (first_string_number) number = *first_string_number + static_cast<std::int64_t>(i);
    out += strings[i].serialize(number);
  }
  return out;
}

std::size_t TimerDataDocument::shot_count() const {
  std::size_t count = 0;
  for (const TimerString& string : strings) count += string.readings.size();
  return count;
}

std::string build_combined_timer_data(const std::vector<std::string>& timer_data_by_video) {
  std::int64_t next_number = 1;
  std::string combined;
  for (const std::string& timer_data : timer_data_by_video) {
    // Blank texts have to be skipped before parsing, because parse throws when it finds no
    // strings.
    if (text::strip(timer_data).empty()) continue;
    const TimerDataDocument document = TimerDataDocument::parse(timer_data);
    if (!combined.empty()) combined += '\n';
    combined += document.serialize(next_number);
    // Advances by strings, not by videos: after a video with two strings the next one starts at
    // S3.
    next_number += static_cast<std::int64_t>(document.strings.size());
  }
  return combined;
}

}  // namespace reradade_rador_uva
