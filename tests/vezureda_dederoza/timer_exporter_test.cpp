// The export command through the real executable: exit status, last line on standard error, and
// nothing on standard output.

#include "vezureda_dederoza/timer_exporter.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/json_text.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/test_media.hpp"

namespace vezureda_dederoza::timer_exporter {
namespace {
namespace fs = std::filesystem;

using vz_test::read_file;

// Gives a test its own temporary folder holding an empty subfolder and a zero-byte run.mp4. The
// "out" folder is only named, not created, so a test can tell from its absence that the program
// wrote nothing. QTemporaryDir deletes the whole tree when the fixture object is destroyed.
class ExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion in SetUp makes gtest skip the test body, so no test goes on to build paths
    // from an invalid temporary folder.
    ASSERT_TRUE(temp_.isValid());
    root_ = fs::path(temp_.path().toStdString());
    fs::create_directories(root_ / "empty");
    // Collection looks only at names, so an empty file passes as a video until it is probed.
    std::ofstream(root_ / "run.mp4") << "";
  }

  // Only joins the path; nothing is created or checked. Tests rely on this to name inputs that do
  // not exist, such as missing.mov.
  QString at(const std::string& relative) const {
    return QString::fromStdString((root_ / relative).string());
  }

  // The export command with an output folder and the given arguments.
  vz_test::ProcessResult export_with(const QStringList& arguments,
                                     const vz_test::RunOptions& options = {}) {
    // The output folder is always supplied here, so the tests about a missing --output-directory
    // have to call run_binary directly.
    QStringList all{"--run-export", "--output-directory", at("out")};
    all += arguments;
    return vz_test::run_binary(all, options);
  }

  QTemporaryDir temp_;
  fs::path root_;
};

// Well-formed command lines with unusable values or inputs end with status 1. The option rows also
// name a missing input, so seeing the option's message proves that options are checked before
// inputs. Rows with two bad options pin the order between checks: with a shot threshold of 1.5 and
// a review threshold of 2, the shot threshold is the one reported.
TEST_F(ExportCommandTest, FailuresEndWithStatusOneAndTheMessageLast) {
  // Built from the same root as at(), because the expected message must repeat the path exactly as
  // it was passed on the command line.
  const std::string missing = (root_ / "missing.mov").string();
  const std::string unsupported = "Unsupported input path: " + missing;
  const struct {
    QStringList arguments;
    std::string last_line;
  } cases[] = {
      // Option checks come first, in their order, before any input is looked at.
      {{at("missing.mov"), "--output-filename", "out/timer.txt"},
       "--output-filename must be a file name, not a path."},
      {{at("missing.mov"), "--shot-classifier-threshold", "1.5", "--timer-review-threshold", "2"},
       "--shot-classifier-threshold must be between zero and one."},
      {{at("missing.mov"), "--timer-classifier-threshold=-0.1"},
       "--timer-classifier-threshold must be between zero and one."},
      {{at("missing.mov"), "--timer-review-threshold", "1.0001", "--retrigger-ms", "0"},
       "--timer-review-threshold must be between zero and one."},
      {{at("missing.mov"), "--retrigger-ms", "0"},
       "Analysis and retrigger windows must be greater than zero."},
      {{at("missing.mov"), "--analysis-window-ms", "-1"},
       "Analysis and retrigger windows must be greater than zero."},
      // Accepted edge values reach the input check.
      {{at("missing.mov"), "--output-filename", "timer.txt", "--shot-classifier-threshold", "0",
        "--timer-classifier-threshold", "1", "--timer-review-threshold", "1"},
       unsupported},
      {{at("run.mp4"), at("missing.mov")}, unsupported},
      {{at("notes.txt")}, "Unsupported input path: " + (root_ / "notes.txt").string()},
      {{at("empty")}, "No supported video files were found in the provided inputs."},
      {{at("empty"), "--recursive"}, "No supported video files were found in the provided inputs."},
  };
  // The table holds only the path, so writing the file here is early enough. It has to exist
  // before the loop, so that its row covers a file that is present and still refused, unlike
  // missing.mov.
  std::ofstream(root_ / "notes.txt") << "not a video";
  for (const auto& c : cases) {
    const vz_test::ProcessResult result = export_with(c.arguments);
    // Several rows share one loop, so the expected message is printed on failure to show which
    // kind of row broke.
    EXPECT_EQ(result.exit_code, 1) << c.last_line;
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.last_error_line(), c.last_line);
    EXPECT_EQ(result.standard_output, "");
  }
  // One check after the loop covers all rows, since they share the same output folder: none of
  // these failures may leave it behind.
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

