// The export page: the render jobs it writes (names from two folders, hits off, mixed mirror
// corrections), reading back what the render child generated, the ways an export stops before
// anything is written, and one real render of a tiny generated video checked with ffprobe.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>

#include <cstdlib>

#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "support/frame_compare.hpp"
#include "support/process_runner.hpp"
#include "support/test_media.hpp"
#include "foundation/json_text.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using vz_test::mean_difference;
using vz_test::video_frame;

namespace json_text = foundation::json_text;
using video_tools_app::testing::answer_next_box;
using Json = ResultRecord;

// Other runs may have left such files in the shared temporary folder, so a test compares the list
// before and after instead of expecting it to be empty. entryList sorts by name, which makes the
// two lists comparable.
QStringList render_manifests_in_temp() {
  return QDir(QDir::tempPath())
      .entryList({QStringLiteral("vuzudera-render-*.json")}, QDir::Files);
}

// EXPECT is used because ASSERT cannot leave a function that returns a value. The file name in the
// message tells which of the files was missing.
Json read_json(const QString& file) {
  QFile in(file);
  EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
  return json_text::parse(in.readAll().toStdString());
}

// Rejects the next folder dialog as soon as it is open.
void cancel_next_folder_dialog(bool* shown) {
  // The dialog runs its own event loop inside the click that opens it, so the test's next line is
  // not reached until it closes. A timer still fires in that loop. It belongs to the application
  // and so outlives this function; `shown` must stay valid until the dialog has been seen.
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, shown] {
    // No modal widget, or one of another type, gives a null pointer here, and the timer tries
    // again 10 ms later.
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    // The timer is still emitting its signal here, so it is deleted later from the event loop and
    // not at once.
    poll->deleteLater();
    *shown = true;
    dialog->reject();
  });
  poll->start();
}

class ExportPageTest : public testing::WindowTest {
 protected:
  // Loads result records through a stand-in analysis and moves to the export stage with timers
  // and hits complete.
  // One video with one string of one shot.
  void load_one_shot_result(const QString& video) {
    load_results(QStringLiteral(R"({"source": "%1", "strings": 1, "shots": 1,
                                    "timer_data": "S1: 1.00 (1) a.mp4", "string_starts": [2.0]})")
                     .arg(video),
                 {video});
  }

  // `videos_json` is one or more JSON objects separated by commas, and `sources` must name the
  // same videos, because a record is expected for each of them.
  void load_results(const QString& videos_json, const QStringList& sources) {
    QFile out(path("analysis.json"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("{\"videos\": [%1]}").arg(videos_json).toUtf8());
    // Closed by hand, since the child reads the file while `out` is still in scope and would
    // otherwise miss text not yet written to disk.
    out.close();
    TimerExtractorWindow& w = window();
    w.add_sources(sources);
    stand_in(QStringLiteral("cp '%1' \"$manifest\"").arg(path("analysis.json")));
    QTest::mouseClick(w.export_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(w.results().size(), static_cast<std::size_t>(sources.size()));
    // The two stages are completed directly on the workflow instead of through their pages, in
    // their order, so that the export stage can be visited.
    w.workflow().complete_timer_confirmation();
    w.workflow().complete_review();
    ASSERT_TRUE(w.workflow().visit(WorkflowStep::EXPORT));
    // The workflow was changed behind the window's back, so the buttons have to be brought in line
    // before a test clicks one.
    w.refresh_workflow_ui();
  }

  // A render-child stand-in: keeps a copy of the manifest it was given as render-job.json, then
  // runs `body` with $manifest set.
  void render_stand_in(const QString& body) {
    // The script ends with 9 unless it is called with --render-overlays. It copies the manifest
    // before `body` runs, so the copy shows what the page wrote even if `body` changes the file or
    // the window deletes it.
    const QString script = path("render-stand-in.sh");
    QFile out(script);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The arg() with three values fills all places in one pass, so a percent sign inside `body` is
    // left alone.
    out.write(QStringLiteral("#!/bin/sh\n[ \"$1\" = --render-overlays ] || exit 9\nmanifest=$2\n"
                             "cp \"$manifest\" '%1'\necho \"$manifest\" > '%2'\n%3\n")
                  .arg(path("render-job.json"), path("render-manifest-path"), body)
                  .toUtf8());
    out.close();
    // The file is created without the right to execute it, and the window starts it as a program.
    out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
    window().set_child_program(script);
  }

  // A stand-in that reports the outputs of the jobs it was given as generated.
  void render_stand_in_generating_all() {
    // The Python line adds a "generated" list with the output path of each job and writes the
    // manifest back. No video is made: the page reports what this list says.
    render_stand_in(QStringLiteral(
        "python3 -c 'import json,sys; p=sys.argv[1]; m=json.load(open(p)); "
        "m[\"generated\"]=[j[\"output\"] for j in m[\"jobs\"]]; json.dump(m, open(p, \"w\"))' "
        "\"$manifest\""));
  }

  // When the run will end with a message box, its answer has to be arranged before this is called,
  // or the box stays open.
  void click_export() {
    QTest::mouseClick(window().generate_videos_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_idle());
  }

  // Gives the path of the manifest the window itself wrote, which is gone after the run; the
  // script noted it in a side file.
  QString given_manifest_path() {
    QFile in(path("render-manifest-path"));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return QString::fromUtf8(in.readAll()).trimmed();
  }

  Json jobs() { return read_json(path("render-job.json"))["jobs"]; }
};

// Two sources named alike, one with its own mirror correction from the hit page.
QString two_same_named_videos(const QString& a, const QString& b) {
  // The first video has two shots but only one hit, and the second has no hits at all. Loading
  // fills the gaps, so the records hold 2 + 1 = 3 hits, one of them reviewed. The second has no
  // "video_flip" and so follows the correction chosen on the page.
  return QStringLiteral(
             R"({"source": "%1", "strings": 1, "shots": 2, "timer_data": "S1: 1.00 0.50 (2) clip.mp4",
                 "string_starts": [2.0], "video_flip": "horizontal",
                 "hits": [{"timestamp": 3.0, "x": 0.25, "reviewed": true}]},
                {"source": "%2", "strings": 1, "shots": 1, "timer_data": "S1: 1.20 (1) clip.mp4",
                 "string_starts": [1.0]})")
      .arg(a, b);
}

