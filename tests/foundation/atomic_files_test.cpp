/*
 * Tests the atomic file writer on real files in a temporary folder: single writes, sets of files
 * committed together, the check made ahead of writing, and the comparisons of paths. The tests
 * look at contents and also at the names left in a folder, because a stray temporary file would be
 * a failure even where the text is right. Links are examined without following them, so that an
 * entry and its target are told apart.
 */
#include "foundation/atomic_files.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace foundation::atomic_files {
namespace {
namespace fs = std::filesystem;

// Binary mode on both helpers keeps line ends as they are, so the comparisons are byte for byte.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Names in a folder other than the ones a test made: left-over hidden files.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order; sorting makes the result comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

class AtomicFilesTest : public ::testing::Test {
 protected:
  // The fixture is built anew for each test, so none sees another's files. A failed assertion here
  // keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = fs::path(temp_.path().toStdString());
  }
  QTemporaryDir temp_;
  fs::path root_;
};

TEST_F(AtomicFilesTest, APlantedLinkIsReplacedAndItsTargetStaysAsItWas) {
  // Another user's link in a shared folder, to a file the running user can write, and one to a
  // file that does not exist yet.
  fs::create_directories(root_ / "shared");
  write(root_ / "precious.txt", "keep me");
  fs::create_symlink(root_ / "precious.txt", root_ / "shared" / "timer.txt");
  fs::create_symlink(root_ / "planted-new.txt", root_ / "shared" / "manifest.json");

  write_file(root_ / "shared" / "timer.txt", "S1: 1.00 (1) a.mp4\n");
  write_file(root_ / "shared" / "manifest.json", "{}\n");

  EXPECT_EQ(read(root_ / "precious.txt"), "keep me");
  // symlink_status does not follow links, and planted-new.txt must not have come into being
  // through the dangling link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "planted-new.txt")));
  for (const char* name : {"timer.txt", "manifest.json"}) {
    // Asking about the entry itself matters: a plain status call would follow a surviving link and
    // report its target as a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "shared" / name))) << name;
  }
  EXPECT_EQ(read(root_ / "shared" / "timer.txt"), "S1: 1.00 (1) a.mp4\n");
  // The exact list also proves that no temporary file remains beside the two targets.
  EXPECT_EQ(entries(root_ / "shared"), (std::vector<std::string>{"manifest.json", "timer.txt"}));
}

TEST_F(AtomicFilesTest, ReplacesAFileKeepingItsPermissionsAndCreatesFolders) {
  write(root_ / "a.txt", "old");
  // A mode with group read but nothing for others, so that a replacement file with default
  // permissions would most likely show up as a difference.
  fs::permissions(root_ / "a.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  write_file(root_ / "a.txt", "new");
  EXPECT_EQ(read(root_ / "a.txt"), "new");
  EXPECT_EQ(fs::status(root_ / "a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Neither x nor y exists yet, and empty text must still produce a file, of size 0.
  write_file(root_ / "x" / "y" / "b.txt", "");
  EXPECT_TRUE(fs::is_regular_file(root_ / "x" / "y" / "b.txt"));
  EXPECT_EQ(fs::file_size(root_ / "x" / "y" / "b.txt"), 0u);
}

TEST_F(AtomicFilesTest, AFolderAtTheTargetIsRefusedAndLeftAlone) {
  fs::create_directories(root_ / "out" / "inside");
  try {
    write_file(root_ / "out", "text");
    FAIL() << "a folder was overwritten";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "Could not write " + (root_ / "out").string() + ": it is a folder.");
  }
  // The inner folder shows that the refused target was not emptied or replaced on the way.
  EXPECT_TRUE(fs::is_directory(root_ / "out" / "inside"));
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"out"}));
}

