// The whole journey through the real window, as a shooter takes it: a generated two-string run is
// added and analysed by the real export child, one shot is dragged on the timeline, two hits are
// placed on the shot frame, and the run is exported vertical and mirrored by the real render
// child; the MP4 is then checked with ffprobe and one frame at a shot against the plain crop.
//
// With VZ_SCREENSHOT_DIR set, every stage is also grabbed in the dark and the light theme:
//   VZ_SCREENSHOT_DIR=/tmp/journey xvfb-run -a -s "-screen 0 1280x800x24"
//     build/tests/reradade_rador_uva_tests --gtest_filter='JourneyTest*'

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "reradade_rador_uva/hit_editor/flip_controls.hpp"
#include "reradade_rador_uva/hit_editor/hit_frame_view.hpp"
#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"
#include "reradade_rador_uva/ui/export_page.hpp"
#include "reradade_rador_uva/ui/hits_page.hpp"
#include "reradade_rador_uva/ui/main_window.hpp"
#include "reradade_rador_uva/ui/timing_page.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"
#include "support/frame_compare.hpp"
#include "support/process_runner.hpp"
#include "video_tools_app/modal_answer.hpp"
#include "video_tools_app/theme.hpp"
#include "window_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

using vz_test::mean_difference;
using vz_test::video_frame;

using Json = ResultRecord;
namespace timeline = audio_timeline_editor;

// A left-button drag from one widget point to another, with a move in between (QTest's own
// mouseMove carries no button state on every Qt version).
void drag(QWidget* widget, QPoint from, QPoint to) {
  QTest::mousePress(widget, Qt::LeftButton, {}, from);
  const QPoint middle = (from + to) / 2;
  for (QPoint point : {middle, to}) {
    QMouseEvent move(QEvent::MouseMove, point, widget->mapToGlobal(point), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
  }
  QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

class JourneyTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
#ifndef VZ_TEST_SYNTH_TOOL
    GTEST_SKIP() << "the synthesis tool is not built";
#endif
    screens_ = qEnvironmentVariable("VZ_SCREENSHOT_DIR");
    if (!screens_.isEmpty()) {
      QDir().mkpath(screens_);
      QApplication::setFont(video_tools_app::application_font());
      if (!theme_) {
        theme_ = video_tools_app::install_application_theme(
            qApp, QString::fromLatin1(video_tools_app::TIMER_THEME));
      }
    }
  }

  // The window at this stage in both themes (only when screenshots were asked for).
  void shoot(const QString& stage) {
    if (screens_.isEmpty()) return;
    ++stage_;
    for (const auto& [scheme, name] :
         {std::pair{video_tools_app::ColorScheme::Dark, QStringLiteral("dark")},
          std::pair{video_tools_app::ColorScheme::Light, QStringLiteral("light")}}) {
      theme_->apply(scheme);
      QTest::qWait(250);
      const QString file = QStringLiteral("%1-%2-%3.png").arg(name).arg(stage_).arg(stage);
      EXPECT_TRUE(window().grab().save(QDir(screens_).filePath(file)));
    }
  }

  QString screens_;
  int stage_ = 0;
  static inline video_tools_app::ApplicationTheme* theme_ = nullptr;
};