TEST_F(ExportPageTest, SameNamesFromTwoFoldersMixedFlipsAndTheReportAfterwards) {
  const QString a = touch("day 1/clip.mp4");
  const QString b = touch("day 2/clip.mp4");
  ASSERT_NO_FATAL_FAILURE(load_results(two_same_named_videos(a, b), {a, b}));
  TimerExtractorWindow& w = window();
  ExportPage* page = w.export_page();
  const QString folder = path("exports");
  QDir().mkpath(folder);
  touch("exports/clip-splits-vertical-mirror-left-right.mp4");  // never overwritten
  page->folder_picker()->set_path(folder);
  select_item_data(page->video_format(), "vertical");
  select_item_data(page->video_size(), "high");
  select_item_data(page->split_position(), "lower-right");
  // 1/3 counts the reviewed hit of the first video against the hits of both videos.
  EXPECT_EQ(page->summary_label()->text().toStdString(),
            "2 videos\n1/3 hit markers reviewed\nVertical 9:16 (center crop) · High quality\n"
            "Split overlay: Lower right\nSave to: " + folder.toStdString());

  render_stand_in_generating_all();
  const auto box = answer_next_box(QStringLiteral("OK"));
  ASSERT_TRUE(w.generate_videos_button()->isEnabled());
  ASSERT_NO_FATAL_FAILURE(click_export());

  const QString manifest = given_manifest_path();
  // The manifest goes into the system's temporary folder and not beside the videos. Its name
  // carries 32 hexadecimal digits.
  EXPECT_EQ(QFileInfo(manifest).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^vuzudera-render-[0-9a-f]{32}\\.json$"))
                  .match(QFileInfo(manifest).fileName())
                  .hasMatch());
  EXPECT_FALSE(QFile::exists(manifest));  // read back and deleted
  const Json written = jobs();
  ASSERT_EQ(written.size(), 2u);
  const QDir out(folder);
  // The name is built from the source, "-splits", the format and the mirror correction. The file
  // touched above already has that name, so "-2" is added.
  EXPECT_EQ(written[0]["output"], out.filePath("clip-splits-vertical-mirror-left-right-2.mp4").toStdString());
  // This source is also called clip, but it has no mirror correction of its own, so its name
  // differs from the first and is still free.
  EXPECT_EQ(written[1]["output"], out.filePath("clip-splits-vertical.mp4").toStdString());
  EXPECT_EQ(written[0]["source"], a.toStdString());
  EXPECT_EQ(written[0]["flip"], "horizontal");
  EXPECT_EQ(written[1]["flip"], "auto");  // the page's default correction
  EXPECT_EQ(written[1]["timer_data"], "S1: 1.20 (1) clip.mp4");
  EXPECT_EQ(written[1]["string_starts"], Json::array({1.0}));
  // The manifest of the analysis had one hit for this video; the job carries the filled-up list
  // with one hit for each of the two shots.
  EXPECT_EQ(written[0]["hits"].size(), 2u);
  EXPECT_EQ(written[0]["hits"][0]["x"], 0.25);
  // Size, frame and split position are set on the page and so are the same in each job, unlike the
  // flip checked above.
  for (const Json& job : written) {
    EXPECT_EQ(job["video_size"], "high");
    EXPECT_EQ(job["video_frame"], "vertical");
    EXPECT_EQ(job["split_position"], "lower-right");
  }
  EXPECT_TRUE(w.log_view()->toPlainText().startsWith("Starting split and hit overlay video generation…"));

  // One job is mirrored and the other is "auto", so no single correction describes the run and the
  // text speaks of corrections per video.
  EXPECT_EQ(w.status_label()->text().toStdString(),
            "Generated 2 videos with scrolling splits and hit overlays · vertical 9:16 center crop "
            "· per-video orientation corrections");
  EXPECT_TRUE(w.workflow().generated);
  EXPECT_EQ(w.generate_videos_button()->text(), "Export Again");
  EXPECT_EQ(page->generated_videos().size(), 2);
  EXPECT_TRUE(page->reveal_button()->isEnabled());
  EXPECT_EQ(page->reveal_button()->text(), "Reveal videos");
  EXPECT_TRUE(page->success_label()->isVisible());
  EXPECT_EQ(page->success_label()->text().toStdString(),
            "✓ Generated 2 videos\nSaved to " + folder.toStdString());
  ASSERT_TRUE(box->shown);
  EXPECT_EQ(box->title, "Videos generated");
  EXPECT_EQ(box->text.toStdString(), "Finished generating 2 videos.\n\nSaved to:\n" +
                                         folder.toStdString() +
                                         "\n\nUse Reveal videos to show them in Finder.");
}

