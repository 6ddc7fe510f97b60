#pragma once
// Small builders shared by the pages: headings, descriptions, panels and the plural rule of the
// status texts.

#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QString>
#include <QVBoxLayout>

namespace reradade_rador_uva::ui {

// "s" unless the count is exactly 1.
inline QString plural_s(long long count) { return count == 1 ? QString() : QStringLiteral("s"); }
// "{count} {noun}{s}", for example "1 video", "2 videos".
inline QString counted(long long count, const QString& noun) {
  return QStringLiteral("%1 %2%3").arg(count).arg(noun, plural_s(count));
}

// A label with an object name of the style sheet ("pageHeading", "pageDescription", ...); wrapped
// when asked.
QLabel* styled_label(const QString& text, const char* object_name, QWidget* parent,
                     bool wrapped = false);

// The rail of analysed videos beside the timer and hit editors: a frame "reviewRail" holding the
// heading "Analyzed videos" and the list "timingReviewList", whose rows take the rail's width and
// elide long names and states at word ends. `list` receives the list; callers may add rows to `layout`.
struct ReviewRail {
  QFrame* frame;
  QVBoxLayout* layout;
  QListWidget* list;
};
ReviewRail build_review_rail(QWidget* parent);

}  // namespace reradade_rador_uva::ui