TEST_F(JourneyTest, FromARecordedRunToAMirroredVerticalVideoWithSplitsAndHits) {
#ifdef VZ_TEST_SYNTH_TOOL
  // Two strings of three shots, 18 s, a small target picture.
  QDir().mkpath(path("media"));
  const vz_test::ProcessResult synth = vz_test::run_program(
      VZ_TEST_SYNTH_TOOL,
      {"--seed", "21", "--output-dir", path("media"), "--name", "stage 4", "--strings", "2",
       "--shots-per-string", "3", "--width", "320", "--height", "180", "--picture", "target",
       "--duration", "18"});
  ASSERT_EQ(synth.exit_code, 0) << synth.standard_error;
  const QString video = path("media/stage 4.mp4");

  TimerExtractorWindow& w = window();
  w.resize(1280, 780);
  w.set_child_program(vz_test::binary_path());
  shoot("start");

  // Add the video and find its shots.
  w.add_sources({video});
  shoot("video-added");
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.run_in_progress(); }, 240000))
      << w.log_view()->toPlainText().toStdString();
  ASSERT_EQ(w.workflow().current, WorkflowStep::CONFIRM_TIMERS)
      << w.log_view()->toPlainText().toStdString();
  ASSERT_EQ(w.results().size(), 1u);
  ResultRecord& record = w.results()[0];
  ASSERT_EQ(record["strings"], 2) << record["timer_data"].dump();
  ASSERT_EQ(record["shots"], 6) << record["timer_data"].dump();
  const std::string timer_data_found = record["timer_data"].get<std::string>();
  shoot("timer-stage");

  // Drag the last shot of the first string 10 pixels later on the timeline.
  timeline::AudioTimelineEditorDialog* editor = w.timing_page()->editor();
  ASSERT_NE(editor, nullptr);
  timeline::AudioMarkerTimeline* line = editor->timeline;
  const double second_start = record["string_starts"][1].get<double>();
  int last_shot = -1;
  for (std::size_t i = 0; i < editor->markers->size(); ++i) {
    const timeline::TimelineMarker& marker = (*editor->markers)[i];
    if (marker.kind == timeline::KIND_SHOT && marker.timestamp < second_start) {
      last_shot = static_cast<int>(i);
    }
  }
  ASSERT_GE(last_shot, 0);
  const double old_time = (*editor->markers)[static_cast<std::size_t>(last_shot)].timestamp;
  const std::size_t markers_before = editor->markers->size();
  const int x = static_cast<int>(std::lround(line->axis().x_of(old_time)));
  const int y = line->height() / 2;
  const double shift = line->axis().time_at(x + 10) - line->axis().time_at(x);
  drag(line, QPoint(x, y), QPoint(x + 10, y));
  editor = w.timing_page()->editor();  // the page may have rebuilt it with the new timing
  ASSERT_NE(editor, nullptr);
  EXPECT_NE(record["timer_data"].get<std::string>(), timer_data_found);
  EXPECT_EQ(editor->markers->size(), markers_before);
  double latest_first_string_shot = 0.0;
  for (const timeline::TimelineMarker& marker : *editor->markers) {
    if (marker.kind == timeline::KIND_SHOT && marker.timestamp < second_start) {
      latest_first_string_shot = std::max(latest_first_string_shot, marker.timestamp);
    }
  }
  EXPECT_NEAR(latest_first_string_shot - old_time, shift, 0.02);
  EXPECT_EQ(record["shots"], 6);
  EXPECT_TRUE(w.status_label()->text().startsWith("Updated audio timeline"))
      << w.status_label()->text().toStdString();
  shoot("shot-moved");
  QTest::mouseClick(w.timing_continue_button(), Qt::LeftButton);
  ASSERT_EQ(w.workflow().current, WorkflowStep::ADD_HITS);

  // Place the first two hits on their shot frames: a drag, then a click.
  hit_editor::HitReviewWidget* hits = w.hits_page()->editor();
  ASSERT_NE(hits, nullptr);
  hit_editor::HitFrameView* view = hits->frame_view();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view->frame().isNull(); }, 20000));
  const auto at = [view](double fx, double fy) {
    const QRect r = view->frame_rect();
    return QPoint(r.left() + static_cast<int>(fx * r.width()),
                  r.top() + static_cast<int>(fy * r.height()));
  };
  ASSERT_EQ(hits->current_hit_index(), 0);
  drag(view, at(0.3, 0.5), at(0.5, 0.3));
  shoot("first-hit-placed");
  QTest::mouseClick(hits->next_button(), Qt::LeftButton);
  ASSERT_EQ(hits->current_hit_index(), 1);
  QTest::mouseClick(view, Qt::LeftButton, {}, at(0.5, 0.55));
  shoot("second-hit-placed");
  const Json& placed = record["hits"];
  ASSERT_GE(placed.size(), 2u);
  EXPECT_NEAR(placed[0]["y"].get<double>(), 0.3, 0.02);
  EXPECT_NEAR(placed[1]["y"].get<double>(), 0.55, 0.02);
  EXPECT_EQ(placed[0]["reviewed"], true);
  EXPECT_EQ(placed[1]["reviewed"], true);
  QTest::mouseClick(w.review_continue_button(), Qt::LeftButton);
  ASSERT_EQ(w.workflow().current, WorkflowStep::EXPORT);

  // Export vertical and mirrored left to right.
  ExportPage* page = w.export_page();
  QComboBox* format = page->video_format();
  format->setCurrentIndex(format->findData("vertical"));
  emit format->activated(format->currentIndex());  // as a user's pick does
  QTest::mouseClick(page->default_correction()->horizontal_button(), Qt::LeftButton);
  page->folder_picker()->set_path(path("finished"));
  shoot("export-choices");
  const auto box = video_tools_app::testing::answer_next_box(QStringLiteral("OK"));
  QTest::mouseClick(w.generate_videos_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle(240000));
  ASSERT_TRUE(w.workflow().generated) << w.log_view()->toPlainText().toStdString();
  EXPECT_TRUE(box->shown);
  shoot("generated");
  const QString output = path("finished/stage 4-splits-vertical-mirror-left-right.mp4");
  ASSERT_EQ(page->generated_videos().join('\n').toStdString(), output.toStdString())
      << page->summary_label()->text().toStdString();

  const vz_test::ProcessResult probe = vz_test::run_program(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height",
                  "-of", "json", output});
  ASSERT_EQ(probe.exit_code, 0) << probe.standard_error;
  bool has_video = false;
  bool has_audio = false;
  const Json streams = foundation::json_text::parse(probe.standard_output)["streams"];
  for (const Json& stream : streams) {
    if (stream["codec_type"] == "video") {
      has_video = true;
      EXPECT_EQ(stream["codec_name"], "h264");
      EXPECT_EQ(stream["width"], 100);  // the 9:16 centre crop of 320x180
      EXPECT_EQ(stream["height"], 180);
    }
    has_audio = has_audio || stream["codec_type"] == "audio";
  }
  EXPECT_TRUE(has_video);
  EXPECT_TRUE(has_audio);

  // 0.1 s after the first shot, in the output's own time (the excerpt starts before the first
  // timer), against the source mirrored and cropped alike: the split stack at the top and the
  // first hit's marker (at 0.5, 0.3 of the frame) differ, the bottom does not.
  const double shot_time = placed[0]["timestamp"].get<double>();
  const vz_test::ProcessResult source_probe = vz_test::run_program(
      "ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "json", video});
  ASSERT_EQ(source_probe.exit_code, 0) << source_probe.standard_error;
  const double source_duration = std::stod(
      foundation::json_text::parse(source_probe.standard_output)["format"]["duration"]
          .get<std::string>());
  const double excerpt_start =
      calculate_trim_range(record["timer_data"].get<std::string>(),
                           record["string_starts"].get<std::vector<double>>(), source_duration)
          .start;
  const QImage out = video_frame(output, shot_time + 0.1 - excerpt_start, QString(), path("out.png"));
  const QImage plain =
      video_frame(video, shot_time + 0.1, QStringLiteral("hflip,crop=100:180:(iw-100)/2:(ih-180)/2"),
                  path("plain.png"));
  ASSERT_EQ(out.size(), QSize(100, 180));
  ASSERT_EQ(plain.size(), out.size());
  EXPECT_GT(mean_difference(out, plain, QRect(20, 8, 60, 30)), 20.0) << "no split stack";
  EXPECT_GT(mean_difference(out, plain, QRect(45, 49, 10, 10)), 20.0) << "no hit marker";
  EXPECT_LT(mean_difference(out, plain, QRect(0, 150, 100, 28)), 8.0);
#endif
}

}  // namespace
}  // namespace reradade_rador_uva::ui