TEST_F(ExportPageTest, HitsOffGiveEmptyHitListsAndOneMirrorDescription) {
  const QString a = touch("a.mp4");
  ASSERT_NO_FATAL_FAILURE(load_one_shot_result(a));
  TimerExtractorWindow& w = window();
  // The box starts checked, so one click turns the hits off. The review is then completed and the
  // export stage visited again, so that the button below can be used.
  w.hits_page()->include_hits_box()->click();
  w.workflow().complete_review();
  w.workflow().visit(WorkflowStep::EXPORT);
  w.refresh_workflow_ui();
  // Turning hits off does not delete them: the record keeps its hit, while the job written below
  // gets an empty list.
  ASSERT_EQ(w.results()[0]["hits"].size(), 1u);
  EXPECT_EQ(w.export_page()->summary_label()->text().split('\n').value(1).toStdString(),
            "Hit markers disabled");
  w.export_page()->default_correction()->horizontal_button()->click();
  w.export_page()->folder_picker()->set_path(path("out"));

  render_stand_in_generating_all();
  const auto box = answer_next_box(QStringLiteral("OK"));
  ASSERT_NO_FATAL_FAILURE(click_export());
  EXPECT_EQ(jobs()[0]["hits"], Json::array());
  // The video has no correction of its own, so the page's default goes into its job.
  EXPECT_EQ(jobs()[0]["flip"], "horizontal");
  EXPECT_EQ(w.status_label()->text().toStdString(),
            "Generated 1 video with scrolling splits · original frame · mirror left/right");
  EXPECT_TRUE(box->shown);
}

