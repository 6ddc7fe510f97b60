// The render command through the real executable: exit statuses, progress lines, the manifest
// written back, and what stays on disk when a job fails.

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/video_overlay.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/processes.hpp"
#include "support/test_media.hpp"

namespace reradade_rador_uva {
namespace {

namespace fs = std::filesystem;
namespace json_text = foundation::json_text;

using vz_test::read_file;

// Binary mode keeps the bytes exactly as given, which matters because tests later compare the
// manifest with this text byte for byte. The stream is a temporary, so it is flushed and closed at
// the end of the statement, before a child process opens the file.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Held as a std::string so that expected messages can be built with + from literals and paths.
const std::string kPrefix = RENDER_FAILURE_PREFIX;

// Runs the real executable on manifests built from small job objects. GoogleTest makes a new
// fixture object for each test, so temp_ and root_ are fresh every time, while the source clip is
// encoded once and only read by the tests.
class RenderCommandTest : public ::testing::Test {
 protected:
  // One 4-second 320x180 video with a soundtrack, shared by the tests of this suite.
  static void SetUpTestSuite() {
    media_ = new QTemporaryDir();
    ASSERT_TRUE(media_->isValid());
    // The beep and three shots in the soundtrack belong to the timing that job() describes;
    // changing the expression or the length means changing the numbers there and in the trim test.
    ASSERT_TRUE(vz_test::make_lavfi_video(media_->filePath("clip.mp4"), 4.0,
                                          vz_test::beep_and_three_shots_expression()));
  }
  static void TearDownTestSuite() {
    // Destroying the QTemporaryDir removes the folder with the clip, so this has to wait until the
    // last test of the suite has run.
    delete media_;
    media_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = fs::path(temp_.path().toStdString());
    // The child gets this folder as TMPDIR, so it must exist beforehand. The "out" folder is
    // deliberately not made here: the command has to create the parent of an output itself.
    fs::create_directories(root_ / "tmp");
  }

  static std::string source() { return media_->filePath("clip.mp4").toStdString(); }

  // A job with only the required keys: a string from the beep at 1.0 s with shots at 2.0, 2.5
  // and 3.1 s.
  Json job(const std::string& output_name) const {
    // The first number in timer_data counts from the string start and the others from the shot
    // before: 1.0 + 1.00 = 2.0, 2.0 + 0.50 = 2.5, 2.5 + 0.60 = 3.1. Tests change or erase single
    // keys of this valid job.
    return {{"source", source()},
            {"output", (root_ / "out" / output_name).string()},
            {"timer_data", "S1: 1.00 0.50 0.60 (3) clip.mp4"},
            {"string_starts", {1.0}}};
  }

  // Every call writes the same render.json, so a later manifest replaces the earlier one. That
  // works because render() returns a finished result before the next call.
  fs::path manifest_with(const std::string& text) const {
    const fs::path path = root_ / "render.json";
    write_file(path, text);
    return path;
  }

  // Runs the command with its own temporary folder, so that leftovers can be seen.
  vz_test::ProcessResult render(const QStringList& arguments) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", QString::fromStdString((root_ / "tmp").string()));
    environment.remove("QT_QPA_PLATFORM");  // the command chooses off-screen painting itself
    vz_test::RunOptions options;
    options.environment = environment;
    QStringList all{"--render-overlays"};
    all += arguments;
    return vz_test::run_binary(all, options);
  }
  // The usual case of exactly one manifest. Tests of the command line use the list overload above
  // to pass none, two or an option.
  vz_test::ProcessResult render(const fs::path& manifest) const {
    return render(QStringList{QString::fromStdString(manifest.string())});
  }

  // No overlay folder is left behind (Qt may keep its own runtime folder there).
  bool no_overlay_folder_left() const {
    // Looks only at the direct entries of the temporary folder. The iterator throws if that folder
    // is missing, so SetUp must have run.
    for (const auto& entry : fs::directory_iterator(root_ / "tmp")) {
      if (entry.path().filename().string().starts_with("vuzudera-")) return false;
    }
    return true;
  }

