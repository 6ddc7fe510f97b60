// Bad media, names and outputs through the real export command, as a careful user (and a
// hostile neighbour) would try them: each row checks the exit status and the last line, that
// each failed video is named with its reason while the others' results are written, that no file
// is changed or left half-written when the run ends before writing, and that no child process is
// left running.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "foundation/json_text.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/processes.hpp"
#include "support/test_media.hpp"

namespace vezureda_dederoza {
namespace {
namespace fs = std::filesystem;
using foundation::json_text::Json;
using vz_test::read_file;

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Names in a folder, hidden ones included (a left-over temporary file shows here).
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class BadInputsTest : public ::testing::Test {
 protected:
  // The media, made once: a good run, the start beep at the very first sample (clips trimmed to
  // the beep), silence, an empty file, text named .mp4, a video without sound, sound without
  // video, a download cut off halfway, and a name with a line break.
  static void SetUpTestSuite() {
    media_ = new QTemporaryDir();
    const fs::path root(media_->path().toStdString());
    const QString good = QString::fromStdString((root / "good.mp4").string());
    ASSERT_TRUE(vz_test::make_lavfi_video(good, 4.0, vz_test::beep_and_three_shots_expression()));
    fs::copy_file(root / "good.mp4", root / "good 2.mp4");
    fs::copy_file(root / "good.mp4", root / "line\nbreak.mp4");
    ASSERT_TRUE(vz_test::make_lavfi_video(QString::fromStdString((root / "short.mp4").string()),
                                          0.2, "0.5*sin(2*PI*3000*t)"));
    ASSERT_TRUE(vz_test::make_lavfi_video(QString::fromStdString((root / "silent.mp4").string()),
                                          2.0, "0"));
    write(root / "empty.mp4", "");
    write(root / "text.mp4", "These are not the videos you are looking for.\n");
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=5:duration=2", "-c:v",
                         "mpeg4", (root / "no sound.mp4").string()});
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=3000:duration=2", "-c:a", "aac",
                         (root / "sound only.mp4").string()});
    const std::string whole = read_file(root / "good.mp4");
    write(root / "cut off.mp4", whole.substr(0, whole.size() / 2));
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    out_ = fs::path(temp_.path().toStdString()) / "out";
    fs::create_directories(out_);
  }
  void TearDown() override {
    // Every ffmpeg and ffprobe the command started has ended with it.
    EXPECT_TRUE(vz_test::processes_naming(media_->path().toStdString()).empty());
  }

  static fs::path media(const char* name) { return fs::path(media_->path().toStdString()) / name; }
  static QString at(const char* name) { return QString::fromStdString(media(name).string()); }
  fs::path manifest_path() const { return out_ / "result.json"; }

  // The plain peak detector: the test builds have no trained models.
  vz_test::ProcessResult run(QStringList arguments) const {
    arguments.prepend(QString::fromStdString(out_.string()));
    arguments.prepend("--output-directory");
    arguments.prepend("--run-export");
    arguments << "--disable-shot-classifier";
    return vz_test::run_binary(arguments);
  }

  static inline QTemporaryDir* media_ = nullptr;
  QTemporaryDir temp_;
  fs::path out_;
};

