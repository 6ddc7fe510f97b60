// libFuzzer target: the command-line parser with the export command's and the render command's
// options, on any argument list (the input split at NUL bytes).
//
// Properties: parsing gives the values or throws ArgumentError (nothing else); every number
// option of a parsed list is a finite number and the pipeline settings can be built from it; the
// usage, help and error texts are one or more whole lines.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.hpp"
#include "vezureda_dederoza/argument_parser.hpp"
#include "vezureda_dederoza/timer_exporter.hpp"

using namespace vezureda_dederoza;
using vz_fuzz::check;

namespace {

const char* const kNumberOptions[] = {"threshold-dbfs",
                                      "shot-candidate-threshold-dbfs",
                                      "shot-classifier-threshold",
                                      "retrigger-ms",
                                      "analysis-window-ms",
                                      "timer-classifier-threshold",
                                      "buzzer-threshold-dbfs",
                                      "buzzer-min-duration-ms",
                                      "buzzer-analysis-window-ms",
                                      "buzzer-search-seconds",
                                      "timer-review-threshold"};

bool whole_lines(const std::string& text) { return !text.empty() && text.back() == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  arguments.push_back(current);

  static const ArgumentParser exporter = timer_exporter::build_parser();
  try {
    const ParsedArguments parsed = exporter.parse(arguments);
    if (!parsed.help_requested()) {
      for (const char* option : kNumberOptions) {
        check(std::isfinite(parsed.number(option)), "a number option is not finite");
      }
      check(!parsed.positionals("inputs").empty(), "no inputs");
      check(parsed.text("output-directory").has_value(), "no output folder");
      timer_exporter::build_analysis_settings(parsed);
    }
  } catch (const ArgumentError& error) {
    check(whole_lines(exporter.error_text(error.what())), "error text is not whole lines");
  }

  ArgumentParser render("vuzudera-zodezo --render-overlays",
                        "Burn scrolling split data into videos.");
  render.add_positional("manifest", "Private render-job manifest from the desktop app.",
                        ArgumentParser::Count::One);
  try {
    const ParsedArguments parsed = render.parse(arguments);
    if (!parsed.help_requested()) {
      check(parsed.positionals("manifest").size() == 1, "not one manifest");
    }
  } catch (const ArgumentError&) {
  }
  static const bool texts_whole = whole_lines(exporter.usage()) && whole_lines(exporter.help());
  check(texts_whole, "usage is not whole lines");
  return 0;
}
