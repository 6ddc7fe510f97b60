/*
 * Shows the tutorial dialog as a user would see it and checks its fixed texts, its default button,
 * the order of its steps at two widths, and what Escape does to the check box. The first test
 * collects labels by object name and sorts them by their place on screen, so it compares the
 * reading order and not the order in which the labels were created.
 */
#include "reradade_rador_uva/ui/how_to_tutorial_dialog.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace reradade_rador_uva::ui {
namespace {

QList<QLabel*> labels_named(const QWidget& dialog, const char* name) {
  QList<QLabel*> labels = dialog.findChildren<QLabel*>(name);
  std::sort(labels.begin(), labels.end(), [](QLabel* a, QLabel* b) {
    // A label's own y() counts from its parent, so labels in different parents can be compared
    // only after mapping to the window.
    return a->mapTo(a->window(), QPoint()).y() < b->mapTo(b->window(), QPoint()).y();
  });
  return labels;
}

TEST(HowToTutorialDialog, ShowsTheFourStepsInOrderAtAnyWidth) {
  HowToTutorialDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "How to use Vuzudera Zodezo");
  EXPECT_TRUE(dialog.isModal());
  EXPECT_FALSE(dialog.do_not_show_again->isChecked());
  EXPECT_EQ(dialog.do_not_show_again->text(), "Don’t show this tutorial again");
  auto* get_started = dialog.findChild<QPushButton*>("primaryButton");
  ASSERT_TRUE(get_started);
  EXPECT_EQ(get_started->text(), "Get started");
  EXPECT_TRUE(get_started->isDefault());

  for (const int width : {560, 1100}) {
    dialog.resize(width, 200);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QStringList numbers, titles;
    for (QLabel* label : labels_named(dialog, "tutorialNumber")) numbers.append(label->text());
    for (QLabel* label : labels_named(dialog, "tutorialStepTitle")) titles.append(label->text());
    EXPECT_EQ(numbers, (QStringList{"1", "2", "3", "4"}));
    EXPECT_EQ(titles,
              (QStringList{"Select and analyze", "Confirm timers", "Add hits", "Export"}));
    EXPECT_GE(dialog.width(), 560);
    for (QLabel* detail : labels_named(dialog, "tutorialStepDetail")) {
      EXPECT_TRUE(detail->wordWrap());
      // This is the label's right edge in dialog coordinates; text that did not wrap could push it
      // past the dialog's width.
      EXPECT_LE(detail->mapTo(&dialog, QPoint(detail->width(), 0)).x(), dialog.width());
    }
    dialog.hide();
  }
}

TEST(HowToTutorialDialog, EscapeLeavesTheBoxAsTheCallerSetIt) {
  HowToTutorialDialog dialog;
  dialog.do_not_show_again->setChecked(true);
  // exec() blocks in its own event loop, so the key press has to be queued beforehand.
  QTimer::singleShot(50, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
  EXPECT_EQ(dialog.exec(), QDialog::Rejected);
  EXPECT_TRUE(dialog.do_not_show_again->isChecked());
}

}  // namespace
}  // namespace reradade_rador_uva::ui