TEST_F(ExportPageTest, ARunThatGeneratedNothingOrFailedMarksNothing) {
  const QString a = touch("a.mp4");
  ASSERT_NO_FATAL_FAILURE(load_one_shot_result(a));
  TimerExtractorWindow& w = window();
  w.export_page()->folder_picker()->set_path(path("out"));

  // Succeeds without a "generated" list.
  render_stand_in(QString());
  // The child ends with 0, but that alone is no proof of a video. Without a "generated" list the
  // page goes back to being ready, and no message box needs an answer.
  ASSERT_NO_FATAL_FAILURE(click_export());
  EXPECT_FALSE(w.workflow().generated);
  EXPECT_EQ(w.status_label()->text().toStdString(), "Timing and hits ready to export");
  EXPECT_FALSE(w.export_page()->reveal_button()->isEnabled());
  EXPECT_FALSE(w.export_page()->success_label()->isVisible());
  EXPECT_FALSE(QFile::exists(given_manifest_path()));

  // Fails: the manifest goes too, nothing is reported.
  render_stand_in(QStringLiteral("echo 'Could not generate split-overlay videos: no.' >&2\nexit 3"));
  ASSERT_NO_FATAL_FAILURE(click_export());
  // The status keeps only the reason after the colon of the child's error line.
  EXPECT_EQ(w.status_label()->text().toStdString(), "Video generation failed · no.");
  EXPECT_FALSE(QFile::exists(given_manifest_path()));
  EXPECT_FALSE(w.export_page()->video_manifest().has_value());
  EXPECT_FALSE(w.workflow().generated);
  EXPECT_TRUE(w.log_view()->isVisible());
}

TEST_F(ExportPageTest, CancellingARenderRunDeletesItsManifest) {
  const QString a = touch("a.mp4");
  ASSERT_NO_FATAL_FAILURE(load_one_shot_result(a));
  TimerExtractorWindow& w = window();
  w.export_page()->folder_picker()->set_path(path("out"));
  // Ends cleanly on the termination request, as the render command does.
  render_stand_in(QStringLiteral("trap 'exit 0' TERM\necho 'Generating 1/1 · a.mp4' >&2\n"
                                 "while true; do sleep 0.1; done"));
  QTest::mouseClick(w.generate_videos_button(), Qt::LeftButton);
  // The script sets its trap before it prints this line. Waiting for the line makes sure that the
  // termination request cannot arrive while the shell would still die from it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.status_label()->text().startsWith("Generating 1/1"); },
                              10000));
  EXPECT_TRUE(w.cancel_button()->isVisible());
  EXPECT_TRUE(w.export_page()->progress_label()->isVisible());
  EXPECT_EQ(w.export_page()->progress_label()->text().toStdString(), "Generating 1/1 · a.mp4");
  EXPECT_FALSE(w.export_page()->reveal_button()->isEnabled());
  QTest::mouseClick(w.cancel_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  // The child ends with 0 here, like a good run, so "Cancelled" has to come from the request to
  // cancel and not from the exit status.
  EXPECT_EQ(w.status_label()->text().toStdString(), "Cancelled");
  EXPECT_FALSE(w.export_page()->progress_label()->isVisible());
  EXPECT_FALSE(QFile::exists(given_manifest_path()));
  EXPECT_FALSE(w.workflow().generated);
  // After cancelling, the same export can be started again.
  EXPECT_TRUE(w.generate_videos_button()->isEnabled());
}