// Command lines the parser itself rejects end with status 2, as opposed to status 1 for values
// that parse but are refused later. The rows spell out the full argument list because the first
// two leave out a required part.
TEST_F(ExportCommandTest, SyntaxErrorsEndWithStatusTwoAndTheUsage) {
  const struct {
    QStringList arguments;
    std::string last_line;
  } cases[] = {
      {{"--run-export", at("run.mp4")},
       "vuzudera-zodezo --run-export: error: the following arguments are required: "
       "--output-directory"},
      {{"--run-export", "--output-directory", at("out")},
       "vuzudera-zodezo --run-export: error: the following arguments are required: inputs"},
      {{"--run-export", "--output-directory", at("out"), at("run.mp4"), "--threshold-dbfs", "x"},
       "vuzudera-zodezo --run-export: error: argument --threshold-dbfs: invalid number value: 'x'"},
      // Not-a-number and infinite values are not numbers either; "-inf" is a value, not an option.
      {{"--run-export", "--output-directory", at("out"), at("run.mp4"), "--timer-review-threshold",
        "nan"},
       "vuzudera-zodezo --run-export: error: argument --timer-review-threshold: invalid number "
       "value: 'nan'"},
      {{"--run-export", "--output-directory", at("out"), at("run.mp4"), "--threshold-dbfs", "-inf"},
       "vuzudera-zodezo --run-export: error: argument --threshold-dbfs: invalid number value: "
       "'-inf'"},
      {{"--run-export", "--output-directory", at("out"), at("run.mp4"), "--buzzer-search-seconds",
        "NaN"},
       "vuzudera-zodezo --run-export: error: argument --buzzer-search-seconds: invalid number "
       "value: 'NaN'"},
      {{"--run-export", "--output-directory", at("out"), at("run.mp4"), "--shot-c=0.5"},
       "vuzudera-zodezo --run-export: error: ambiguous option: --shot-c could match "
       "--shot-candidate-threshold-dbfs, --shot-classifier-threshold"},
      {{"--run-export", "--output-directory", at("out"), at("run.mp4"), "--frobnicate"},
       "vuzudera-zodezo --run-export: error: unrecognized arguments: --frobnicate"},
  };
  for (const auto& c : cases) {
    const vz_test::ProcessResult result = vz_test::run_binary(c.arguments);
    EXPECT_EQ(result.exit_code, 2) << c.last_line;
    EXPECT_EQ(result.last_error_line(), c.last_line);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    // Together with the previous check it fixes the order: usage first, error last.
    EXPECT_EQ(result.standard_error.rfind("usage: vuzudera-zodezo --run-export ", 0), 0u);
    EXPECT_EQ(result.standard_output, "");
  }
}

