/*
 * Checks the text form of timer data by parsing it and comparing the fields, the text written back
 * or the error sentence. A line runs through an optional label, readings with optional annotations
 * before them, an optional shot count and trailing metadata. Readings are held as whole
 * centiseconds, so output has two decimals and the count is worked out again from the readings.
 * Later tests cover numbering, both for one document and for a batch joined into one text.
 */
#include "reradade_rador_uva/timer_editor.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace reradade_rador_uva {
namespace {

// Only TimerDataError is turned into text. Input that is accepted by mistake returns "(parsed)"
// and so fails the comparison with the expected sentence.
std::string parse_error(const std::string& text) {
  try {
    TimerDataDocument::parse(text);
  } catch (const TimerDataError& error) {
    return error.what();
  }
  return "(parsed)";
}

std::string rewrite(const std::string& text) { return TimerDataDocument::parse(text).serialize(); }

TEST(TimerEditorTest, AnalysisLinesAreWrittenBackUnchanged) {
  // Brackets in a file name must not be taken for the count: in "(4) clip (3).mp4" the first
  // bracketed number after the readings counts, and the rest is metadata. Its leading spaces are
  // kept, as the line with two of them shows.
  const std::vector<std::string> lines = {
      "S1: 1.23 0.45 (2) clip.mp4",
      "S1: 1.23 0.45 (2) run 1.mp4",
      "S12: 0.00 0.01 99.99 123.45 (4) clip (3).mp4",
      "S3: 0.12 0.38 (2) caf\xc3\xa9 \xf0\x9f\x8e\xaf.MOV",
      "S1: 2.00 (1)  leading space.mp4",
      "S7: 10.50 (1) (2).mp4",
  };
  for (const std::string& line : lines) EXPECT_EQ(rewrite(line), line) << line;

  // The line form of the analysis over many generated strings and file names.
  std::mt19937 random(7);
  // The generator has a fixed seed, so each run tests the same lines and a failure can be
  // repeated.
  const std::vector<std::string> names = {"a.mp4", "GX010042.MP4", "match day (2).mov",
                                          "stage 3 - run 1.mkv", "x"};
  std::string text;
  for (int n = 1; n <= 300; ++n) {
    std::string line = "S" + std::to_string(n) + ":";
    const int shots = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < shots; ++k) {
      // The first reading goes up to 999.99 and later ones up to 9.99.
      const unsigned centiseconds = random() % (k == 0 ? 100000 : 1000);
      char split[32];
      // The remainder is padded to two digits, the form serialize() writes: 105 centiseconds
      // become 1.05, not 1.5.
      std::snprintf(split, sizeof split, " %u.%02u", centiseconds / 100, centiseconds % 100);
      line += split;
    }
    line += " (" + std::to_string(shots) + ") " + names[random() % names.size()];
    // The newline goes between lines only, because serialize() ends without one and the texts are
    // compared whole.
    text += (n > 1 ? "\n" : "") + line;
  }
  EXPECT_EQ(rewrite(text), text);
}

TEST(TimerEditorTest, ParsesLabelsCountsAnnotationsAndMetadata) {
  const TimerDataDocument document =
      TimerDataDocument::parse("S1: 1.23 0.45 (2) clip.mp4\n\n  \ns2: R 1.00 2.00");
  ASSERT_EQ(document.strings.size(), 2u);
  const TimerString& first = document.strings[0];
  EXPECT_EQ(first.prefix, "S1:");
  // An annotation belongs to the reading after it, so R is stored with 1.00 and readings without
  // one hold an empty string.
  EXPECT_EQ(first.readings, (std::vector<TimerReading>{{123, ""}, {45, ""}}));
  EXPECT_EQ(first.trailing_metadata, " clip.mp4");
  EXPECT_TRUE(first.had_shot_count);
  const TimerString& second = document.strings[1];
  EXPECT_EQ(second.prefix, "s2:");
  EXPECT_EQ(second.readings, (std::vector<TimerReading>{{100, "R"}, {200, ""}}));
  EXPECT_EQ(second.trailing_metadata, "");
  // The parser remembers whether a count was written, so the second line is written back without
  // one.
  EXPECT_FALSE(second.had_shot_count);
  EXPECT_EQ(document.shot_count(), 4u);
  EXPECT_EQ(document.serialize(), "S1: 1.23 0.45 (2) clip.mp4\ns2: R 1.00 2.00");

  // A tab before the colon is part of the label; only plain spaces are removed from it.
  EXPECT_EQ(TimerDataDocument::parse("S 4 \t: 1").strings[0].prefix, "");
  // Both spaces go and the tab stays, which turns "S4 \t :" into "S4\t:".
  EXPECT_EQ(TimerDataDocument::parse("S4 \t : 1").strings[0].prefix, "S4\t:");
}