  // Static because SetUpTestSuite runs before any fixture object exists; a pointer, so that the
  // folder is created and removed at set times rather than at program start and exit.
  static QTemporaryDir* media_;
  QTemporaryDir temp_;
  fs::path root_;
};

QTemporaryDir* RenderCommandTest::media_ = nullptr;

TEST(RenderGuiApplicationTest, PaintsOffScreenInTheExistingGuiApplication) {
  // The platform is a parameter, so all three answers can be checked on whichever system runs the
  // tests.
  EXPECT_EQ(qt_platform_for_rendering(RenderPlatform::windows), "windows");
  EXPECT_EQ(qt_platform_for_rendering(RenderPlatform::other), "offscreen");
  EXPECT_EQ(qt_platform_for_rendering(RenderPlatform::macos), "offscreen");
  // The test program already runs a GUI application; the renderer uses it instead of a second.
  const GuiApplicationHandle handle = ensure_gui_application();
  EXPECT_EQ(handle.application, QCoreApplication::instance());
  // A null owned pointer means the handle only borrows the application, so letting the handle go
  // does not end the one the test program runs on.
  EXPECT_EQ(handle.owned, nullptr);
}

// Wrong usage gives status 2 with the usage text on standard error, a failed render gives 1, and a
// request for help gives 0 with its text on standard output.
TEST_F(RenderCommandTest, CommandLineSyntax) {
  const vz_test::ProcessResult none = render(QStringList{});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_NE(none.standard_error.find("usage: vuzudera-zodezo --render-overlays"),
            std::string::npos);

  // Neither file exists, yet the status is 2 and not the 1 of an unreadable manifest, so the
  // argument count is judged before anything is read.
  EXPECT_EQ(render(QStringList{"a.json", "b.json"}).exit_code, 2);

  const vz_test::ProcessResult help = render(QStringList{"-h"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.standard_output.find("Burn scrolling split data into videos."), std::string::npos);
  EXPECT_NE(help.standard_output.find("Private render-job manifest from the desktop app."),
            std::string::npos);
}

// Each variant below is the valid job with one thing wrong, so the message can only come from that
// one change.
TEST_F(RenderCommandTest, BadManifestsFailWithStatusOneAndLeaveTheFileAlone) {
  Json unknown_flip = job("a.mp4");
  unknown_flip["flip"] = "sideways";
  Json missing_source = job("a.mp4");
  missing_source.erase("source");
  Json unknown_size = job("a.mp4");
  unknown_size["video_size"] = "huge";
  Json unknown_frame = job("a.mp4");
  unknown_frame["video_frame"] = "square";
  Json unknown_position = job("a.mp4");
  unknown_position["split_position"] = "middle-center";
  Json late_shots = job("a.mp4");
  // With the string starting at 10.0 s the shots fall at 11.0, 11.5 and 12.1 s, all beyond the end
  // of the 4-second clip.
  late_shots["string_starts"] = {10.0};
  Json unknown_trim = job("a.mp4");
  unknown_trim["trim"] = {{"mode", "sideways"}};
  Json negative_margin = job("a.mp4");
  negative_margin["trim"] = {{"mode", "shots"}, {"before_seconds", -1.0}};
  Json trim_text = job("a.mp4");
  trim_text["trim"] = "whole";
  Json header_text = job("a.mp4");
  header_text["string_header"] = "yes";
  Json huge_start = job("a.mp4");
  // 1e308 is huge but still a finite double, so it gets through the JSON reader and the
  // finite-number check and must be caught by the comparison with the video's length. 1e400 in the
  // table below fits no double and fails in the reader already.
  huge_start["string_starts"] = {1e308};
  // Manifests that a JSON writer cannot produce, such as cut-off text, 1e400 or a bare NaN, are
  // spelled out by hand; the others are dumped from the variants above. The NaN case gets past the
  // reader and is refused later with a message of its own.
  const struct {
    std::string manifest;
    std::string message;
  } cases[] = {
      {R"({"jobs": []})", "The render job does not contain any videos."},
      {R"({"other": 1})", "The render job does not contain any videos."},
      {foundation::json_text::dump({{"jobs", {missing_source}}}),
       "Video 1 of the render job has no \"source\"."},
      {foundation::json_text::dump({{"jobs", {unknown_flip}}}),
       "Unsupported video flip mode: sideways."},
      {foundation::json_text::dump({{"jobs", {unknown_size}}}),
       "Unsupported video size mode: huge."},
      {foundation::json_text::dump({{"jobs", {unknown_frame}}}),
       "Unsupported video frame mode: square."},
      {foundation::json_text::dump({{"jobs", {unknown_position}}}),
       "Unsupported split position: middle-center."},
      {foundation::json_text::dump({{"jobs", {late_shots}}}),
       "The detected buzzer and shots are outside the source video."},
      {foundation::json_text::dump({{"jobs", {unknown_trim}}}), "Unsupported video trim: sideways."},
      {foundation::json_text::dump({{"jobs", {negative_margin}}}),
       "Video padding cannot be negative."},
      {foundation::json_text::dump({{"jobs", {trim_text}}}),
       "The render job's trim must be a JSON object."},
      {foundation::json_text::dump({{"jobs", {header_text}}}),
       "The render job's string_header must be true or false."},
      {R"({"jobs": [)",
       "The render job " + (root_ / "render.json").string() + " is not valid JSON."},
      // Nesting that once overflowed the reader's stack, numbers beyond any double and NaN.
      {"{\"jobs\": " + std::string(1000000, '[') + std::string(1000000, ']') + "}",
       "The render job " + (root_ / "render.json").string() + " is not valid JSON."},
      {R"({"jobs": [{"source": "a.mp4", "output": "b.mp4", "string_starts": [1e400]}]})",
       "The render job " + (root_ / "render.json").string() + " is not valid JSON."},
      {foundation::json_text::dump({{"jobs", {huge_start}}}),
       "The detected buzzer and shots are outside the source video."},
      {R"({"jobs": [{"source": ")" + source() + R"(", "output": ")" +
           (root_ / "out" / "a.mp4").string() +
           R"(", "timer_data": "S1: 1.00 (1) clip.mp4", "string_starts": [NaN]}]})",
       "Timer string start times must be finite numbers."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    const fs::path manifest = manifest_with(c.manifest);
    const vz_test::ProcessResult result = render(manifest);
    EXPECT_EQ(result.exit_code, 1);
    // The last line must match completely, prefix included, so no further text may follow the
    // failure message on standard error.
    EXPECT_EQ(result.last_error_line(), kPrefix + c.message);
    // A failed run must not reformat the manifest or add "generated" to it.
    EXPECT_EQ(read_file(manifest), c.manifest);
    EXPECT_FALSE(fs::exists(root_ / "out" / "a.mp4"));
    EXPECT_TRUE(no_overlay_folder_left());
    EXPECT_TRUE(vz_test::processes_naming(root_.string()).empty()) << "a child is left";
  }
  // An unknown mode is rejected before the job's progress line.
  const vz_test::ProcessResult flip =
      render(manifest_with(foundation::json_text::dump({{"jobs", {unknown_flip}}})));
  EXPECT_EQ(flip.standard_error.find("Generating"), std::string::npos);
  // A job without its timing is named on its progress line, then fails with the key's name.
  Json missing_timing = job("a.mp4");
  missing_timing.erase("timer_data");
  const vz_test::ProcessResult timing =
      render(manifest_with(foundation::json_text::dump({{"jobs", {missing_timing}}})));
  EXPECT_EQ(timing.exit_code, 1);
  EXPECT_NE(timing.standard_error.find("Generating 1/1 \u00B7 clip.mp4"), std::string::npos);
  EXPECT_EQ(timing.last_error_line(), kPrefix + "Video 1 of the render job has no \"timer_data\".");

  // A manifest that cannot be opened has its own message, distinct from the one for invalid JSON,
  // but the same status 1.
  const vz_test::ProcessResult missing = render(root_ / "missing.json");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.last_error_line(),
            kPrefix + "Could not read " + (root_ / "missing.json").string() + ".");
}