TEST_F(ExportPageTest, StopsBeforeWritingAnything) {
  const QString a = touch("a.mp4");
  ASSERT_NO_FATAL_FAILURE(load_one_shot_result(a));
  TimerExtractorWindow& w = window();
  const QString marker = path("render-started");
  render_stand_in(QStringLiteral("touch '%1'").arg(marker));
  // Taken after the analysis and before the first attempt, so the comparison at the end covers
  // only what the export attempts did.
  const QStringList before = render_manifests_in_temp();

  // An empty picker opens the folder dialog; cancelling it starts nothing.
  bool dialog_shown = false;
  // Set up before the click, because the click does not return until the dialog is closed. For the
  // same reason `dialog_shown` can be checked right after it, without waiting.
  cancel_next_folder_dialog(&dialog_shown);
  QTest::mouseClick(w.generate_videos_button(), Qt::LeftButton);
  EXPECT_TRUE(dialog_shown);
  EXPECT_FALSE(w.run_in_progress());
  EXPECT_FALSE(w.export_page()->folder_picker()->path().has_value());

  // Timing that no longer fits its timer data, or timer data that cannot be read.
  w.export_page()->folder_picker()->set_path(path("out"));
  // The first case has two starts for the single string in its timer data; the second has a text
  // where a list of numbers belongs. Both must end with the same message.
  const struct {
    Json string_starts;
    const char* timer_data;
    const char* message;
  } cases[] = {
      {Json::array({2.0, 5.0}), "S1: 1.00 (1) a.mp4",
       "The detected timing anchors are unavailable. Find the shots again, then annotate them "
       "before creating videos."},
      {Json("2.0"), "S1: 1.00 (1) a.mp4",
       "The detected timing anchors are unavailable. Find the shots again, then annotate them "
       "before creating videos."},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.string_starts.dump());
    // The loaded record is changed in place, so the page meets the bad timing only when it is
    // asked to export.
    w.results()[0]["string_starts"] = bad.string_starts;
    w.results()[0]["timer_data"] = bad.timer_data;
    // Each answer serves one box, so each case needs its own.
    const auto box = answer_next_box(QStringLiteral("OK"));
    // Called directly instead of by a click, so the page's own check is tested whatever the state
    // of the button.
    w.export_page()->generate_videos();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->shown; }, 5000));
    EXPECT_EQ(box->title, "Vuzudera Zodezo");
    EXPECT_EQ(box->text.toStdString(), bad.message);
    EXPECT_FALSE(w.run_in_progress());
  }
  // A refused export leaves no trace: no manifest, no child and not even the output folder.
  EXPECT_EQ(render_manifests_in_temp(), before);
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_FALSE(QDir(path("out")).exists());
}

TEST_F(ExportPageTest, DefaultHitMarkerZeroChangesUnreviewedHitsAndReopensTheHitStage) {
  const QString a = touch("day 1/clip.mp4");
  const QString b = touch("day 2/clip.mp4");
  ASSERT_NO_FATAL_FAILURE(load_results(two_same_named_videos(a, b), {a, b}));
  TimerExtractorWindow& w = window();
  QComboBox* marker = w.export_page()->default_hit_marker();
  // Setting the index from code does not emit activated(), which Qt keeps for a choice made by the
  // user, so the signal is sent by hand afterwards.
  marker->setCurrentIndex(marker->findData("0"));
  emit marker->activated(marker->currentIndex());  // as a user's pick does
  // The manifest gave this hit no value, so it got "A" on loading. Being reviewed, it keeps that,
  // while the two hits that were filled in change to "0".
  EXPECT_EQ(w.results()[0]["hits"][0]["value"], "A");  // reviewed: kept
  EXPECT_EQ(w.results()[0]["hits"][1]["value"], "0");
  EXPECT_EQ(w.results()[1]["hits"][0]["value"], "0");
  // Hits changed after the review was complete, so they have to be looked at again before a video
  // can be made.
  EXPECT_FALSE(w.workflow().hits_complete);
  EXPECT_FALSE(w.generate_videos_button()->isEnabled());
  EXPECT_EQ(w.status_label()->text().toStdString(),
            "Default hit marker set to 0; reviewed hits were preserved");
}

