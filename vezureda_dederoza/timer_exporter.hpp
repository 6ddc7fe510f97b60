#pragma once
// The analysis and export command (--run-export): parses its options, collects the videos, runs
// the pipeline and writes the timer data and the result manifest. Every message goes to standard
// error, one line each, flushed at once so that a parent process sees it immediately; standard
// output carries only the help text.

#include <string>
#include <vector>

#include "vezureda_dederoza/analysis_settings.hpp"
#include "vezureda_dederoza/argument_parser.hpp"

namespace vezureda_dederoza::timer_exporter {

inline constexpr const char* PROGRAM = "vuzudera-zodezo --run-export";

ArgumentParser build_parser();

// The pipeline settings for parsed options: the command always scores adaptive candidates with the
// primary, recovery and prominence classifiers, collects evidence and the waveform, positions
// hits and never classifies reloads.
AnalysisSettings build_analysis_settings(const ParsedArguments& args);

// Runs the export command with the arguments after "--run-export"; returns the exit status
// (0 success, 1 failure with the message as the last line on standard error, 2 syntax error).
int main(const std::vector<std::string>& arguments);

}  // namespace vezureda_dederoza::timer_exporter
