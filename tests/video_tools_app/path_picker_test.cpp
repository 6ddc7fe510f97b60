/*
 * Exercises a widget that holds one path, set by a drop or by text, and shows it on a summary
 * card. The picker's mode and filter decide at drag enter whether a drop is possible; acceptance
 * turns on a highlight that a drop or a leave must turn off again. The card shows the trimmed text
 * as entered, while the path read back has its home shortcut expanded.
 */
#include "video_tools_app/path_picker.hpp"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace video_tools_app {
namespace {

// Each test gets a fresh temporary folder with two empty files whose suffixes differ in both type
// and case.
class PathPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"splits.csv", "SPLITS.TXT"}) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
  }

  // Drags the URLs over the picker and drops them; returns whether the drag was accepted and
  // whether the card showed the drop highlight meanwhile.
  std::pair<bool, bool> drag_and_drop(PathPicker& picker, const QList<QUrl>& urls) {
    QMimeData data;
    // The events hold a pointer to this data, so it lives until the drop has been handled.
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&picker, &enter);
    const bool accepted = enter.isAccepted();
    // The highlight is read between enter and drop, since the drop clears it.
    const bool highlighted = picker.summary_card()->property("dropActive").toBool();
    // A refused drag gets no drop event, as in a real drag, so a refusal leaves the picker's path
    // untouched.
    if (accepted) {
      QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&picker, &drop);
    }
    return {accepted, highlighted};
  }

  QTemporaryDir dir;
};

TEST_F(PathPickerTest, OpenModeTakesOnlyFilesMatchingTheFilter) {
  PathPicker picker(PathPickerMode::Open, "Timer data", "Text files (*.txt)");
  // The suffix list is derived from the pattern in the filter text: "*.txt" becomes ".txt".
  EXPECT_EQ(picker.drop_suffixes(), QStringList{".txt"});
  QSignalSpy changed(&picker, &PathPicker::path_changed);

  EXPECT_EQ(drag_and_drop(picker, {QUrl::fromLocalFile(dir.filePath("splits.csv"))}),
            std::make_pair(false, false));
  // With no path chosen the result is empty and tests as false.
  EXPECT_FALSE(picker.path());

  // The first usable URL wins: remote, missing and filtered ones are passed over.
  EXPECT_EQ(drag_and_drop(picker, {QUrl("https://example.invalid/a.txt"),
                                   QUrl::fromLocalFile(dir.filePath("missing.txt")),
                                   QUrl::fromLocalFile(dir.filePath("splits.csv")),
                                   QUrl::fromLocalFile(dir.filePath("SPLITS.TXT"))}),
            std::make_pair(true, true));
  // SPLITS.TXT comes fourth in the drag and matches "*.txt" despite its case. The refused drag
  // before it emitted nothing, so the count below is 1.
  EXPECT_EQ(picker.path(), dir.filePath("SPLITS.TXT"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(picker.summary_card()->property("dropActive").toBool());
}

TEST_F(PathPickerTest, SaveModeRefusesEveryDrop) {
  PathPicker picker(PathPickerMode::Save, "Timer data", "Text files (*.txt)");
  // Save mode switches drops off for the whole widget, so even a file that matches the filter is
  // refused and no drop hint is shown as a tooltip.
  EXPECT_FALSE(picker.acceptDrops());
  EXPECT_TRUE(picker.toolTip().isEmpty());
  EXPECT_EQ(drag_and_drop(picker, {QUrl::fromLocalFile(dir.filePath("SPLITS.TXT"))}),
            std::make_pair(false, false));
  EXPECT_FALSE(picker.path());
}

TEST_F(PathPickerTest, DirectoryModeTakesOnlyFolders) {
  PathPicker picker(PathPickerMode::Directory, "Output folder");
  EXPECT_EQ(picker.toolTip(), "Drop a file or folder here, or choose one.");
  // Mode is what decides here: the file exists and no filter was given, yet it is refused, while
  // its parent folder is accepted.
  EXPECT_EQ(drag_and_drop(picker, {QUrl::fromLocalFile(dir.filePath("SPLITS.TXT"))}).first, false);
  EXPECT_EQ(drag_and_drop(picker, {QUrl::fromLocalFile(dir.path())}).first, true);
  EXPECT_EQ(picker.path(), dir.path());
}

TEST_F(PathPickerTest, LeavingClearsTheHighlight) {
  // Without a filter any existing file can be dropped, so splits.csv raises the highlight that the
  // leave event then has to clear.
  PathPicker picker(PathPickerMode::Open, "Any file");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(dir.filePath("splits.csv"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&picker, &enter);
  ASSERT_TRUE(picker.summary_card()->property("dropActive").toBool());
  QDragLeaveEvent leave;
  QApplication::sendEvent(&picker, &leave);
  EXPECT_FALSE(picker.summary_card()->property("dropActive").toBool());
}

TEST_F(PathPickerTest, CardSummarisesThePathAndPathIsTrimmedAndExpanded) {
  PathPicker picker(PathPickerMode::Save, "Timer data", "Text files (*.txt)");
  auto* name = picker.summary_card()->findChild<ElidedLabel*>("pathName");
  auto* folder = picker.summary_card()->findChild<ElidedLabel*>("pathFolder");
  // findChild returns null when no child has that name and type, so both are checked before they
  // are used.
  ASSERT_TRUE(name && folder);
  EXPECT_EQ(name->full_text(), "No file selected");
  EXPECT_EQ(folder->full_text(), "Choose a file or folder");

  // The surrounding spaces go everywhere, but "~" is kept on the card and in its tooltip and
  // replaced by the home folder in path().
  picker.set_path("  ~/runs/splits.txt ");
  EXPECT_EQ(name->full_text(), "splits.txt");
  EXPECT_EQ(folder->full_text(), "~/runs");
  EXPECT_EQ(picker.summary_card()->toolTip(), "~/runs/splits.txt");
  EXPECT_EQ(picker.path(), QDir::homePath() + "/runs/splits.txt");

  // Text made of spaces trims to nothing and counts as no path, which brings back the placeholder
  // and empties the tooltip.
  picker.set_path("   ");
  EXPECT_FALSE(picker.path());
  EXPECT_EQ(name->full_text(), "No file selected");
  EXPECT_TRUE(picker.summary_card()->toolTip().isEmpty());
}

}  // namespace
}  // namespace video_tools_app