TEST(TimerEditorTest, NormalisesHandEditedLines) {
  // A wrong count is replaced, (9) by (1), but a missing one is not added. Spacing between
  // readings is evened out, while metadata loses only its trailing spaces. NaN is no number here,
  // so it is read as an annotation. The literals with no-break and em spaces are split because a
  // hex escape would otherwise swallow the digits that follow.
  const std::pair<std::string, std::string> cases[] = {
      {"s3 : 1.5 (9)  extra  ", "s3: 1.50 (1)  extra"},
      {"S12:1.5", "S12: 1.50"},
      {"S1: 1.00 (5) clip.mp4", "S1: 1.00 (1) clip.mp4"},
      {"1.23 0.45 (2) clip.mp4", "1.23 0.45 (2) clip.mp4"},
      {"  S1:   1   2.5\t 3e-1   ", "S1: 1.00 2.50 0.30"},
      {"S1: 1.23 (1) clip (3).mp4", "S1: 1.23 (1) clip (3).mp4"},
      {"S1: NaN 1.00", "S1: NaN 1.00"},
      {"S1: -0.004", "S1: 0.00"},
      {"S1: 1.00 (1)   ", "S1: 1.00 (1)"},
      {"S1:\xc2\xa0"
       "1.00\xe2\x80\x83"
       "2.00",
       "S1: 1.00 2.00"},                 // no-break and em spaces
      {"S1: (2) 1.00", "S1: (2) 1.00"},  // a count right after the label is an annotation
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(rewrite(input), expected) << input;
}

TEST(TimerEditorTest, RoundsDecimalTextExactlyWithTiesAwayFromZero) {
  // Rounding works on the decimal digits, so 0.125 gives 13 and a long run of nines carries over
  // to 200. Exponents too long for an integer type must still give 0 when the digits are zero or
  // the exponent is negative. The last case is one centisecond below 10000000000000000, which the
  // refusal test rejects.
  const std::pair<std::string, std::int64_t> cases[] = {
      {"1.23", 123},
      {"0.005", 1},
      {"0.0049999", 0},
      {".5", 50},
      {"5.", 500},
      {"1e-2", 1},
      {"1E2", 10000},
      {"+1.5", 150},
      {"0.125", 13},
      {"0.135", 14},
      {"2.675", 268},  // 267 through binary floating point
      {"1.005", 101},  // 100 through binary floating point
      {"-0.004", 0},
      {"0e999999999999999999999", 0},
      {"7e-99999999999999999999", 0},
      {"00001.00", 100},
      {"1.999999999999999999999995", 200},
      {"9999999999999999.99", 999999999999999999},
  };
  for (const auto& [token, centiseconds] : cases) {
    const TimerDataDocument document = TimerDataDocument::parse("S1: " + token);
    EXPECT_EQ(document.strings[0].readings[0].centiseconds, centiseconds) << token;
  }
}

// The quoted token follows the rules of Python's repr: single quotes, or double quotes if it holds
// a single quote and no double one. Backslashes, unprintable characters and invalid bytes are
// escaped, while printable characters such as the accented letter stay.
TEST(TimerEditorTest, RefusesBadLinesWithTheirSentence) {
  // After an annotation the next token must be a duration, so "R 1,5" blames the number, while an
  // annotation at the end has no duration. In "S 1: 1.00" the space breaks the label: S becomes an
  // annotation and "1:" its duration. The sign is checked after rounding, so -0.005 is refused
  // although -0.004 passes as zero.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Timer data does not contain any strings."},
      {" \n\t\r\n\xe2\x80\xa8", "Timer data does not contain any strings."},
      {"S1:", "Each timer string must contain at least one reading."},
      {"S1: (3) ", "Annotation '(3)' has no duration."},
      {"S1: 1.00 R", "Annotation 'R' has no duration."},
      {"S1: 1.23 clip (3).mp4", "Annotation 'clip' has no duration."},
      {"S1: (2) clip.mp4", "Invalid timer duration: 'clip.mp4'."},
      {"S 1: 1.00", "Invalid timer duration: '1:'."},
      {"S1: R 1,5", "Invalid timer duration: '1,5'."},
      {"S1: -1.00", "Timer durations cannot be negative."},
      {"S1: -0.005", "Timer durations cannot be negative."},
      {"S1: R -2", "Timer durations cannot be negative."},
      {"S1: 1.00\nS2: 2.00 x", "Annotation 'x' has no duration."},
      // Too large for the model, wherever the number stands.
      {"S1: 1e20", "Invalid timer duration: '1e20'."},
      {"S1: R 10000000000000000", "Invalid timer duration: '10000000000000000'."},
      // Quoting of tokens the way a user types them back.
      {"S1: 1.00 it's", "Annotation \"it's\" has no duration."},
      {"S1: R it's", "Invalid timer duration: \"it's\"."},
      {"S1: 1.00 a\"b'c", "Annotation 'a\"b\\'c' has no duration."},
      {"S1: 1.00 say\"hi\"", "Annotation 'say\"hi\"' has no duration."},
      {"S1: 1.00 back\\slash", "Annotation 'back\\\\slash' has no duration."},
      {"S1: 1.00 a\x01"
       "b\x7f",
       "Annotation 'a\\x01b\\x7f' has no duration."},
      {"S1: 1.00 caf\xc3\xa9\xf0\x9f\x8e\xaf",
       "Annotation 'caf\xc3\xa9\xf0\x9f\x8e\xaf' has no duration."},
      {"S1: 1.00 a\xc2\xad"
       "b\xe2\x80\x8b"
       "c\xee\x80\x80\xf3\xa0\x80\x81",
       "Annotation 'a\\xadb\\u200bc\\ue000\\U000e0001' has no duration."},
      {"S1: 1.00 bad\xff", "Annotation 'bad\\xff' has no duration."},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(parse_error(text), message) << text;
}

TEST(TimerEditorTest, SplitsAtEveryLineSeparator) {
  const std::string separators[] = {"\n",       "\r",           "\r\n",        "\x0b",
                                    "\x0c",     "\x1c",         "\x1d",        "\x1e",
                                    "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"};
  for (const std::string& separator : separators) {
    const TimerDataDocument document =
        TimerDataDocument::parse("S1: 1.00" + separator + "S2: 2.00" + separator);
    // The separator after S2 leaves only an empty line, which adds no string.
    EXPECT_EQ(document.strings.size(), 2u) << "separator byte " << int(separator[0]);
  }
  // The unit separator is whitespace but no line break.
  EXPECT_EQ(rewrite("S1: 1.00\x1f"
                    "2.00"),
            "S1: 1.00 2.00");
}

TEST(TimerEditorTest, WritesReadingsLinesAndNumberedDocuments) {
  EXPECT_EQ((TimerReading{5, ""}).serialize(), "0.05");
  EXPECT_EQ((TimerReading{1200, ""}).serialize(), "12.00");
  EXPECT_EQ((TimerReading{100, "R"}).serialize(), "R 1.00");

  // Copied out of the document, because the parsed document is a temporary that ends with this
  // statement.
  TimerString unlabelled = TimerDataDocument::parse("1.23 0.45 (2) clip.mp4").strings[0];
  EXPECT_EQ(unlabelled.serialize(), "1.23 0.45 (2) clip.mp4");
  EXPECT_EQ(unlabelled.serialize(4), "S4: 1.23 0.45 (2) clip.mp4");
  unlabelled.readings.push_back({7, "D"});
  // The count follows the readings, so adding one changes (2) to (3).
  EXPECT_EQ(unlabelled.serialize(), "1.23 0.45 D 0.07 (3) clip.mp4");

  const TimerDataDocument document = TimerDataDocument::parse("s9: 1\n2 (1) b.mp4");
  // Numbering begins at the given number and replaces old labels: s9 becomes S3, and the line
  // without a label becomes S4.
  EXPECT_EQ(document.serialize(3), "S3: 1.00\nS4: 2.00 (1) b.mp4");
}

TEST(TimerEditorTest, CombinesABatchWithOneNumbering) {
  // Blank texts are skipped and use up no number, so the second file goes on with S3.
  EXPECT_EQ(build_combined_timer_data(
                {"S1: 1.00 (1) a.mp4\nS2: 2.00 (1) a.mp4", "", " \n ", "S1: 0.50 (1) b.mp4"}),
            "S1: 1.00 (1) a.mp4\nS2: 2.00 (1) a.mp4\nS3: 0.50 (1) b.mp4");
  // A batch of blank texts gives an empty result, although parse() alone refuses such a text.
  EXPECT_EQ(build_combined_timer_data({"", "\n"}), "");
  EXPECT_EQ(build_combined_timer_data({}), "");
  try {
    // One bad text fails the whole call, even though the first is valid. Without FAIL() the test
    // would pass if nothing were thrown.
    build_combined_timer_data({"S1: 1.00 (1) a.mp4", "S1: x"});
    FAIL() << "a bad text must end the batch";
  } catch (const TimerDataError& error) {
    EXPECT_STREQ(error.what(), "Annotation 'x' has no duration.");
  }
}

}  // namespace
}  // namespace reradade_rador_uva
