// Pictures of the hit editor on a generated target video: zoomed and not, mirrored and not, in the
// light and the dark theme, each checked (screen_checks.hpp). Written into VZ_SCREENSHOT_DIR when
// it names a folder, else into a temporary one. Under Xvfb for the real platform look:
//   VZ_SCREENSHOT_DIR=/tmp/shots xvfb-run -a -s "-screen 0 1280x800x24" env QT_QPA_PLATFORM=xcb
//   reradade_rador_uva_tests --gtest_filter='HitReviewScreenshots*'.

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "../screen_checks.hpp"
#include "hit_editor_support.hpp"
#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"
#include "video_tools_app/theme.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

TEST(HitReviewScreenshots, EditorInBothThemesZoomedAndMirrored) {
  QTemporaryDir folder;
  const QString out = vz_test::screenshot_folder(folder.filePath("shots"));
  std::vector<QPointF> holes;
  const QString video = testing::target_video(folder, &holes);
  HitEventList hits = testing::hits_at({0.5, 1.5, 2.5, 3.5, 4.5, 5.5});
  // The detector's suggestions land near the holes; the third is off and not yet placed.
  for (std::size_t i = 0; i < hits.size(); ++i) {
    hits[i]["x"] = holes[i].x() + (i == 2 ? 0.05 : 0.002);
    hits[i]["y"] = holes[i].y() + (i == 2 ? -0.04 : 0.001);
  }
  hits[0]["value"] = "M";
  hits[0]["color"] = "#EF4444";
  hits[0]["reviewed"] = true;
  hits[1]["value"] = "+1";
  hits[1]["color"] = "#FACC15";
  hits[1]["reviewed"] = true;

  auto* theme = video_tools_app::install_application_theme(qApp, video_tools_app::TIMER_THEME);
  for (const bool dark : {false, true}) {
    theme->apply(dark ? video_tools_app::ColorScheme::Dark : video_tools_app::ColorScheme::Light);
    const QString variant = dark ? "dark" : "light";
    for (const QString flip : {"auto", "horizontal"}) {
      QWidget root;
      root.setObjectName("timerRoot");
      auto* outer = new QVBoxLayout(&root);
      auto* card = new QFrame(&root);
      card->setObjectName("reviewEditor");
      auto* inner = new QVBoxLayout(card);
      inner->setContentsMargins(16, 16, 16, 14);
      auto* editor = new HitReviewWidget(video, hits, flip, false, true, card);
      inner->addWidget(editor);
      outer->addWidget(card);
      root.resize(1180, 700);
      root.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
      const auto shoot = [&](const QString& file) {
        QTest::qWait(50);
        const QImage picture = root.grab().toImage();
        EXPECT_TRUE(picture.save(QDir(out).filePath(file)));
        EXPECT_TRUE(vz_test::looks_rendered(picture));
        EXPECT_EQ(vz_test::cut_texts(root).join('\n').toStdString(), "") << file.toStdString();
      };
      editor->select_hit(2);
      shoot(QString("editor-%1-%2.png").arg(variant, flip));
      // The frame is there, and the zoom figure is its true scale.
      EXPECT_FALSE(editor->frame_view()->frame().isNull());
      EXPECT_EQ(editor->view_controls()->zoom_label()->text(),
                QString("%1%").arg(std::lround(editor->frame_view()->display_scale() * 100)));
      editor->frame_view()->set_zoom(4.0);
      shoot(QString("editor-%1-%2-zoom4.png").arg(variant, flip));
      root.resize(900, 640);
      shoot(QString("editor-%1-%2-narrow.png").arg(variant, flip));
    }
  }
  delete theme;
  qApp->setStyleSheet(QString());
  QApplication::setPalette(QPalette());
}

}  // namespace
}  // namespace reradade_rador_uva::hit_editor