TEST_F(RenderCommandTest, RendersWithDefaultsAndWritesTheGeneratedListBack) {
  // The "note" key means nothing to the renderer and must survive the rewrite, accent included.
  // The input is dumped on one line, so the indented form expected below can only come from the
  // command writing the file again.
  const Json original = {{"jobs", {job("clip-splits.mp4")}}, {"note", "caf\u00e9"}};
  const fs::path manifest = manifest_with(foundation::json_text::dump(original, {.indent = -1}));
  const vz_test::ProcessResult result = render(manifest);
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;

  const std::vector<std::string> lines = result.error_lines();
  // Searched among all lines, because other progress may come before or after it. The job names
  // neither a frame nor a flip, so the line shows the defaults.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Generating 1/1 \u00B7 clip.mp4 \u00B7 original frame \u00B7 automatic "
                      "orientation"),
            lines.end());
  EXPECT_EQ(result.last_error_line(), "Generated 1 video.");
  // Progress and the closing summary go to standard error, leaving standard output empty on
  // success.
  EXPECT_TRUE(result.standard_output.empty());

  // The whole object comes back in the two-space form with "generated" added.
  Json expected = original;
  const std::string output = (root_ / "out" / "clip-splits.mp4").string();
  // The braces make a JSON array with one element, not a plain string: "generated" is a list even
  // for a single video.
  expected["generated"] = {output};
  EXPECT_EQ(read_file(manifest), foundation::json_text::dump(expected) + "\n");
  EXPECT_TRUE(no_overlay_folder_left());

  // The whole 4-second source is inside the padded excerpt; the picture keeps its size.
  const vz_test::ProcessResult probe = vz_test::run_program(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration",
                  "-of", "json", QString::fromStdString(output)});
  const Json info = foundation::json_text::parse(probe.standard_output);
  // ffprobe writes the duration as a JSON string, hence the conversion.
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 4.0, 0.05);
  EXPECT_EQ(info["streams"][0]["width"], 320);
  EXPECT_EQ(info["streams"][0]["height"], 180);
  // One picture stream and one sound stream: the soundtrack must come through the render.
  EXPECT_EQ(info["streams"].size(), 2u);

  // Rendering the same manifest again refuses to overwrite the finished video, before it starts.
  const auto size_before = fs::file_size(output);
  // The manifest now carries "generated" from the first run. That key does not stop the command;
  // the existing output file does.
  const vz_test::ProcessResult again = render(manifest);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.last_error_line(),
            kPrefix + output + " already exists; Video 1 of the render job would overwrite it.");
  EXPECT_EQ(again.standard_error.find("Generating"), std::string::npos);
  EXPECT_EQ(fs::file_size(output), size_before);
}

