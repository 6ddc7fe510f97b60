/*
 * Runs the frame extraction and its caching provider against a short generated video. A provider
 * starts extracting the first hits when it is built; most tests wait until `pending_indexes()` is
 * empty and then call `load()`, which gives the picture itself and queues the neighbours. Two
 * stores are checked apart: the picture files in the provider's own folder, through
 * `frame_path()`, and the pictures held in memory, through `is_cached()`. Failure cases expect an
 * empty picture or a `ReviewFrameError`, with no file left behind.
 */
#include "reradade_rador_uva/hit_editor/review_frame_provider.hpp"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "hit_editor_support.hpp"
#include "reradade_rador_uva/hit_editor/review_frame.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

using testing::generated_video;
using testing::hits_at;
using testing::wait_until;

// Hit i lies at 0.2 + 0.4 * i seconds, so index 5 is at 2.2. Eight hits leave room for a middle
// hit with two neighbours on both sides and others beyond their reach.
const std::vector<double> kEightHits = {0.2, 0.6, 1.0, 1.4, 1.8, 2.2, 2.6, 3.0};

TEST(ReviewFrame, WritesOnePictureKeepingTheAspectRatioAndFailsWithoutLeavingAFile) {
  QTemporaryDir folder;
  const QString output = folder.filePath("frame.png");
  extract_review_frame(generated_video(), 1.0, output);
  EXPECT_EQ(QImage(output).size(), QSize(960, 720));  // 4:3 fitted into 1280x720

  // Both failures below write to this one path, so its absence is checked after each of them.
  const QString missing = folder.filePath("missing.png");
  EXPECT_THROW(extract_review_frame(folder.filePath("no-such-video.mp4"), 1.0, missing),
               ReviewFrameError);
  EXPECT_FALSE(QFileInfo::exists(missing));
  // Past the end there is no frame either.
  EXPECT_THROW(extract_review_frame(generated_video(), 60.0, missing), ReviewFrameError);
  EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(ReviewFrameProvider, ExtractsTheFirstTwoFramesAtOnceAndAFarHitOnTheSpot) {
  ReviewFrameProvider provider(generated_video(), hits_at(kEightHits));
  EXPECT_EQ(provider.worker_count(), 2);
  EXPECT_TRUE(QFileInfo(provider.frames_directory()).fileName().startsWith("zodezo-hit-frames-"));
  // Checked straight after construction, without a wait: an index has to stay pending until the
  // test waits, however fast its worker is.
  EXPECT_EQ(provider.pending_indexes(), (std::vector<int>{0, 1}));
  ASSERT_TRUE(wait_until([&] { return provider.pending_indexes().empty(); }));
  EXPECT_TRUE(QFileInfo::exists(provider.frame_path(0)));
  EXPECT_TRUE(QFileInfo::exists(provider.frame_path(1)));
  EXPECT_TRUE(QFileInfo(provider.frame_path(1)).fileName() == "hit-0001.png");
  EXPECT_FALSE(QFileInfo::exists(provider.frame_path(5)));

  const QPixmap far = provider.load(5, kEightHits[5]);
  EXPECT_EQ(far.size(), QSize(960, 720));
  EXPECT_TRUE(provider.is_cached(5));
  // Prefetching reaches two hits to either side: 5 - 2 = 3 up to 5 + 2 = 7, without 5 itself,
  // which was just loaded.
  EXPECT_EQ(provider.pending_indexes(), (std::vector<int>{3, 4, 6, 7}));
  ASSERT_TRUE(wait_until([&] { return provider.pending_indexes().empty(); }));
  for (const int index : {3, 4, 6, 7}) EXPECT_TRUE(QFileInfo::exists(provider.frame_path(index)));
  // Index 2 is three away from 5 and not among the first two, so nothing has asked for it.
  EXPECT_FALSE(QFileInfo::exists(provider.frame_path(2)));

  // Prefetched frames are read back by the workers and cached when their jobs report.
  EXPECT_TRUE(provider.is_cached(6));
  // Frames at other times show other pictures; the same frame comes back from the cache.
  EXPECT_NE(provider.load(4, kEightHits[4]).toImage(), far.toImage());
  // A pixmap built again from the file would get a new cache key. Equal keys therefore show that
  // the very same picture was kept, even with index 4 loaded in between.
  EXPECT_EQ(provider.load(5, kEightHits[5]).cacheKey(), far.cacheKey());
}

TEST(ReviewFrameProvider, UsesAFrameFileThatExistsAndNeverQueuesIt) {
  ReviewFrameProvider provider(generated_video(), hits_at(kEightHits));
  ASSERT_TRUE(wait_until([&] { return provider.pending_indexes().empty(); }));
  // The odd size of 12 by 10 is the marker: a frame taken from the video would be 960 by 720, so
  // the size tells which source was used.
  QImage marked(12, 10, QImage::Format_RGB32);
  marked.fill(Qt::red);
  ASSERT_TRUE(marked.save(provider.frame_path(4)));
  ASSERT_TRUE(marked.save(provider.frame_path(3)));

  EXPECT_EQ(provider.load(4, kEightHits[4]).size(), QSize(12, 10));
  // Neighbours 2, 5 and 6 are queued; 3 has its file already.
  EXPECT_EQ(provider.pending_indexes(), (std::vector<int>{2, 5, 6}));
  ASSERT_TRUE(wait_until([&] { return provider.pending_indexes().empty(); }));
  // Still the marked picture, so the prefetch around index 4 did not overwrite the existing file.
  EXPECT_EQ(QImage(provider.frame_path(3)).size(), QSize(12, 10));
}

TEST(ReviewFrameProvider, WaitsForARunningJobAndRunsAQueuedOneItself) {
  ReviewFrameProvider provider(generated_video(), hits_at(kEightHits));
  // Both first frames are queued or running: loading either gives its picture right away.
  EXPECT_FALSE(provider.load(1, kEightHits[1]).isNull());
  EXPECT_FALSE(provider.load(0, kEightHits[0]).isNull());
  // Loading 1 queues 2 and 3; loading 0 asks for 1 and 2, which are done or queued already.
  // Nothing waits in between, so both are still listed.
  EXPECT_EQ(provider.pending_indexes(), (std::vector<int>{2, 3}));
}

TEST(ReviewFrameProvider, AVideoThatCannotBeReadGivesEmptyPicturesAndIsTriedAgain) {
  QTemporaryDir folder;
  const QString video = folder.filePath("later.mp4");  // not there yet
  ReviewFrameProvider provider(video, hits_at(kEightHits));
  // The spy is attached after the constructor has queued its two jobs. Counting to 2 relies on no
  // signal being emitted before the wait begins.
  QSignalSpy extracted(&provider, &ReviewFrameProvider::frame_extracted);
  ASSERT_TRUE(wait_until([&] { return extracted.count() == 2; }));
  // The second signal argument tells whether the extraction succeeded.
  EXPECT_FALSE(extracted.at(0).at(1).toBool());
  EXPECT_FALSE(QFileInfo::exists(provider.frame_path(0)));

  EXPECT_TRUE(provider.load(0, kEightHits[0]).isNull());
  EXPECT_FALSE(provider.is_cached(0));
  EXPECT_TRUE(provider.pending_indexes().empty());  // nothing prefetched after a failure

  // The same provider is used on purpose: an earlier failure must not be remembered once the video
  // is there.
  ASSERT_TRUE(QFile::copy(generated_video(), video));
  EXPECT_EQ(provider.load(0, kEightHits[0]).size(), QSize(960, 720));
  EXPECT_TRUE(provider.is_cached(0));
}

TEST(ReviewFrameProvider, TheFrameShownIsReadBeforeEveryPrefetch) {
  // Twenty hits 0.2 seconds apart, index i at 0.1 + 0.2 * i, leave enough distance for jumps whose
  // neighbourhoods mostly do not overlap.
  const std::vector<double> times = {0.1, 0.3, 0.5, 0.7, 0.9, 1.1, 1.3, 1.5, 1.7, 1.9, 2.1, 2.3,
                                     2.5, 2.7, 2.9, 3.1, 3.3, 3.5, 3.7, 3.9};
  ReviewFrameProvider provider(generated_video(), hits_at(times));
  // Far jumps while the neighbours of the previous ones are still being read: every frame shown
  // is the picture at its own time (the same as a fresh read), whatever was interrupted for it.
  for (const int index : {19, 2, 15, 8, 0, 12}) {
    SCOPED_TRACE(index);
    const QImage shown = provider.load(index, times[index]).toImage();
    ASSERT_FALSE(shown.isNull());
    // A new reader for each index gives a reference that cannot depend on where an earlier read
    // left off.
    ReviewFrameReader fresh(generated_video());
    // Images of different pixel formats do not compare equal, so the shown picture is converted
    // first.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB888), fresh.frame(times[index]));
  }
  ASSERT_TRUE(wait_until([&] { return provider.pending_indexes().empty(); }));
  // These are neighbours of 19 (17, 18) and of 15 (13, 14, 16). Interrupted prefetches have to be
  // finished later, not dropped.
  for (const int index : {17, 18, 13, 14, 16}) EXPECT_TRUE(provider.is_cached(index)) << index;
}

TEST(ReviewFrameProvider, ReplacesAFrameFileThatCannotBeRead) {
  ReviewFrameProvider provider(generated_video(), hits_at(kEightHits));
  ASSERT_TRUE(wait_until([&] { return provider.pending_indexes().empty(); }));
  QFile broken(provider.frame_path(6));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a picture");
  broken.close();
  // The file exists, so it is used and gives no picture. This first failure must also clear it
  // away, or the next load would fail on it again.
  EXPECT_TRUE(provider.load(6, kEightHits[6]).isNull());
  EXPECT_FALSE(provider.load(6, kEightHits[6]).isNull());
}

TEST(ReviewFrameProvider, WithoutATemporaryFolderWritesNothingAnywhere) {
  const QString video = generated_video();  // made before the temporary folder goes missing
  const QByteArray saved = qgetenv("TMPDIR");
  QTemporaryDir working;
  // A file where the temporary folder should be: no folder can be made in it.
  QFile blocker(working.filePath("not-a-folder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("TMPDIR", blocker.fileName().toLocal8Bit());
  // The working directory moves into the watched folder, so that a file written under a relative
  // path would show up in the listing at the end.
  const QString previous = QDir::currentPath();
  QDir::setCurrent(working.path());
  {
    ReviewFrameProvider provider(video, hits_at(kEightHits));
    EXPECT_TRUE(provider.pending_indexes().empty());
    EXPECT_TRUE(provider.load(0, kEightHits[0]).isNull());
  }
  // Both process-wide settings are put back only after the provider is destroyed, so its whole
  // life is spent without a usable temporary folder.
  QDir::setCurrent(previous);
  qputenv("TMPDIR", saved);
  EXPECT_EQ(QDir(working.path()).entryList(QDir::Files), QStringList{"not-a-folder"});
}

TEST(ReviewFrameProvider, KeepsTheFramesNearestTheShownHitInMemory) {
  QTemporaryDir folder;
  // All hits share one time, so frames have to be told apart by index. The video does not exist,
  // so every picture loaded below can come only from the files saved here.
  std::vector<double> times(40, 1.0);
  ReviewFrameProvider provider(folder.filePath("missing.mp4"), hits_at(times));
  QSignalSpy extracted(&provider, &ReviewFrameProvider::frame_extracted);
  ASSERT_TRUE(wait_until([&] { return extracted.count() == 2; }));  // no such video
  QImage small(8, 6, QImage::Format_RGB32);
  small.fill(Qt::blue);
  for (int index = 0; index < 40; ++index) ASSERT_TRUE(small.save(provider.frame_path(index)));

  for (int index = 0; index < 40; ++index) EXPECT_FALSE(provider.load(index, 1.0).isNull());
  int cached = 0;
  for (int index = 0; index < 40; ++index) cached += provider.is_cached(index);
  // Loading upwards ends at 39, so the frames kept are the ones nearest to it: from 40 -
  // REVIEW_FRAME_CACHE_LIMIT to 39.
  EXPECT_EQ(cached, REVIEW_FRAME_CACHE_LIMIT);
  EXPECT_FALSE(provider.is_cached(0));
  EXPECT_TRUE(provider.is_cached(39));
  EXPECT_TRUE(provider.is_cached(40 - REVIEW_FRAME_CACHE_LIMIT));
  EXPECT_FALSE(provider.load(0, 1.0).isNull());  // read again from its file
}

TEST(ReviewFrame, ACancelledReadEndsAtOnceAndAPipeIsNoVideo) {
  QTemporaryDir folder;
  const QString output = folder.filePath("frame.png");
  // Set before the call, so the read has to notice the flag without any help from timing.
  std::atomic<bool> cancel{true};
  EXPECT_THROW(extract_review_frame(generated_video(), 2.0, output, &cancel), ReviewFrameError);
  EXPECT_FALSE(QFileInfo::exists(output));

  // A pipe named like a video would never end: it is refused before it is read.
  QElapsedTimer timer;
  timer.start();
  const QString fifo = folder.filePath("never.mp4");
  ASSERT_EQ(QProcess::execute("mkfifo", {fifo}), 0);
  EXPECT_THROW(extract_review_frame(fifo, 0.0, output), ReviewFrameError);
  // The timer also covers running `mkfifo`; the wide bound only has to tell a refusal from a read
  // that blocks for good.
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_FALSE(QFileInfo::exists(output));
}

TEST(ReviewFrameProvider, CloseEndsTheWorkersAndDeletesTheFolderOnce) {
  const QString video = generated_video();
  QString folder;
  {
    ReviewFrameProvider provider(video, hits_at({0.5}));
    // One hit gets one worker, where eight hits got two.
    EXPECT_EQ(provider.worker_count(), 1);
    folder = provider.frames_directory();
    EXPECT_TRUE(QFileInfo::exists(folder));
    provider.close();  // while the first extraction may still run
    EXPECT_TRUE(provider.is_closed());
    EXPECT_FALSE(QFileInfo::exists(folder));
    // After closing, `load()` gives an empty picture, and a second `close()` has to be harmless
    // because the destructor closes as well.
    EXPECT_TRUE(provider.load(0, 0.5).isNull());
    provider.close();
  }
  {
    ReviewFrameProvider provider(video, hits_at(kEightHits));
    folder = provider.frames_directory();
  }  // destruction closes too
  EXPECT_FALSE(QFileInfo::exists(folder));
}

}  // namespace
}  // namespace reradade_rador_uva::hit_editor
