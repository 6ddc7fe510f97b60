// Sources that cannot be analysed: the probe's verdict on real files made at test time, and the
// window marking such a row "Not usable" and leaving it out of Analyze.

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "reradade_rador_uva/ui/analysis_list.hpp"
#include "reradade_rador_uva/ui/analysis_panel.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/source_check.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/test_media.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using video_tools_app::PATH_DETAIL_ROLE;
using video_tools_app::PATH_WARNING_ROLE;

// The files a shooter may drop by mistake, and one real video, made once for the suite.
class SourceFiles : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the encoding is paid for once; the tests
  // share the folder and treat its files as read-only.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    ASSERT_TRUE(dir_->isValid());
    // The unnamed QFile is destroyed at the end of the statement, which closes it and leaves a
    // file of zero bytes.
    QFile(file("empty.mp4")).open(QIODevice::WriteOnly);
    QFile notes(file("notes.mp4"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Stage 3: 18 rounds, start hands on the barricade.\n");
    // Closing flushes the text to disk; the name ends in .mp4, so a verdict on it has to come from
    // the content.
    notes.close();
    ASSERT_TRUE(vz_test::make_lavfi_video(file("run.mp4"), 1.0,
                                          vz_test::beep_and_three_shots_expression()));
    // The one input is a sine tone, so the file gets an audio stream and no video stream.
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=880:d=1", "-c:a", "aac",
                         file("sound-only.mp4").toStdString()});
    // The reverse case: a picture without an audio stream. One second at 5 frames a second makes
    // five tiny frames, which keeps the encoding short.
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=5:d=1", "-c:v", "libx264",
                         "-preset", "ultrafast", file("silent.mp4").toStdString()});
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the folder and the videos in it from disk.
    delete dir_;
    dir_ = nullptr;
  }
  // Builds a path and creates nothing, which is why "gone.mp4" can stand for a file that no longer
  // exists. Needs dir_, so it cannot be called before SetUpTestSuite has set it.
  static QString file(const QString& name) { return dir_->filePath(name); }

  // Static because the suite's set-up and tear-down run without a fixture object.
  static inline QTemporaryDir* dir_ = nullptr;
};

TEST_F(SourceFiles, OnlyAVideoWithPictureAndSoundIsUsable) {
  const struct {
    const char* name;
    SourceVerdict verdict;
  } cases[] = {
      {"run.mp4", {}},
      {"empty.mp4", {false, "the file is empty"}},
      {"notes.mp4", {false, "this is not a video file FFmpeg can read"}},
      {"sound-only.mp4", {false, "the file has no video picture"}},
      {"silent.mp4", {false, "the video has no sound to find shots in"}},
      {"gone.mp4", {false, "the file no longer exists"}},
  };
  // An empty verdict in the table means usable, with no reason. EXPECT rather than ASSERT lets the
  // remaining files be checked after a mismatch, and the trace names the file that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check_source_video(file(c.name)), c.verdict);
  }
}

TEST_F(SourceFiles, CheckerProbesEachNewPathOnceAndForgetsRemovedOnes) {
  SourceChecker checker;
  // Atomic, so the count stays right even if the checker calls the function from another thread.
  std::atomic<int> calls = 0;
  checker.set_check_function([&calls](const QString& path) {
    ++calls;
    return path.endsWith("empty.mp4") ? SourceVerdict{false, "the file is empty"} : SourceVerdict{};
  });
  // Connected before the first check, or a signal sent early would be missing from the count.
  QSignalSpy checked(&checker, &SourceChecker::checked);
  checker.check({file("run.mp4"), file("empty.mp4")});
  // check() returns before the verdicts are in; qWaitFor runs the event loop until both have been
  // announced.
  EXPECT_TRUE(checker.checking());
  ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 2; }, 5000));
  EXPECT_FALSE(checker.checking());
  EXPECT_EQ(checker.verdict(file("empty.mp4")), (SourceVerdict{false, "the file is empty"}));
  // The path has an extra "/./" and still finds the verdict stored for run.mp4, so a file is known
  // by its resolved path, not by its spelling.
  EXPECT_EQ(checker.verdict(dir_->path() + "/./run.mp4"), SourceVerdict{});  // resolved

  // Both paths already have verdicts. The 50 ms give a wrongly started probe time to show up in
  // the count, which has to stay at 2.
  checker.check({file("run.mp4"), file("empty.mp4")});
  QTest::qWait(50);
  EXPECT_EQ(calls, 2);
  // The list given is the whole current set: a path left out of it loses its verdict at once.
  checker.check({file("run.mp4")});  // removed: forgotten, checked again when added again
  EXPECT_FALSE(checker.verdict(file("empty.mp4")).has_value());
  // run.mp4 stayed in the set, so just empty.mp4 is probed again: 2 + 1 = 3 signals and 3 calls.
  checker.check({file("run.mp4"), file("empty.mp4")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 3; }, 5000));
  EXPECT_EQ(calls, 3);
}