TEST_F(RenderCommandTest, TheJobsTrimSetsTheExcerpt) {
  // The run lasts from the beep at 1.0 s to the last shot at 3.1 s of the 4-second source.
  Json margins = job("margins.mp4");
  // The excerpt runs from 1.0 - 0.5 = 0.5 s to 3.1 + 0.25 = 3.35 s, which gives the 2.85 s
  // expected below. Both margins stay inside the clip, so nothing is cut at its ends.
  margins["trim"] = {{"mode", "shots"}, {"before_seconds", 0.5}, {"after_seconds", 0.25}};
  Json whole = job("whole.mp4");
  whole["trim"] = {{"mode", "whole"}};
  const fs::path manifest =
      manifest_with(foundation::json_text::dump({{"jobs", {margins, whole}}}));
  const vz_test::ProcessResult result = render(manifest);
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  for (const auto& [name, seconds] : {std::pair{"margins.mp4", 2.85}, std::pair{"whole.mp4", 4.0}}) {
    SCOPED_TRACE(name);
    const vz_test::ProcessResult probe = vz_test::run_program(
        "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "json",
                    QString::fromStdString((root_ / "out" / name).string())});
    const Json info = foundation::json_text::parse(probe.standard_output);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), seconds, 0.05);
  }
}

TEST_F(RenderCommandTest, AnOddSizedSourceRendersInItsOriginalFrame) {
  // 4:4:4 allows odd sides; the 4:2:0 output loses the last column and row.
  const fs::path odd = root_ / "odd.mp4";
  // The shared clip has even sides, so this test encodes its own. The pixel format must stay
  // yuv444p, since 4:2:0 cannot hold a 321x181 picture.
  ASSERT_EQ(vz_test::run_program("ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                            "testsrc2=size=321x181:rate=30:duration=4", "-f",
                                            "lavfi", "-i", "sine=frequency=3000:duration=4", "-c:v",
                                            "libx264", "-pix_fmt", "yuv444p", "-c:a", "aac",
                                            "-shortest", QString::fromStdString(odd.string())})
                .exit_code,
            0);
  Json odd_job = job("odd-splits.mp4");
  odd_job["source"] = odd.string();
  const vz_test::ProcessResult result =
      render(manifest_with(foundation::json_text::dump({{"jobs", {odd_job}}})));
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  const vz_test::ProcessResult probe = vz_test::run_program(
      "ffprobe",
      {"-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height", "-of",
       "csv=p=0", QString::fromStdString((root_ / "out" / "odd-splits.mp4").string())});
  // The csv form with p=0 prints the bare values on one line, so the whole output can be compared:
  // 321x181 becomes 320x180.
  EXPECT_EQ(probe.standard_output, "320,180\n");
}

