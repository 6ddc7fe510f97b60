/*
 * Drives a PathListWidget with real, empty files in a temporary folder and checks the rows it ends
 * up with, the texts it shows and how often it reports a change. The fixture creates the files
 * before a test body runs, and the tests then add paths by call or by simulated drop, and remove
 * or move rows. A removal that opens a confirmation box blocks until the box is answered, so
 * answer_next_box must be called before the removal. Its polling timer then runs inside the box's
 * own event loop.
 */
#include "video_tools_app/path_list_widget.hpp"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "modal_answer.hpp"

namespace video_tools_app {
namespace {

using testing::answer_next_box;

// Lower case on purpose: clip2.MP4 must still pass this filter. A suffix may also come without its
// dot, as "MP4" does in the folder test.
const QStringList kVideoSuffixes{".mp4", ".mov", ".mkv"};

class PathListTest : public ::testing::Test {
 protected:
  // The names differ in suffix case, number width and depth, so one set of files serves the
  // filter, ordering and recursion tests. The paths sent to a widget can then be checked against
  // files that exist.
  void SetUp() override {
    for (const char* name : {"clip10.mp4", "clip2.MP4", "notes.txt", "sub/clip1.mp4"}) touch(name);
  }

  // Creates an empty file along with its parent folders, which is how "sub" comes to exist. A
  // failed assertion leaves only this function, so SetUp would still go on to the next name.
  void touch(const QString& relative) {
    const QString path = dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }

  // Joins the text without cleaning it, so at("sub/../clip10.mp4") keeps its ".." and really tests
  // the widget's own path handling.
  QString at(const QString& relative) const { return dir.filePath(relative); }

  // Plays both halves of a drag by hand. The events only point at the mime data, which can live on
  // the stack because sendEvent returns after the event is handled.
  void drop_urls(PathListWidget& list, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // Qt delivers a drop only to the widget that took the drag's enter event.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
  }