// One more letter than the ambiguous "--shot-c" of the syntax test leaves a single match. Status 1
// instead of 2 shows that the parser accepted the shortened options, and the threshold message
// shows that the value reached the right one.
TEST_F(ExportCommandTest, UnambiguousPrefixesAreAccepted) {
  // "--shot-cl" can only be --shot-classifier-threshold: its check runs and fails on 1.5.
  const vz_test::ProcessResult result =
      vz_test::run_binary({"--run-export", at("missing.mov"), "--output-dir", at("out"),
                           "--shot-cl=1.5", "--no-out", "--rec"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.last_error_line(), "--shot-classifier-threshold must be between zero and one.");
}

TEST_F(ExportCommandTest, HelpGoesToStandardOutput) {
  for (const char* option : {"-h", "--help"}) {
    // Help wins over the missing required arguments.
    const vz_test::ProcessResult help = vz_test::run_binary({"--run-export", "--rec", option});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.standard_error, "");
    // The search is for exact text, so a line break inserted inside one of these phrases by a
    // change in help wrapping would fail the test.
    for (const char* text :
         {"usage: vuzudera-zodezo --run-export", "inputs [inputs ...]",
          "Detect timer buzzers and shots in videos and export Vuzudera timer data.",
          "Video files or folders to analyze.", "Folder for the combined timer-data file.",
          "Name of the optional combined timer-data file.",
          "Return results through --result-json without writing timer data to disk.",
          "Optional private result manifest used by desktop clients.",
          "Include supported videos in subfolders.",
          "Use only peak thresholds for shot detection.",
          "Use only the tone and shot-sequence timer detectors.",
          "Do not surface annotator-trained timer candidates for review.",
          "Minimum confidence for review-only timer candidates.", "--buzzer-search-seconds"}) {
      EXPECT_NE(help.standard_output.find(text), std::string::npos) << text;
    }
  }
}

// A zero-byte file passes collection and fails only when it is probed, so the failure is reported
// per video: the reason appears on a line of its own and the summary count comes last.
TEST_F(ExportCommandTest, AnEmptyVideoIsNamedInTheFailure) {
  const vz_test::ProcessResult result = export_with({at("run.mp4"), "--disable-shot-classifier"});
  EXPECT_EQ(result.exit_code, 1);
  // std::find compares whole lines, so the reason must stand alone, without a prefix or trailing
  // text.
  const std::vector<std::string> lines = result.error_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "run.mp4 is empty (0 bytes): its copy from the camera or card did not "
                      "finish. Copy it again."),
            lines.end())
      << result.standard_error;
  EXPECT_EQ(result.last_error_line(), "1 of 1 video could not be analyzed.");
}

// End to end on a small generated run: a beep, then three clicks.
class ExportRunTest : public ::testing::Test {
 protected:
  // gtest runs this once before the first test of the suite, so the video is generated a single
  // time and shared. Tests must not change it; the one that needs a damaged file works on a copy.
  static void SetUpTestSuite() {
    media_ = new QTemporaryDir();
    video_ = fs::path(media_->path().toStdString()) / "run 1.mp4";
    vz_test::make_lavfi_video(QString::fromStdString(video_.string()), 4.0,
                              vz_test::beep_and_three_shots_expression());
  }
  // Deleting the object also removes the folder with the shared video, so this must wait until the
  // last test of the suite is done.
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  // If generating the shared video failed, each test stops here instead of reporting confusing
  // export errors. The output folder is only named, which leaves the program to create it.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(video_));
    out_ = fs::path(temp_.path().toStdString()) / "out";
  }

  vz_test::ProcessResult run(QStringList arguments) {
    // Prepending builds the front of the command backwards: the folder first, then its option,
    // then --run-export. Passing {video} gives --run-export --output-directory <out> <video>
    // --disable-shot-classifier.
    arguments.prepend(QString::fromStdString(out_.string()));
    arguments.prepend("--output-directory");
    arguments.prepend("--run-export");
    arguments << "--disable-shot-classifier";
    return vz_test::run_binary(arguments);
  }
  static QString video() { return QString::fromStdString(video_.string()); }
  // The "manifest" folder is not created by the fixture, so reading the file back also shows that
  // the program makes missing parent folders.
  QString manifest_path() const { return temp_.path() + "/manifest/result.json"; }

  // A pointer, so that the folder's lifetime ends in TearDownTestSuite and not at static
  // destruction when the process exits.
  static inline QTemporaryDir* media_ = nullptr;
  static inline fs::path video_;
  QTemporaryDir temp_;
  fs::path out_;
};

