/*
 * Checks how a list of command-line words becomes typed values, a help request or an error
 * message. The parsing tests build a fresh example parser for each call, so no parse can affect
 * another. Accepted input is read back through the parsed result, while rejected input is compared
 * by its exact message text. Number syntax is also tested directly, without a parser.
 */
#include "vezureda_dederoza/argument_parser.hpp"

#include <gtest/gtest.h>

namespace vezureda_dederoza {
namespace {

// Several option names share a beginning, which the abbreviation cases rely on: --shot-c fits two
// options, --shot-cl only one. Adding or renaming an option here can change which abbreviations
// are unique.
ArgumentParser example_parser() {
  ArgumentParser parser("tool", "Does things.");
  parser.add_positional("inputs", "Files.", ArgumentParser::Count::OneOrMore);
  parser.add_text_option("output-directory", "Where.", std::nullopt, /*required=*/true);
  parser.add_text_option("output-filename", "Name.", "default.txt");
  parser.add_flag("recursive", "Deeper.");
  parser.add_number_option("threshold-dbfs", "", -2.0);
  parser.add_number_option("shot-candidate-threshold-dbfs", "", -8.0);
  parser.add_number_option("shot-classifier-threshold", "", 0.1);
  return parser;
}

// Turns the outcome into text so that a table can compare it. Input that parses yields
// "(accepted)", which equals no expected message, and an exception other than ArgumentError
// escapes and fails the test.
std::string error_of(const std::vector<std::string>& arguments) {
  try {
    example_parser().parse(arguments);
  } catch (const ArgumentError& error) {
    return error.what();
  }
  return "(accepted)";
}

TEST(ArgumentParserTest, AcceptsTheUsualForms) {
  // The word -30 is taken as the value of the option before it, despite its dash. After the bare
  // --, which is itself dropped, --c.mp4 counts as an input; inputs may also stand between
  // options.
  const ParsedArguments args = example_parser().parse(
      {"a.mp4", "--output-dir=out", "--rec", "--threshold-dbfs", "-30", "b.mp4",
       "--shot-cl=0.5", "--shot-candidate-threshold-dbfs=-1e1", "--", "--c.mp4", "-"});
  EXPECT_EQ(args.positionals("inputs"), (std::vector<std::string>{"a.mp4", "b.mp4", "--c.mp4", "-"}));
  EXPECT_EQ(args.text("output-directory"), "out");
  EXPECT_EQ(args.text("output-filename"), "default.txt");
  EXPECT_TRUE(args.flag("recursive"));
  EXPECT_EQ(args.number("threshold-dbfs"), -30.0);
  EXPECT_EQ(args.number("shot-classifier-threshold"), 0.5);
  EXPECT_EQ(args.number("shot-candidate-threshold-dbfs"), -10.0);
  EXPECT_FALSE(args.help_requested());

  // The last of repeated options wins; an exact name beats a longer option it prefixes.
  EXPECT_EQ(example_parser().parse({"x", "--output-directory", "a", "--output-directory=b"})
                .text("output-directory"),
            "b");
}

TEST(ArgumentParserTest, ReportsSyntaxErrors) {
  // With several arguments missing, options are named before positionals. A following --recursive
  // is not consumed as a value, whereas an empty text after = is one and fails as a number.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"x", "--output-directory", "o", "--shot-c=0.5"},
       "ambiguous option: --shot-c could match --shot-candidate-threshold-dbfs, "
       "--shot-classifier-threshold"},
      {{"x", "--output-directory", "o", "--bogus"}, "unrecognized arguments: --bogus"},
      {{"x", "--output-directory", "o", "-q"}, "unrecognized arguments: -q"},
      {{"x"}, "the following arguments are required: --output-directory"},
      {{"--output-directory", "o"}, "the following arguments are required: inputs"},
      {{}, "the following arguments are required: --output-directory, inputs"},
      {{"x", "--output-directory"}, "argument --output-directory: expected one argument"},
      {{"x", "--output-directory", "--recursive"},
       "argument --output-directory: expected one argument"},
      {{"x", "--output-directory", "o", "--threshold-dbfs", "loud"},
       "argument --threshold-dbfs: invalid number value: 'loud'"},
      {{"x", "--output-directory", "o", "--threshold-dbfs="},
       "argument --threshold-dbfs: invalid number value: ''"},
      {{"x", "--output-directory", "o", "--recursive=yes"},
       "argument --recursive: ignored explicit argument 'yes'"},
  };
  for (const auto& [arguments, message] : cases) {
    EXPECT_EQ(error_of(arguments), message) << message;
  }
}

TEST(ArgumentParserTest, HelpStopsParsingAndListsEveryArgument) {
  // Neither call supplies the required arguments, yet neither throws: help takes precedence over
  // that check.
  EXPECT_TRUE(example_parser().parse({"-h"}).help_requested());
  EXPECT_TRUE(example_parser().parse({"--he"}).help_requested());
  const std::string help = example_parser().help();
  // Searching backwards from position 0 can match only there, so this tests how the text starts.
  EXPECT_EQ(help.rfind("usage: tool [-h] --output-directory OUTPUT_DIRECTORY", 0), 0u) << help;
  for (const char* text : {"Does things.", "Files.", "--output-filename OUTPUT_FILENAME",
                           "(default: default.txt)", "--threshold-dbfs THRESHOLD_DBFS",
                           "(default: -2.0)", "inputs [inputs ...]"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text;
  }
  const std::string error = example_parser().error_text("bad");
  // The expected ending is 17 characters long, counting the line break.
  EXPECT_EQ(error.substr(error.size() - 17), "tool: error: bad\n");
  EXPECT_EQ(error.rfind("usage: tool ", 0), 0u);
}

TEST(ArgumentParserTest, NumbersAreWholeDecimalTexts) {
  // Surrounding spaces are accepted, but trailing letters reject the whole text: 1.5x gives no
  // value, not 1.5.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"-2", -2.0},
      {"+0.5", 0.5},
      {" 1e3 ", 1000.0},
      {".5", 0.5},
      {"1.5x", std::nullopt},
      {"", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      // Not a number, not finite, or beyond the double range.
      {"nan", std::nullopt},
      {"-NaN", std::nullopt},
      {"inf", std::nullopt},
      {"-Infinity", std::nullopt},
      {"1e400", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_number(text), value) << text;
}

}  // namespace
}  // namespace vezureda_dederoza
