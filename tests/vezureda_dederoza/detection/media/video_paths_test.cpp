/*
 * Checks how user inputs, files or folders, become the list of videos to analyse. Each test builds
 * a small tree in its own temporary folder, passes paths through `collect`, and compares the exact
 * text and order of the results. Folder contents are sorted and filtered, whereas paths given
 * directly keep their order and fail the call if unusable.
 */
#include "vezureda_dederoza/detection/media/video_paths.hpp"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {
namespace fs = std::filesystem;

class CollectVideoPathsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

  // The unnamed stream closes at the end of its statement, so the file is complete on disk before
  // the path is returned.
  fs::path touch(const std::string& relative) {
    const fs::path path = root() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path;
  }
  fs::path root() const { return fs::path(temp_.path().toStdString()); }
  std::string at(const std::string& relative) const { return (root() / relative).string(); }

  // Returns text because comparing `fs::path` objects would hide differences such as a doubled
  // separator.
  std::vector<std::string> collect(const std::vector<std::string>& inputs, bool recursive = false) {
    std::vector<std::string> texts;
    for (const fs::path& path : collect_video_paths(inputs, recursive)) texts.push_back(path.string());
    return texts;
  }

  QTemporaryDir temp_;
};

TEST_F(CollectVideoPathsTest, SortsFolderEntriesNaturallyAndKeepsOnlyVideos) {
  // Natural order puts b9 before b10, and the upper-case MOV still counts. ".mp4" is a bare name
  // with no extension, so it is dropped, while ".hidden.mkv" stays.
  for (const char* name : {"b10.mp4", "b9.MOV", "notes.txt", "a.mp4", ".hidden.mkv", ".mp4", "x."}) {
    touch(std::string("clips/") + name);
  }
  fs::create_directories(root() / "clips" / "folder.mp4");
  EXPECT_EQ(collect({at("clips")}),
            (std::vector<std::string>{at("clips/.hidden.mkv"), at("clips/a.mp4"),
                                      at("clips/b9.MOV"), at("clips/b10.mp4")}));
}

TEST_F(CollectVideoPathsTest, RecursionSortsAllEntriesTogetherAndSkipsLinkedFolders) {
  touch("clips/b.mp4");
  touch("clips/a/z.mov");
  touch("clips/a/deeper/y.m2ts");
  touch("elsewhere/linked.mp4");
  // A link to a folder is not entered even when recursing, but a link to a video is listed under
  // its own name, not its target's.
  fs::create_directory_symlink(root() / "elsewhere", root() / "clips" / "link-to-folder");
  fs::create_symlink(root() / "elsewhere" / "linked.mp4", root() / "clips" / "c-link.mp4");

  EXPECT_EQ(collect({at("clips")}, /*recursive=*/false),
            (std::vector<std::string>{at("clips/b.mp4"), at("clips/c-link.mp4")}));
  EXPECT_EQ(collect({at("clips")}, /*recursive=*/true),
            (std::vector<std::string>{at("clips/a/deeper/y.m2ts"), at("clips/a/z.mov"),
                                      at("clips/b.mp4"), at("clips/c-link.mp4")}));
}

TEST_F(CollectVideoPathsTest, KeepsInputOrderAndDropsRepeats) {
  touch("clips/a.mp4");
  touch("clips/b.mp4");
  touch("z.avi");
  // The folder adds only a.mp4, since b.mp4 was already given, so b stays ahead of a. "./z.avi" is
  // the first file spelled differently, and the first spelling wins.
  EXPECT_EQ(collect({at("z.avi"), at("clips/b.mp4"), at("clips") + "/", at("./z.avi")}),
            (std::vector<std::string>{at("z.avi"), at("clips/b.mp4"), at("clips/a.mp4")}));
}

TEST_F(CollectVideoPathsTest, RejectsMissingAndUnsupportedInputs) {
  touch("ok.mp4");
  touch("notes.txt");
  for (const std::string& bad : {at("missing.mp4"), at("notes.txt")}) {
    try {
      // The valid file comes first to show that one bad input fails the whole call.
      collect({at("ok.mp4"), bad});
      ADD_FAILURE() << "accepted " << bad;
    } catch (const AnalysisError& error) {
      EXPECT_EQ(std::string(error.what()), "Unsupported input path: " + bad);
    }
  }
  // An empty folder is a valid input that yields no videos.
  fs::create_directories(root() / "empty");
  EXPECT_TRUE(collect({at("empty")}).empty());
}

TEST_F(CollectVideoPathsTest, ExpandsTheHomeFolder) {
  // HOME belongs to the whole process, so it is put back below. A failed EXPECT does not leave the
  // test, so the restoring line is still reached.
  const QByteArray saved_home = qgetenv("HOME");
  qputenv("HOME", temp_.path().toUtf8());
  touch("videos/run.mp4");
  EXPECT_EQ(collect({"~/videos"}), std::vector<std::string>{at("videos/run.mp4")});
  qputenv("HOME", saved_home);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