TEST_F(ExportRunTest, WritesTheTimerDataFileAndTheManifest) {
  const vz_test::ProcessResult result =
      run({video(), "--result-json", manifest_path(), video()});  // the repeat is analysed once
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.standard_output, "");
  const fs::path combined = out_ / "vuzudera-timer-data.txt";
  EXPECT_EQ(result.last_error_line(), "Wrote " + combined.string() + ".");
  // The escaped bytes are the UTF-8 form of the ellipsis character. The progress line names the
  // video without its extension.
  EXPECT_NE(result.standard_error.find("Analyzing run 1\xe2\x80\xa6\n"), std::string::npos)
      << result.standard_error;

  const foundation::json_text::Json manifest = foundation::json_text::parse(read_file(manifest_path().toStdString()));
  const std::string text = read_file(combined);
  EXPECT_EQ(manifest["combined"], combined.string());
  // The file is the manifest's text plus one final newline, but empty text must give an empty file
  // and not a lone newline: "a" becomes "a\n", "" stays "".
  EXPECT_EQ(text, manifest["combined_timer_data"].get<std::string>().empty()
                      ? ""
                      : manifest["combined_timer_data"].get<std::string>() + "\n");
  // Fatal, because the lines below index the first entry. The size of 1 is what proves that the
  // repeated input was merged.
  ASSERT_EQ(manifest["videos"].size(), 1u);
  EXPECT_EQ(manifest["videos"][0]["source"], video_.string());
  EXPECT_EQ(manifest["videos"][0]["output"], combined.string());
}

TEST_F(ExportRunTest, NoOutputFileLeavesTheResultsInTheManifestOnly) {
  const vz_test::ProcessResult result =
      run({video(), "--no-output-file", "--result-json", manifest_path()});
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(result.last_error_line(), "Prepared timer data without writing an output file.");
  EXPECT_FALSE(fs::exists(out_ / "vuzudera-timer-data.txt"));
  const foundation::json_text::Json manifest = foundation::json_text::parse(read_file(manifest_path().toStdString()));
  // The keys that otherwise hold the output path are null here, while the video still has its
  // entry.
  EXPECT_TRUE(manifest["combined"].is_null());
  EXPECT_TRUE(manifest["videos"][0]["output"].is_null());
}

TEST_F(ExportRunTest, AnEmptyOutputFileNameFailsOnlyWhenTheFileIsWritten) {
  // Found before the video is analysed: the combined path is the output folder itself.
  fs::create_directories(out_);
  const vz_test::ProcessResult failed = run({video(), "--output-filename="});
  EXPECT_EQ(failed.exit_code, 1);
  // Appending an empty name to a path adds a trailing separator, so the message shows the folder
  // as ".../out/".
  EXPECT_EQ(failed.last_error_line(),
            "The timer-data file cannot be written: " + (out_ / "").string() +
                " is a folder, not a file. Choose another output "
                "folder or file name.")
      << failed.standard_error;
  // No progress line means the name was refused before any time went into analysis.
  EXPECT_EQ(failed.standard_error.find("Analyzing"), std::string::npos);

  // The same empty name is harmless when no file is written, although the output folder still
  // exists from the first half.
  const vz_test::ProcessResult skipped = run({video(), "--output-filename=", "--no-output-file"});
  EXPECT_EQ(skipped.exit_code, 0) << skipped.standard_error;
}