  QTemporaryDir dir;
};

// A plain path, one with "..", and a symbolic link all lead to clip10.mp4, so the second call adds
// no row and sends no signal.
TEST_F(PathListTest, SameFileAddedAgainByAnyRouteStaysOneRow) {
  PathListWidget list({.allowed_suffixes = kVideoSuffixes, .expand_directories = true});
  QSignalSpy changed(&list, &PathListWidget::paths_changed);
  ASSERT_TRUE(QFile::link(at("clip10.mp4"), at("link.mp4")));

  list.add_paths({at("clip10.mp4")});
  list.add_paths({at("clip10.mp4"), at("sub/../clip10.mp4"), at("link.mp4")});
  EXPECT_EQ(list.paths(), QStringList{at("clip10.mp4")});
  EXPECT_EQ(changed.count(), 1);

  // Through its folder the same file is skipped while its sibling is added.
  list.add_paths({dir.path() + "/"});
  // clip10.mp4 keeps its earlier row and the new file goes below it, so natural order does not
  // re-sort existing rows. notes.txt fails the filter, and sub is not entered because no recursion
  // callback was given.
  EXPECT_EQ(list.paths(), (QStringList{at("clip10.mp4"), at("clip2.MP4")}));
  EXPECT_EQ(changed.count(), 2);
}

// Natural order compares the numbers, so 2 comes before 10, while comparing characters would put
// clip10 first.
TEST_F(PathListTest, FolderExpandsToAllowedFilesInNaturalOrder) {
  bool recursive = false;
  PathListWidget list({.allowed_suffixes = QStringList{"MP4"},
                       .expand_directories = true,
                       .recursive_directories = [&] { return recursive; }});
  list.add_paths({dir.path()});
  EXPECT_EQ(list.paths(), (QStringList{at("clip2.MP4"), at("clip10.mp4")}));

  // The callback holds a reference to this variable and is asked again on a later add, so the same
  // list now descends into sub. Only sub/clip1.mp4 is new.
  recursive = true;
  list.add_paths({dir.path()});
  EXPECT_EQ(list.paths(), (QStringList{at("clip2.MP4"), at("clip10.mp4"), at("sub/clip1.mp4")}));
}

// The suffix filter applies to files only: sub has no suffix and is kept, while notes.txt is
// dropped.
TEST_F(PathListTest, FolderStaysOneRowWithoutExpansionAndFilesAreFiltered) {
  PathListWidget list({.allowed_suffixes = kVideoSuffixes});
  list.add_paths({at("sub"), at("notes.txt"), at("clip2.MP4")});
  EXPECT_EQ(list.paths(), (QStringList{at("sub"), at("clip2.MP4")}));
  EXPECT_EQ(list.item(0)->data(PATH_KIND_ROLE).toString(), "Folder");
  EXPECT_EQ(list.item(1)->data(PATH_KIND_ROLE).toString(), "Video");
  EXPECT_EQ(list.item(1)->text(), "clip2.MP4");
  EXPECT_EQ(list.item(1)->toolTip(), at("clip2.MP4"));
}

// bare.mp4 has no folder part, so its second line is the kind alone, without a separator.
TEST_F(PathListTest, SecondLineShowsDetailOrKindAndFolder) {
  PathListWidget list;
  list.add_paths({at("clip2.MP4"), "bare.mp4"});
  const QModelIndex first = list.model()->index(0, 0);
  const QModelIndex bare = list.model()->index(1, 0);
  EXPECT_EQ(PathItemDelegate::secondary_text(first), "Video · " + dir.path());
  EXPECT_EQ(PathItemDelegate::secondary_text(bare), "Video");

  // The row is found although the path is spelled differently from the one added. The result tells
  // whether a row matched, and a detail replaces both kind and folder until it is cleared.
  EXPECT_TRUE(list.set_path_detail(at("sub/../clip2.MP4"), "Analyzing…"));
  EXPECT_EQ(PathItemDelegate::secondary_text(first), "Analyzing…");
  EXPECT_FALSE(list.set_path_detail(at("missing.mp4"), "x"));
  list.clear_path_details();
  EXPECT_EQ(PathItemDelegate::secondary_text(first), "Video · " + dir.path());
}

TEST_F(PathListTest, RemovingSeveralRowsAsksOnceAndCancelChangesNothing) {
  PathListWidget list;
  list.add_paths({at("clip2.MP4"), at("clip10.mp4"), at("notes.txt")});
  QSignalSpy changed(&list, &PathListWidget::paths_changed);
  list.item(0)->setSelected(true);
  list.item(2)->setSelected(true);

  auto box = answer_next_box("&Cancel");
  list.remove_selected_paths();
  ASSERT_TRUE(box->shown);
  EXPECT_EQ(box->title, "Remove from list?");
  EXPECT_EQ(box->text,
            "Remove 2 selected items from this list?\n\nThe source files will remain on disk.");
  EXPECT_EQ(box->icon, QMessageBox::Warning);
  EXPECT_EQ(box->default_button, "Cancel");
  EXPECT_EQ(list.count(), 3);
  EXPECT_EQ(changed.count(), 0);

  // Cancelling left rows 0 and 2 selected, so the same call asks about them again. Removing both
  // sends one signal, not one per row.
  box = answer_next_box("&Yes");
  list.remove_selected_paths();
  EXPECT_EQ(list.paths(), QStringList{at("clip10.mp4")});
  EXPECT_EQ(changed.count(), 1);

  // Removing all asks about all rows, whatever is selected, in the list's own words.
  PathListOptions options;
  // The singular noun is enough: two rows are announced as "2 videos", where the default wording
  // says "items".
  options.item_noun = "video";
  PathListWidget videos(options);
  videos.add_paths({at("clip2.MP4"), at("clip10.mp4")});
  box = answer_next_box("&Cancel");
  videos.remove_all_paths();
  EXPECT_EQ(box->text, "Remove all 2 videos from this list?\n\nThe source files will remain on disk.");
}

// The click position comes from the laid-out row, so the list needs a size and must be on screen
// before the rectangles are read.
TEST_F(PathListTest, RemoveButtonOfARowAsksAboutThatFile) {
  PathListWidget list;
  list.resize(500, 300);
  list.show();
  list.add_paths({at("clip2.MP4"), at("clip10.mp4")});
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

  const QRect row = list.visualItemRect(list.item(1));
  const QPoint button = PathItemDelegate::remove_button_rect(row).center();
  auto box = answer_next_box("&Yes");
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, button);
  ASSERT_TRUE(box->shown);
  EXPECT_EQ(box->text, "Remove “clip10.mp4” from this list?\n\nThe source file will remain on disk.");
  EXPECT_EQ(list.paths(), QStringList{at("clip2.MP4")});

  // A click beside the button only selects.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, row.topLeft() + QPoint(60, 20));
  EXPECT_EQ(list.count(), 1);
}

// Row 5 is out of range and no row is selected. No answer is prepared, so a box opened here by
// mistake would block the test.
TEST_F(PathListTest, RemovingNothingAsksNothing) {
  PathListWidget list;
  list.add_paths({at("clip2.MP4")});
  QSignalSpy changed(&list, &PathListWidget::paths_changed);
  list.remove_path_at(5);
  list.remove_selected_paths();
  EXPECT_EQ(list.count(), 1);
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(PathListTest, DroppedUrlsAddLocalFilesAndFolders) {
  PathListWidget list({.allowed_suffixes = kVideoSuffixes, .expand_directories = true});
  QSignalSpy changed(&list, &PathListWidget::paths_changed);
  // The web address is skipped, and the folder's file takes the folder's place in the drop order.
  // Three URLs in one drop give one signal.
  drop_urls(list, {QUrl("https://example.invalid/remote.mp4"),
                   QUrl::fromLocalFile(at("sub")), QUrl::fromLocalFile(at("clip2.MP4"))});
  EXPECT_EQ(list.paths(), (QStringList{at("sub/clip1.mp4"), at("clip2.MP4")}));
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(PathListTest, MovingARowReportsTheNewOrder) {
  PathListWidget list;
  list.add_paths({at("clip2.MP4"), at("clip10.mp4"), at("notes.txt")});
  QSignalSpy changed(&list, &PathListWidget::paths_changed);
  // The target counts rows before the move, so 3 means after the last of three rows.
  ASSERT_TRUE(list.model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
  EXPECT_EQ(list.paths(), (QStringList{at("clip10.mp4"), at("notes.txt"), at("clip2.MP4")}));
  EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace video_tools_app