TEST_F(RenderCommandTest, OutputsAreCheckedBeforeAnyVideoIsRendered) {
  // A folder already sits where the second job of the first case wants to write its video.
  fs::create_directories(root_ / "out" / "taken.mp4");
  // A plain file stands where a parent folder would be needed, so the folder cannot be created.
  write_file(root_ / "a-file", "x");
  Json into_file = job("x.mp4");
  into_file["output"] = (root_ / "a-file" / "x.mp4").string();
  Json source_as_output = job("y.mp4");
  // The source exists, so naming it as output is refused like any other existing file. This also
  // protects the clip that the other tests share.
  source_as_output["output"] = source();
  // In every case the fault shows only at the second job, after a valid first.mp4. If outputs were
  // checked one job at a time, the first video would be rendered before the error appeared.
  const struct {
    std::vector<Json> jobs;
    std::string message;
  } cases[] = {
      {{job("first.mp4"), job("taken.mp4")},
       (root_ / "out" / "taken.mp4").string() + " is a folder, not a file."},
      {{job("first.mp4"), into_file},
       "Cannot create the folder " + (root_ / "a-file").string() + ": " +
           (root_ / "a-file").string() + " is not a folder."},
      {{job("first.mp4"), source_as_output},
       source() + " already exists; Video 2 of the render job would overwrite it."},
      {{job("first.mp4"), job("first.mp4")},
       "Videos 1 and 2 of the render job would both be written to " +
           (root_ / "out" / "first.mp4").string() + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const vz_test::ProcessResult result =
        render(manifest_with(foundation::json_text::dump({{"jobs", c.jobs}})));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.last_error_line(), kPrefix + c.message);
    EXPECT_EQ(result.standard_error.find("Generating"), std::string::npos);
    // The cases share one folder, so a first.mp4 left by one would also make the following ones
    // fail with a different message.
    EXPECT_FALSE(fs::exists(root_ / "out" / "first.mp4"));
  }
}

TEST_F(RenderCommandTest, AFailingSecondJobKeepsTheFirstOutputAndTheManifest) {
  Json broken = job("second.mp4");
  // Unlike a bad output, a missing source is not noticed before rendering starts: the first job
  // completes and the error comes when the second is probed.
  broken["source"] = (root_ / "no-such-video.mp4").string();
  Json with_hits = job("first.mp4");
  // The nested braces build a list holding one hit object. Its time is that of the first shot, 2.0
  // s, and its place the middle of the picture, so the first job also covers hits together with
  // the vertical frame.
  with_hits["hits"] = {{{"timestamp", 2.0}, {"x", 0.5}, {"y", 0.5}}};
  with_hits["video_frame"] = "vertical";
  const std::string text = foundation::json_text::dump({{"jobs", {with_hits, broken, job("third.mp4")}}});
  const fs::path manifest = manifest_with(text);

  const vz_test::ProcessResult result = render(manifest);
  EXPECT_EQ(result.exit_code, 1);
  const std::string last = result.last_error_line();
  // rfind with position 0 tests only the start of the line. What follows is ffprobe's own wording,
  // which may differ between installations.
  EXPECT_EQ(last.rfind(kPrefix + "ffprobe exited with status 1 for no-such-video.mp4: ", 0), 0u)
      << last;
  EXPECT_NE(result.standard_error.find("Generating 2/3 \u00B7 no-such-video.mp4"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(root_ / "out" / "first.mp4"));
  // The failure ends the whole run; later jobs are not tried even though this one is valid.
  EXPECT_FALSE(fs::exists(root_ / "out" / "third.mp4"));
  // One video was finished, yet the manifest has no "generated" list: it is written only when
  // every job has succeeded, so a caller cannot learn of the kept first.mp4 from it.
  EXPECT_EQ(read_file(manifest), text);
  EXPECT_TRUE(no_overlay_folder_left());
}

}  // namespace
}  // namespace reradade_rador_uva