TEST_F(ExportRunTest, AnalysesWithoutTheFfmpegPrograms) {
  // The media work (probe, soundtrack, beep measurements, hit frames) runs in the program itself;
  // ffmpeg and ffprobe are needed for rendering only.
  QTemporaryDir empty;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Replaces PATH in a copy of the environment that only the child process receives. The folder is
  // empty, so no program can be found through it, while the other variables stay as they were.
  environment.insert("PATH", empty.path());
  vz_test::RunOptions options;
  options.environment = environment;
  // Spelled out because run() has no parameter for run options.
  const vz_test::ProcessResult result = vz_test::run_binary(
      {"--run-export", video(), "--output-directory", QString::fromStdString(out_.string()),
       "--result-json", manifest_path(), "--disable-shot-classifier"},
      options);
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  // The three clicks of the generated soundtrack are counted as shots and the beep is not.
  EXPECT_NE(result.standard_error.find("Finding the hits of 3 shot(s) in run 1..."), std::string::npos)
      << result.standard_error;
  const foundation::json_text::Json manifest =
      foundation::json_text::parse(read_file(manifest_path().toStdString()));
  EXPECT_NE(manifest["videos"][0]["timer_data"].get<std::string>().find("(3) run 1.mp4"),
            std::string::npos)
      << manifest["videos"][0]["timer_data"];
}

TEST_F(ExportRunTest, ATruncatedVideoFailsWithWhatIsWrongAndWhatToDo) {
  // The index at the front, the second half of the file cut off: nothing in the file itself
  // says it is short.
  const fs::path cut = fs::path(temp_.path().toStdString()) / "cut run.mp4";
  // Copies the streams without re-encoding into a new file, leaving the shared video intact.
  // Moving the index to the front matters: at the end, it would be lost in the cut and the file
  // would fail for a different reason.
  vz_test::run_ffmpeg({"-i", video_.string(), "-c", "copy", "-movflags", "+faststart", cut.string()});
  fs::resize_file(cut, fs::file_size(cut) / 2);
  const vz_test::ProcessResult result = run({QString::fromStdString(cut.string())});
  EXPECT_EQ(result.exit_code, 1);
  const std::vector<std::string> lines = result.error_lines();
  // Matched by its beginning and, below, by its end, because the time in the middle depends on
  // where the cut falls.
  const auto reason = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("cut run.mp4 is incomplete: its sound ends after");
  });
  // Must be fatal: the next check dereferences the iterator, which is not allowed for end().
  ASSERT_NE(reason, lines.end()) << result.standard_error;
  EXPECT_TRUE(reason->ends_with("copy it from the camera again.")) << *reason;
  EXPECT_FALSE(fs::exists(out_ / "vuzudera-timer-data.txt"));
}

// Calls the parser and the settings builder directly, without starting the program. "x" and "o"
// merely satisfy the required input and output folder.
TEST(ExportSettingsTest, OptionsBecomeTheFixedPipelineSettings) {
  const ArgumentParser parser = build_parser();
  const AnalysisSettings plain = build_analysis_settings(
      parser.parse({"x", "--output-directory", "o", "--threshold-dbfs", "-30",
                    "--buzzer-search-seconds", "12.5"}));
  // Exact comparison is fine, since -30 and 12.5 have exact double values. The separate "-30"
  // argument also shows that a negative number is taken as a value and not as an option.
  EXPECT_EQ(plain.threshold_dbfs, -30.0);
  EXPECT_EQ(plain.buzzer_search_seconds, 12.5);
  EXPECT_TRUE(plain.adaptive_shot_candidates && plain.enhanced_sensitivity &&
              plain.collect_correction_evidence && plain.collect_audio_waveform &&
              plain.auto_position_hits && plain.shot_classifier && plain.timer_classifier);
  EXPECT_FALSE(plain.reload_classifier);
  EXPECT_TRUE(plain.shot_recovery_model_path && plain.shot_prominence_model_path &&
              plain.timer_review_model_path);

  const AnalysisSettings disabled = build_analysis_settings(
      parser.parse({"x", "--output-directory", "o", "--disable-shot-classifier",
                    "--disable-timer-classifier", "--disable-timer-review-model"}));
  // The negated "or" requires all three to be off.
  EXPECT_FALSE(disabled.shot_classifier || disabled.timer_classifier ||
               disabled.timer_review_model_path);
  // Turning off the shot classifier does not clear the recovery model path; the two are set
  // independently.
  EXPECT_TRUE(disabled.shot_recovery_model_path);
}

}  // namespace
}  // namespace vezureda_dederoza::timer_exporter
