// Screenshots of what keeping the review shows: the sources page of an analysed batch with a new
// video, the File and Edit menus, the question to continue the last review, the report of a video
// that moved and of a damaged review file, the question when closing during a run, and a failed
// run's status line; in both themes, at the default and the minimum window size. Runs only with
// VZ_SCREENSHOT_DIR set (see screenshot_fixture.hpp).

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include <functional>

#include "reradade_rador_uva/review_file.hpp"
#include "reradade_rador_uva/ui/sources_page.hpp"
#include "screenshot_fixture.hpp"

namespace reradade_rador_uva::ui {
namespace {

constexpr char kManifest[] = R"JSON({"videos": [
    {"source": "%1", "output": null, "strings": 1, "shots": 2, "duration": 10.0,
     "timer_data": "S1: 1.00 0.50 (2) Stage 3 - Long walkthrough.mp4", "string_starts": [2.0],
     "hits": [{"id": "s1-h1", "string_index": 0, "shot_index": 0, "timestamp": 3.0},
              {"id": "s1-h2", "string_index": 0, "shot_index": 1, "timestamp": 3.5}]}]})JSON";

class ReviewScreenshots : public testing::ScreenshotWindowTest {
 protected:
  // Grabs the next message box into "{name}-{scheme}.png" once it is painted, then clicks
  // `button`.
  void grab_next_box(const QString& name, const QString& button) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(20);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, ticks, name, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || ++*ticks < 8) return;
      poll->stop();
      poll->deleteLater();
      EXPECT_TRUE(box->grab().save(QDir(output_).filePath(name + "-" + scheme_ + ".png")));
      for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == button) candidate->click();
      }
    });
    poll->start();
  }

  // Both themes, default and minimum size, for `body` (which shoots).
  void in_both_themes(const std::function<void()>& body) {
    for (const auto& [scheme, name] : {std::pair{video_tools_app::ColorScheme::Light, "light"},
                                       std::pair{video_tools_app::ColorScheme::Dark, "dark"}}) {
      theme_->apply(scheme);
      scheme_ = QString::fromLatin1(name);
      body();
    }
    theme_->apply(video_tools_app::ColorScheme::Light);
  }

  QString scheme_;
};

TEST_F(ReviewScreenshots, KeepingTheReview) {
  TimerExtractorWindow& w = window();
  const QString a = touch("Match 12/Stage 3 - Long walkthrough.mp4");
  QFile manifest(path("manifest.json"));
  ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
  manifest.write(QString::fromUtf8(kManifest).arg(a).toUtf8());
  manifest.close();
  w.add_sources({a});
  stand_in(QStringLiteral("cp '%1' \"$manifest\"").arg(path("manifest.json")));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  QTest::mouseClick(w.stage_button(0), Qt::LeftButton);
  w.add_sources({touch("Match 12/Stage 4 - Standards.mp4")});

  in_both_themes([&] {
    for (const QSize size : {QSize(1180, 780), w.minimumSize()}) {
      w.resize(size);
      prefix_ = QStringLiteral("%1-%2-").arg(scheme_).arg(size.height());
      shoot("sources-with-a-new-video");
    }
    w.resize(1180, 780);
    // The menus, opened.
    for (QAction* entry : w.menuBar()->actions()) {
      QMenu* menu = entry->menu();
      if (!menu || (menu->title() != "&File" && menu->title() != "&Edit")) continue;
      menu->popup(w.mapToGlobal(QPoint(20, 20)));
      QTest::qWait(200);
      EXPECT_TRUE(menu->grab().save(
          QDir(output_).filePath(menu->title().mid(1).toLower() + "-menu-" + scheme_ + ".png")));
      menu->hide();
    }
  });

  // A failed run's status line.
  stand_in(QStringLiteral("echo 'Analyzing Stage 4 - Standards…' >&2\n"
                          "echo 'Stage 4 - Standards.mp4 does not contain an audio stream.' >&2\n"
                          "exit 1"));
  QTest::mouseClick(w.export_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_idle());
  in_both_themes([&] {
    prefix_ = scheme_ + "-";
    shoot("failed-run");
  });

  // The questions and reports of a review, in both themes.
  ASSERT_TRUE(w.save_review_now());
  Review moved = read_review_file(w.review_path());
  moved.videos[0].source = path("Old folder/Stage 3 - Long walkthrough.mp4").toStdString();
  moved.videos[0].result->operator[]("source") = moved.videos[0].source;
  write_review_file(path("moved.vzreview"), moved);
  ASSERT_TRUE(QFile::copy(w.review_path(), path("good.vzreview")));
  in_both_themes([&] {
    TimerExtractorWindow& again = reopen_window();
    again.resize(1180, 780);
    // A damaged newer review first, then the offer of the last good one.
    QDir reviews(default_review_directory());
    for (const QString& file : reviews.entryList(QDir::Files)) reviews.remove(file);
    ASSERT_TRUE(QFile::copy(path("good.vzreview"), reviews.filePath("review-good.vzreview")));
    QTest::qWait(20);  // the damaged file is newer
    QFile damaged(reviews.filePath("review-zz.vzreview"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"format\": \"vuzudera-zodezo-review\", \"vers");
    damaged.close();
    grab_next_box("damaged-review", "OK");
    QTimer::singleShot(600, [this] { grab_next_box("continue-review", "Continue"); });
    EXPECT_TRUE(again.offer_last_review());
    grab_next_box("missing-video", "Later");
    EXPECT_TRUE(again.open_review_file(path("moved.vzreview")));
    prefix_ = scheme_ + "-";
    shoot("missing-video-row");

    again.add_sources({touch("c.mp4")});
    stand_in(QStringLiteral("sleep 30"));
    QTest::mouseClick(again.export_button(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.run_in_progress(); }, 10000));
    grab_next_box("stop-run", "Keep Running");
    again.close();
    QMetaObject::invokeMethod(again.cancel_button(), "click");
    ASSERT_TRUE(wait_idle(10000));
  });
}

}  // namespace
}  // namespace reradade_rador_uva::ui