// The real render command on a tiny generated video: vertical and mirrored, checked with ffprobe.
TEST_F(ExportPageTest, RendersATinyVideoForReal) {
  const QString clip = path("media/clip.mp4");
  QDir().mkpath(path("media"));
  ASSERT_TRUE(vz_test::make_lavfi_video(clip, 4.0, vz_test::beep_and_three_shots_expression()));
  // The timing is given by hand instead of being detected. The start at 1.0 puts the shots at 2.0,
  // 2.5 and 3.1 s, all inside the clip of 4 s.
  ASSERT_NO_FATAL_FAILURE(load_results(
      QStringLiteral(R"({"source": "%1", "strings": 1, "shots": 3,
                         "timer_data": "S1: 1.00 0.50 0.60 (3) clip.mp4", "string_starts": [1.0]})")
          .arg(clip),
      {clip}));
  TimerExtractorWindow& w = window();
  ASSERT_EQ(w.results()[0]["hits"].size(), 3u);
  w.set_child_program(vz_test::binary_path());
  select_item_data(w.export_page()->video_format(), "vertical");
  w.export_page()->default_correction()->set_mode("horizontal");
  w.export_page()->folder_picker()->set_path(path("finished"));

  const auto box = answer_next_box(QStringLiteral("OK"));
  QTest::mouseClick(w.generate_videos_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle(120000));
  ASSERT_TRUE(w.workflow().generated) << w.log_view()->toPlainText().toStdString();
  // The folder is new, so the name is free and gets no number.
  const QString output = path("finished/clip-splits-vertical-mirror-left-right.mp4");
  EXPECT_EQ(w.export_page()->generated_videos(), QStringList{output});
  EXPECT_TRUE(w.log_view()->toPlainText().contains(
      "Generating 1/1 · clip.mp4 · vertical 9:16 center crop · mirror left/right"));
  EXPECT_TRUE(box->shown);

  // ffprobe prints one entry for each stream. The entries are searched by type, so the order of
  // picture and sound in the file does not matter.
  const vz_test::ProcessResult probe = vz_test::run_program(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height",
                  "-of", "json", output});
  ASSERT_EQ(probe.exit_code, 0) << probe.standard_error;
  const Json streams = json_text::parse(probe.standard_output)["streams"];
  bool video = false;
  bool audio = false;
  for (const Json& stream : streams) {
    if (stream["codec_type"] == "video") {
      video = true;
      EXPECT_EQ(stream["codec_name"], "h264");
      // 180 × 9/16 is 101.25, and the width is the even number below it.
      EXPECT_EQ(stream["width"], 100);  // the 9:16 centre crop of 320x180
      EXPECT_EQ(stream["height"], 180);
    }
    audio = audio || stream["codec_type"] == "audio";
  }
  EXPECT_TRUE(video);
  EXPECT_TRUE(audio);

  // 0.1 s after the first shot, against the source mirrored and cropped alike: the split stack at
  // the top and the marker of the hit (default position, the middle) differ, the rest does not.
  const QImage out = video_frame(output, 2.1, QString(), path("out.png"));
  // The reference frame is made from the source at the same time, mirrored first and then cropped
  // from x = (320 - 100) / 2 = 110, so what is left to differ is the overlay and the loss from
  // encoding.
  const QImage plain =
      video_frame(clip, 2.1, QStringLiteral("hflip,crop=100:180:(iw-100)/2:(ih-180)/2"),
                  path("plain.png"));
  ASSERT_EQ(out.size(), QSize(100, 180));
  // The two pictures are compared by position, so they must have the same size first.
  ASSERT_EQ(plain.size(), out.size());
  const double panel = mean_difference(out, plain, QRect(20, 8, 60, 30));
  // A square of 10 pixels around (50, 90), the middle of the 100x180 picture.
  const double marker = mean_difference(out, plain, QRect(45, 85, 10, 10));
  // The strip from y = 130 to 175 lies below both overlays and shows whether mirror and crop match
  // the source.
  const double rest = mean_difference(out, plain, QRect(0, 130, 100, 45));
  EXPECT_GT(panel, 20.0) << "no split stack";
  EXPECT_GT(marker, 20.0) << "no hit marker";
  // Not zero, because the output has been encoded again and its pixels differ a little from the
  // source.
  EXPECT_LT(rest, 8.0);
}

}  // namespace
}  // namespace reradade_rador_uva::ui