class SourceCheckWindowTest : public testing::WindowTest {};

TEST_F(SourceCheckWindowTest, AnUnusableFileIsMarkedAndLeftOutOfAnalyze) {
  const QString dir = path("videos");
  // FFmpeg does not create missing folders, so this one has to exist before the video is made.
  QDir().mkpath(dir);
  const QString good = dir + "/stage 1.mp4";
  ASSERT_TRUE(vz_test::make_lavfi_video(good, 1.0, vz_test::beep_and_three_shots_expression()));
  const QString empty = touch("videos/stage 2.mp4");
  TimerExtractorWindow& w = window();
  // Has to come before add_sources: the fixture installed a check that accepts any file, and with
  // it the empty file would pass.
  w.set_source_check(nullptr);  // the real probe

  // Only the empty file at first: nothing to analyse.
  w.add_sources({empty});
  video_tools_app::PathListWidget* list = w.sources_page()->source_list();
  // The row's final text depends on the verdict, so nothing is read from the list until the
  // checker is idle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.source_checker()->checking(); }, 10000));
  EXPECT_EQ(list->item(0)->data(PATH_DETAIL_ROLE).toString(), "Not usable: the file is empty");
  EXPECT_TRUE(list->item(0)->data(PATH_WARNING_ROLE).toBool());
  EXPECT_EQ(w.analysis_panel()->analysis_list()->item(0)->text(),
            "stage 2.mp4\nNot usable: the file is empty");
  EXPECT_EQ(w.status_label()->full_text(), "1 video selected · 1 not usable");
  EXPECT_FALSE(w.export_button()->isEnabled());
  // Prepared before the call, because a modal box holds start_analysis() until someone answers it.
  // The call is made directly since the button is disabled.
  auto box = video_tools_app::testing::answer_next_box("OK");
  w.start_analysis();
  ASSERT_TRUE(box->shown);
  EXPECT_EQ(box->text.toStdString(),
            "None of the listed files can be analyzed. Remove the files marked “Not usable” or "
            "add other videos.");
  EXPECT_FALSE(w.run_in_progress());

  // With a real video beside it, Analyze takes that one only; the empty one stays marked.
  w.add_sources({good});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.source_checker()->checking(); }, 10000));
  EXPECT_TRUE(w.export_button()->isEnabled());
  // Both files are still listed; the empty one is filtered out by its verdict, not removed from
  // the sources.
  EXPECT_EQ(w.usable_sources(), QStringList{good});
  EXPECT_TRUE(w.analysis_panel()->summary().startsWith("1 video ready.")) << w.analysis_panel()->summary().toStdString();
  // The child's arguments, kept before the stand-in's own loop consumes them.
  const QString script = path("keep-arguments.sh");
  QFile out(script);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The loop writes the arguments one a line; the quotes around $a keep "stage 1.mp4" on a single
  // line despite its space. The second loop then writes a result without videos to the path after
  // --result-json, so the run has a manifest to read.
  out.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\n"
                           "while [ $# -gt 0 ]; do\n"
                           "  if [ \"$1\" = --result-json ]; then echo '{\"videos\": []}' > \"$2\"; fi\n"
                           "  shift\ndone\n")
                .arg(path("arguments"))
                .toUtf8());
  // Closed before it is started: the text must be on disk, and Linux refuses to execute a file
  // that is still open for writing.
  out.close();
  // A newly created file has no execute permission, and without it the window could not start the
  // script.
  out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
  w.set_child_program(script);
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  QFile arguments(path("arguments"));
  ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
  // Splitting into lines makes contains() compare whole arguments, so a path that merely appears
  // inside a longer argument does not count.
  const QStringList given = QString::fromUtf8(arguments.readAll()).split('\n');
  EXPECT_TRUE(given.contains(good));
  EXPECT_FALSE(given.contains(empty));
  // The run must not replace the mark with a state of its own: the file had no part in it.
  EXPECT_EQ(w.analysis_panel()->analysis_list()->state_of(empty), "Not usable");
  EXPECT_EQ(list->item(0)->data(PATH_DETAIL_ROLE).toString(), "Not usable: the file is empty");
}

}  // namespace
}  // namespace reradade_rador_uva::ui
