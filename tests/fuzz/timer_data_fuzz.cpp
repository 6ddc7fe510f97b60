// libFuzzer target: the tolerant timer-data parser and writer on arbitrary bytes.
//
// Properties checked on every input: parsing either succeeds or fails with one of the parser's
// sentences; a parsed document is well formed; writing it and reading it back gives the same
// readings, labels and counts, and writing again gives the same text; the batch combiner and the
// absolute shot times accept whatever the parser accepted.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/timer_editor.hpp"
#include "reradade_rador_uva/timer_editor_text.hpp"

using namespace reradade_rador_uva;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

bool starts_with(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_parser_message(const std::string& message) {
  return message == "Timer data does not contain any strings." ||
         message == "Timer durations cannot be negative." ||
         message == "Each timer string must contain at least one reading." ||
         (starts_with(message, "Annotation ") && ends_with(message, " has no duration.")) ||
         (starts_with(message, "Invalid timer duration: ") && ends_with(message, "."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  TimerDataDocument document;
  try {
    document = TimerDataDocument::parse(input);
  } catch (const TimerDataError& error) {
    check(is_parser_message(error.what()), "unknown parse message");
    return 0;
  }

  check(!document.strings.empty(), "document without strings");
  for (const TimerString& string : document.strings) {
    check(!string.readings.empty(), "string without readings");
    check(string.had_shot_count || string.trailing_metadata.empty(), "metadata without a count");
    for (const TimerReading& reading : string.readings) {
      check(reading.centiseconds >= 0 && reading.centiseconds <= text::MAX_CENTISECONDS,
            "reading out of range");
    }
  }

  const std::string written = document.serialize();
  TimerDataDocument reread;
  try {
    reread = TimerDataDocument::parse(written);
  } catch (const TimerDataError&) {
    check(false, "written text does not parse");
  }
  check(reread.strings.size() == document.strings.size(), "string count changed");
  for (std::size_t i = 0; i < document.strings.size(); ++i) {
    check(reread.strings[i].prefix == document.strings[i].prefix, "label changed");
    check(reread.strings[i].readings == document.strings[i].readings, "readings changed");
    check(reread.strings[i].had_shot_count == document.strings[i].had_shot_count, "count changed");
  }
  check(reread.serialize() == written, "writing is not idempotent");

  const std::string numbered = document.serialize(7);
  check(TimerDataDocument::parse(numbered).strings.size() == document.strings.size(),
        "numbered text differs");
  const std::string combined = build_combined_timer_data({input, "", input});
  check(TimerDataDocument::parse(combined).strings.size() == 2 * document.strings.size(),
        "combined batch lost strings");

  const std::vector<double> starts(document.strings.size(), 1.5);
  check(hit_times_from_timer_data(input, starts).size() == document.shot_count(),
        "shot times differ from readings");
  return 0;
}