TEST_F(AtomicFilesTest, AFileSetReplacesEveryTargetOrNone) {
  write(root_ / "timer.txt", "old timer");
  fs::create_directories(root_ / "json");
  write(root_ / "json" / "result.json", "old result");

  {
    FileSet set;
    set.stage(root_ / "timer.txt", "new timer");
    set.stage(root_ / "json" / "result.json", "new result");
    // Has no earlier version, unlike the other two, so the set mixes replacements with a new file.
    set.stage(root_ / "json" / "evidence.f32le", "new evidence");
    // The last rename fails: something made a folder of that name after the check.
    fs::create_directories(root_ / "json" / "evidence.f32le" / "busy");
    // The non-empty folder makes the last target impossible to replace, so the commit must fail
    // after the other targets may already have been changed.
    EXPECT_THROW(set.commit(), std::runtime_error);
  }
  // Checked after the set has left its scope, so its destructor has run too: old contents are back
  // and no staged or saved copies remain.
  EXPECT_EQ(read(root_ / "timer.txt"), "old timer");
  EXPECT_EQ(read(root_ / "json" / "result.json"), "old result");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"json", "timer.txt"}));
  // evidence.f32le is the folder the test made itself, not a file of the set.
  EXPECT_EQ(entries(root_ / "json"), (std::vector<std::string>{"evidence.f32le", "result.json"}));

  // With the obstacle gone, a fresh set of the two existing files must go through completely.
  fs::remove_all(root_ / "json" / "evidence.f32le");
  {
    FileSet set;
    set.stage(root_ / "timer.txt", "new timer");
    set.stage(root_ / "json" / "result.json", "new result");
    set.commit();
  }
  EXPECT_EQ(read(root_ / "timer.txt"), "new timer");
  EXPECT_EQ(read(root_ / "json" / "result.json"), "new result");
  EXPECT_EQ(entries(root_ / "json"), (std::vector<std::string>{"result.json"}));

  {
    FileSet abandoned;  // staged and never committed: nothing changes, nothing stays behind
    abandoned.stage(root_ / "timer.txt", "lost");
  }
  EXPECT_EQ(read(root_ / "timer.txt"), "new timer");
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"json", "timer.txt"}));
}

TEST_F(AtomicFilesTest, OutputProblemsAreFoundBeforeAnythingIsWritten) {
  fs::create_directories(root_ / "folder");
  write(root_ / "file.txt", "x");
  // Each case pairs a path with the beginning of the expected message, or with no value where
  // writing should be possible. Missing folders are no problem, but a file standing where a folder
  // is needed is one, and so is a folder at the target.
  const struct {
    fs::path path;
    std::optional<std::string> problem;
  } cases[] = {
      {root_ / "out.txt", std::nullopt},
      {root_ / "new" / "deeper" / "out.txt", std::nullopt},
      {root_ / "file.txt", std::nullopt},
      {root_ / "folder", (root_ / "folder").string() + " is a folder, not a file."},
      {root_ / "file.txt" / "out.txt", "Cannot create the folder " + (root_ / "file.txt").string() +
                                           ": " + (root_ / "file.txt").string() +
                                           " is not a folder."},
      // Not writable even for the administrator.
      {"/proc/vuzudera/out.txt", "Cannot write in /proc: "},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> problem = output_file_problem(c.path);
    if (!c.problem) {
      EXPECT_FALSE(problem) << c.path << ": " << problem.value_or("");
    } else {
      ASSERT_TRUE(problem) << c.path;
      // rfind with position 0 tests for a prefix. The /proc case needs this, since its expected
      // text stops before the reason; the full stop at the end is checked separately.
      EXPECT_EQ(problem->rfind(*c.problem, 0), 0u) << *problem;
      EXPECT_EQ(problem->back(), '.');
    }
  }
  // The check must not create anything: the folder "new" from the second case is absent.
  EXPECT_EQ(entries(root_), (std::vector<std::string>{"file.txt", "folder"}));

  fs::create_symlink(root_ / "file.txt", root_ / "link.txt");
  // same_file looks at what the paths lead to, so a link equals its target; two missing paths are
  // not the same file, even when spelled alike.
  EXPECT_TRUE(same_file(root_ / "link.txt", root_ / "folder" / ".." / "file.txt"));
  EXPECT_FALSE(same_file(root_ / "folder", root_ / "file.txt"));
  EXPECT_FALSE(same_file(root_ / "missing", root_ / "missing"));
  // A write replaces an entry: two links to one file are two entries, one name is one entry.
  EXPECT_FALSE(same_entry(root_ / "link.txt", root_ / "file.txt"));
  EXPECT_TRUE(same_entry(root_ / "folder" / ".." / "file.txt", root_ / "file.txt"));
  // The folder "new" does not exist, so entries must also compare equal where the path cannot be
  // looked up on disk.
  EXPECT_TRUE(same_entry(root_ / "new" / "a.txt", root_ / "new" / "." / "a.txt"));
}

}  // namespace
}  // namespace foundation::atomic_files
