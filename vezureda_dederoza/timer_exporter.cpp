/*
 * Runs the export command from argument strings to exit status. main builds the parser, parses
 * into a ParsedArguments and hands that to run, which checks the options, collects the videos,
 * checks the output files, analyzes the batch and exports the outcomes, in that order, so that bad
 * options or unusable outputs stop the command before the long analysis. Option names are the
 * strings that tie build_parser to the functions that read the values back. Expected failures
 * travel as AnalysisError up to main, which turns them into a status line and exit status 1.
 */
#include "vezureda_dederoza/timer_exporter.hpp"

#include <algorithm>
#include <exception>
#include <iostream>
#include <variant>

#include "foundation/atomic_files.hpp"
#include "foundation/status_lines.hpp"
#include "foundation/user_paths.hpp"
#include "vezureda_dederoza/analysis.hpp"
#include "vezureda_dederoza/detection/media/video_paths.hpp"
#include "vezureda_dederoza/errors.hpp"
#include "vezureda_dederoza/resources.hpp"
#include "vezureda_dederoza/timer_data.hpp"

namespace vezureda_dederoza::timer_exporter {
namespace fs = std::filesystem;

namespace {

void emit_status(const std::string& line) { foundation::emit_status_line(line); }

// Checks that the parser cannot express, in this order; the first failure ends the command.
void validate_args(const ParsedArguments& args) {
  // The dereference relies on build_parser giving this option a default, so a text is present even
  // when the user leaves it out. The check applies with --no-output-file too.
  const std::string filename = *args.text("output-filename");
  // A name with a folder part differs from its own last component: "clips/a.txt" gives "a.txt" and
  // is refused. "." and ".." equal their last component, so they need tests of their own.
  if (fs::path(filename).filename().string() != filename || filename == "." || filename == "..") {
    throw AnalysisError("--output-filename must be a file name, not a path.");
  }
  for (const char* option :
       {"shot-classifier-threshold", "timer-classifier-threshold", "timer-review-threshold"}) {
    const double value = args.number(option);
    if (!(value >= 0.0 && value <= 1.0)) {  // NaN fails too
      throw AnalysisError(std::string("--") + option + " must be between zero and one.");
    }
  }
  // Negated like the range check above, so that NaN is refused along with zero and negative
  // values; a plain "<= 0.0" would let NaN through.
  if (!(args.number("retrigger-ms") > 0.0) || !(args.number("analysis-window-ms") > 0.0)) {
    throw AnalysisError("Analysis and retrigger windows must be greater than zero.");
  }
}

// Absent means that no manifest was requested; an empty option value counts the same as a missing
// option.
std::optional<fs::path> result_json_path(const ParsedArguments& args) {
  const std::optional<std::string> text = args.text("result-json");
  if (!text || text->empty()) return std::nullopt;
  return fs::path(foundation::expand_user(*text));
}

// The files the run will write: checked before any video is touched, so that an unusable output
// costs no analysis. None may be a folder, lie where no file can be created, be one of the
// videos, or be another of these files.
void check_outputs(const std::optional<fs::path>& combined, const std::optional<fs::path>& manifest,
                   const std::vector<fs::path>& videos) {
  const auto check = [&](const fs::path& path, const std::string& what) {
    if (const auto problem = foundation::atomic_files::output_file_problem(path)) {
      throw AnalysisError("The " + what + " cannot be written: " + *problem +
                          " Choose another output folder or file name.");
    }
    // Compares directory entries through same_entry instead of path text, since an output that
    // replaced one of the inputs would destroy the user's recording.
    for (const fs::path& video : videos) {
      if (foundation::atomic_files::same_entry(path, video)) {
        throw AnalysisError("The " + what + " " + path.string() +
                            " is one of the videos to analyze; choose another name.");
      }
    }
  };
  if (combined) check(*combined, "timer-data file");
  if (manifest) {
    check(*manifest, "result manifest");
    // Checked even though the side file is written only for large evidence: the size of the
    // evidence is not known until the analysis is over.
    check(evidence_side_file_path(*manifest), "result manifest's evidence file");
    const fs::path side = evidence_side_file_path(*manifest);
    // The side file's name follows from the manifest's (run.json gives run-evidence.f32le), so a
    // clash of either one with the timer data is cured by another --result-json, which is why both
    // share one message.
    for (const fs::path& other : {*manifest, side}) {
      if (combined && foundation::atomic_files::same_entry(*combined, other)) {
        throw AnalysisError("--result-json must name another file than the timer data (" +
                            combined->string() + ").");
      }
    }
  }
}

// Returns 0 when every video was analyzed and 1 when at least one failed; problems that end the
// whole run are thrown as AnalysisError instead.
int run(const ParsedArguments& args) {
  validate_args(args);
  const std::vector<fs::path> paths =
      detection::collect_video_paths(args.positionals("inputs"), args.flag("recursive"));
  if (paths.empty()) {
    throw AnalysisError("No supported video files were found in the provided inputs.");
  }
  TimerDataExportOptions options;
  options.combined_filename = *args.text("output-filename");
  options.result_json_path = result_json_path(args);
  options.decimals = VUZUDERA_TIMER_DECIMALS;
  options.write_output_file = !args.flag("no-output-file");
  const fs::path output_directory(foundation::expand_user(*args.text("output-directory")));
  // Without an output file there is no combined path to check, so a run with --no-output-file is
  // not refused because of a file it would never write.
  check_outputs(options.write_output_file
                    ? std::optional<fs::path>(output_directory / options.combined_filename)
                    : std::nullopt,
                options.result_json_path, paths);

  // No cancellation check: the desktop application stops this command by ending the process.
  const std::vector<VideoOutcome> outcomes =
      analyze_video_batch(paths, build_analysis_settings(args), emit_status);
  // Failed videos stay in the batch passed to the exporter, which records them in the manifest;
  // this count only steers the messages and the exit status.
  const auto failed = static_cast<std::size_t>(std::count_if(
      outcomes.begin(), outcomes.end(),
      [](const VideoOutcome& outcome) { return std::holds_alternative<FailedVideo>(outcome); }));

  TimerDataExport exported;
  try {
    // Rethrown as AnalysisError so that main prints the sentence as it is, without the "Unexpected
    // error: " prefix.
    exported = export_timer_data_batch(outcomes, output_directory, options);
  } catch (const std::exception& error) {
    // Folder creation and file writing report the operating system's reason as a sentence.
    throw AnalysisError(error.what());
  }
  if (exported.combined_path) {
    // A missing combined path has two causes: writing was switched off, or no video could be
    // analyzed. The second message is meant for the first cause, so it is held back when all
    // videos failed.
    emit_status("Wrote " + exported.combined_path->string() + ".");
  } else if (failed < outcomes.size()) {
    emit_status("Prepared timer data without writing an output file.");
  }
  if (failed == 0) return 0;
  // With three videos of which one failed, this reads "1 of 3 videos could not be analyzed." and
  // the status is 1, although the results of the other two have been exported. It comes last so
  // that the final line explains the status.
  emit_status(std::to_string(failed) + " of " + std::to_string(outcomes.size()) +
              (outcomes.size() == 1 ? " video" : " videos") + " could not be analyzed.");
  return 1;
}

}  // namespace

// A name registered here is looked up again as a string in validate_args, result_json_path, run
// and build_analysis_settings, so renaming an option means changing those look-ups too.
ArgumentParser build_parser() {
  ArgumentParser parser(PROGRAM,
                        "Detect timer buzzers and shots in videos and export Vuzudera timer data.");
  parser.add_positional("inputs", "Video files or folders to analyze.",
                        ArgumentParser::Count::OneOrMore);
  // Being required is what lets run dereference the value without a test.
  parser.add_text_option("output-directory", "Folder for the combined timer-data file.",
                         std::nullopt, /*required=*/true);
  parser.add_text_option("output-filename", "Name of the optional combined timer-data file.",
                         DEFAULT_COMBINED_TIMER_DATA_FILENAME);
  parser.add_flag("no-output-file",
                  "Return results through --result-json without writing timer data to disk.");
  parser.add_text_option("result-json", "Optional private result manifest used by desktop clients.");
  parser.add_flag("recursive", "Include supported videos in subfolders.");

  // Number defaults are read from a default-constructed AnalysisSettings, so a changed pipeline
  // default reaches the command line without an edit here.
  const AnalysisSettings defaults;
  parser.add_number_option("threshold-dbfs", "", defaults.threshold_dbfs);
  parser.add_number_option("shot-candidate-threshold-dbfs", "",
                           defaults.shot_candidate_threshold_dbfs);
  parser.add_number_option("shot-classifier-threshold", "", defaults.shot_classifier_threshold);
  parser.add_number_option("retrigger-ms", "", defaults.retrigger_ms);
  parser.add_number_option("analysis-window-ms", "", defaults.analysis_window_ms);
  parser.add_number_option("timer-classifier-threshold", "", defaults.timer_classifier_threshold);
  parser.add_number_option("buzzer-threshold-dbfs", "", defaults.buzzer_threshold_dbfs);
  parser.add_number_option("buzzer-min-duration-ms", "", defaults.buzzer_min_duration_ms);
  parser.add_number_option("buzzer-analysis-window-ms", "", defaults.buzzer_analysis_window_ms);
  parser.add_number_option("buzzer-search-seconds", "", defaults.buzzer_search_seconds);
  parser.add_flag("disable-shot-classifier", "Use only peak thresholds for shot detection.");
  parser.add_flag("disable-timer-classifier",
                  "Use only the tone and shot-sequence timer detectors.");
  parser.add_flag("disable-timer-review-model",
                  "Do not surface annotator-trained timer candidates for review.");
  parser.add_number_option("timer-review-threshold",
                           "Minimum confidence for review-only timer candidates.",
                           defaults.timer_review_classifier_threshold);
  return parser;
}

// Combines option values with settings fixed for this command; a field not assigned here keeps its
// AnalysisSettings default.
AnalysisSettings build_analysis_settings(const ParsedArguments& args) {
  AnalysisSettings settings;
  settings.auto_position_hits = true;
  settings.threshold_dbfs = args.number("threshold-dbfs");
  settings.shot_classifier = !args.flag("disable-shot-classifier");
  settings.shot_candidate_threshold_dbfs = args.number("shot-candidate-threshold-dbfs");
  settings.adaptive_shot_candidates = true;
  settings.shot_classifier_threshold = args.number("shot-classifier-threshold");
  settings.shot_recovery_model_path = resources::SHOT_AUDIO_RECOVERY_MODEL_PATH();
  // Neither this threshold nor the prominence one has a command-line option, so both stay at the
  // pipeline's defaults.
  settings.shot_recovery_classifier_threshold = AnalysisSettings{}.shot_recovery_classifier_threshold;
  settings.shot_prominence_model_path = resources::SHOT_AUDIO_PROMINENCE_MODEL_PATH();
  settings.shot_prominence_classifier_threshold =
      AnalysisSettings{}.shot_prominence_classifier_threshold;
  settings.enhanced_sensitivity = true;
  settings.collect_correction_evidence = true;
  settings.collect_audio_waveform = true;
  settings.retrigger_ms = args.number("retrigger-ms");
  settings.analysis_window_ms = args.number("analysis-window-ms");
  settings.buzzer_start = true;
  settings.timer_classifier = !args.flag("disable-timer-classifier");
  settings.timer_classifier_threshold = args.number("timer-classifier-threshold");
  if (args.flag("disable-timer-review-model")) {
    // The review model is switched off by having no path, whereas the shot and timer classifiers
    // have a boolean. Its threshold is still set below.
    settings.timer_review_model_path.reset();
  } else {
    settings.timer_review_model_path = resources::TIMER_AUDIO_REVIEW_MODEL_PATH();
  }
  settings.timer_review_classifier_threshold = args.number("timer-review-threshold");
  settings.reload_classifier = false;
  settings.buzzer_threshold_dbfs = args.number("buzzer-threshold-dbfs");
  settings.buzzer_min_duration_ms = args.number("buzzer-min-duration-ms");
  settings.buzzer_analysis_window_ms = args.number("buzzer-analysis-window-ms");
  settings.buzzer_search_seconds = args.number("buzzer-search-seconds");
  return settings;
}

int main(const std::vector<std::string>& arguments) {
  const ArgumentParser parser = build_parser();
  ParsedArguments args;
  // A status here means that parsing already settled the outcome, so it is returned unchanged and
  // run never sees the arguments.
  if (const auto status = parser.parse_or_exit_status(arguments, args)) return *status;
  try {
    return run(args);
  } catch (const AnalysisError& error) {
    // Handled ahead of the general case so that an expected failure shows just its own sentence.
    // Both handlers then fall through to the failure status at the end.
    emit_status(error.what());
  } catch (const std::exception& error) {
    emit_status(std::string("Unexpected error: ") + error.what());
  }
  return 1;
}

}  // namespace vezureda_dederoza::timer_exporter