TEST_F(BadInputsTest, EachBadVideoFailsAloneWithItsReason) {
  const struct {
    QStringList videos;
    int exit_code;
    std::string last_line;
    // Per video in order: empty when it was analysed, else what its failure says.
    std::vector<std::string> failures;
    std::string timer_data;  // the combined file; "(none)": the earlier one must stay
  } cases[] = {
      // A batch of three with one broken file: the two others are written.
      {{at("good.mp4"), at("empty.mp4"), at("good 2.mp4")},
       1,
       "1 of 3 videos could not be analyzed.",
       {"", "empty.mp4 is empty (0 bytes)", ""},
       "S1: 1.00 0.50 0.60 (3) good.mp4\nS2: 1.00 0.50 0.60 (3) good 2.mp4\n"},
      // A beep in the first milliseconds no longer ends the analysis.
      {{at("short.mp4")}, 0, "", {""}, ""},
      {{at("silent.mp4")}, 0, "", {""}, ""},
      {{at("line\nbreak.mp4")}, 0, "", {""}, "S1: 1.00 0.50 0.60 (3) line break.mp4\n"},
      {{at("no sound.mp4"), at("text.mp4"), at("cut off.mp4"), at("sound only.mp4")},
       1,
       "4 of 4 videos could not be analyzed.",
       {"no sound.mp4 has no sound track", "text.mp4 could not be read as a video",
        "cut off.mp4 could not be read as a video",
        "sound only.mp4 holds no video picture, only sound"},
       "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.videos.join(", ").toStdString());
    // An earlier file that only a complete run may replace.
    write(out_ / "vuzudera-timer-data.txt", "earlier\n");
    QStringList arguments = c.videos;
    arguments << "--result-json" << QString::fromStdString(manifest_path().string());
    const vz_test::ProcessResult result = run(arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.standard_error;
    EXPECT_FALSE(result.crashed);
    if (c.exit_code == 0) {
      EXPECT_EQ(result.last_error_line(),
                "Wrote " + (out_ / "vuzudera-timer-data.txt").string() + ".");
    } else {
      EXPECT_EQ(result.last_error_line(), c.last_line);
    }
    const Json manifest = foundation::json_text::parse(read_file(manifest_path()));
    ASSERT_EQ(manifest["videos"].size(), c.failures.size());
    for (std::size_t i = 0; i < c.failures.size(); ++i) {
      const Json& video = manifest["videos"][i];
      if (c.failures[i].empty()) {
        EXPECT_FALSE(video.contains("failed")) << i;
        continue;
      }
      EXPECT_EQ(video["failed"], true) << i;
      const std::string reason = video["failure"].get<std::string>();
      EXPECT_EQ(reason.rfind(c.failures[i], 0), 0u) << reason;
      EXPECT_EQ(reason.back(), '.');
      // Each failure is also a status line of its own.
      EXPECT_NE(result.standard_error.find(reason + "\n"), std::string::npos) << reason;
    }
    const std::string timer_data = read_file(out_ / "vuzudera-timer-data.txt");
    EXPECT_EQ(timer_data, c.timer_data == "(none)" ? "earlier\n" : c.timer_data);
    EXPECT_EQ(entries(out_), (std::vector<std::string>{"result.json", "vuzudera-timer-data.txt"}));
  }
}

TEST_F(BadInputsTest, SilenceAndNamesWithLineBreaksReportOneLineEach) {
  const vz_test::ProcessResult silent = run({at("silent.mp4"), "--no-output-file"});
  EXPECT_EQ(silent.exit_code, 0);
  const std::vector<std::string> lines = silent.error_lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "Detected 0 shot(s) and 0 timer string(s) in silent."),
      lines.end())
      << silent.standard_error;

  const vz_test::ProcessResult named = run({at("line\nbreak.mp4"), "--no-output-file"});
  EXPECT_EQ(named.exit_code, 0);
  const std::vector<std::string> named_lines = named.error_lines();
  EXPECT_NE(std::find(named_lines.begin(), named_lines.end(), "Analyzing line break\u2026"),
            named_lines.end())
      << named.standard_error;
}

TEST_F(BadInputsTest, UnusableOutputsAreFoundBeforeAnyVideoIsAnalyzed) {
  fs::create_directories(out_ / "a folder");
  fs::create_directories(out_ / "result.json");
  const std::string source_before = read_file(media("good.mp4"));
  const struct {
    QStringList arguments;
    std::string last_line_start;
  } cases[] = {
      {{"--output-filename", "a folder"},
       "The timer-data file cannot be written: " + (out_ / "a folder").string() + " is a folder"},
      {{"--output-filename="}, "The timer-data file cannot be written: "},
      {{"--output-directory", "/proc/vuzudera"},
       "The timer-data file cannot be written: Cannot write in /proc"},
      {{"--output-directory", QString::fromStdString(media("good.mp4").string()) + "/sub"},
       "The timer-data file cannot be written: Cannot create the folder"},
      {{"--output-directory", media_->path(), "--output-filename", "good.mp4"},
       "The timer-data file " + media("good.mp4").string() + " is one of the videos to analyze"},
      {{"--no-output-file", "--result-json",
        QString::fromStdString((out_ / "result.json").string())},
       "The result manifest cannot be written: " + (out_ / "result.json").string() +
           " is a folder"},
      {{"--result-json", QString::fromStdString((out_ / "vuzudera-timer-data.txt").string())},
       "--result-json must name another file than the timer data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_line_start);
    QStringList arguments{at("good.mp4")};
    arguments += c.arguments;  // a later --output-directory wins over the fixture's
    const vz_test::ProcessResult result = run(arguments);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.last_error_line().rfind(c.last_line_start, 0), 0u) << result.last_error_line();
    EXPECT_EQ(result.standard_error.find("Analyzing"), std::string::npos) << "analysed first";
    EXPECT_EQ(entries(out_), (std::vector<std::string>{"a folder", "result.json"}));
  }
  EXPECT_EQ(read_file(media("good.mp4")), source_before);
}

TEST_F(BadInputsTest, APlantedLinkAtTheOutputPathLeavesItsTargetAlone) {
  // Another user's link, where this user's timer data and manifest will go, to a file this user
  // can write.
  const fs::path precious = fs::path(temp_.path().toStdString()) / "precious.txt";
  write(precious, "the user's own file\n");
  fs::create_symlink(precious, out_ / "vuzudera-timer-data.txt");
  fs::create_symlink(precious, out_ / "result.json");
  const vz_test::ProcessResult result =
      run({at("good.mp4"), "--result-json", QString::fromStdString(manifest_path().string())});
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  EXPECT_EQ(read_file(precious), "the user's own file\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_ / "vuzudera-timer-data.txt")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_ / "result.json")));
  EXPECT_EQ(read_file(out_ / "vuzudera-timer-data.txt"), "S1: 1.00 0.50 0.60 (3) good.mp4\n");
}

}  // namespace
}  // namespace vezureda_dederoza
