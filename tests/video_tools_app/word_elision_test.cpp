// Eliding at word ends: what the rails and the source list show when a row is too narrow.

#include "video_tools_app/word_elision.hpp"

#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace video_tools_app {
namespace {

TEST(WordElision, CutsAtWordEndsAndKeepsANamesTwoEnds) {
  const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans"), 10));
  const auto width = [&](const char* text) { return metrics.horizontalAdvance(QString(text)); };
  const struct {
    const char* text;
    int width;
    Qt::TextElideMode mode;
    const char* shown;
  } cases[] = {
      {"10 hits · timer ready", width("10 hits · timer ready"), Qt::ElideRight,
       "10 hits · timer ready"},
      {"10 hits · timer ready · 2 optional", width("10 hits · timer ready…") + 2, Qt::ElideRight,
       "10 hits · timer ready…"},
      {"10 hits · timer ready · 2 optional", width("10 hits · timer rea"), Qt::ElideRight,
       "10 hits · timer…"},
      {"stage 3 - Long walkthrough with moving targets.mp4",
       width("stage 3 - Long … targets.mp4") + 1, Qt::ElideMiddle, "stage 3 - Long … targets.mp4"},
      {"stage 3 - Long walkthrough with moving targets.mp4",
       width("stage 3 - Long … moving targets.mp4") + 1, Qt::ElideMiddle,
       "stage 3 - Long … moving targets.mp4"},
      {"2 timer strings · 5 shots", width("… 5 shots") + 1, Qt::ElideLeft, "…5 shots"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const QString shown = elide_words(QString::fromUtf8(c.text), metrics, c.width, c.mode);
    EXPECT_EQ(shown.toStdString(), c.shown);
    EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
  }
  // One long word cannot be cut at a word end: Qt's eliding by characters, within the width.
  const QString word = QStringLiteral("walkthrough-with-moving-targets.mp4");
  const QString cut = elide_words(word, metrics, width("walkthrough-w"), Qt::ElideMiddle);
  EXPECT_TRUE(cut.contains(QStringLiteral("…")));
  EXPECT_LE(metrics.horizontalAdvance(cut), width("walkthrough-w"));
}

}  // namespace
}  // namespace video_tools_app
