#include "vezureda_dederoza/detection/media/pooled_frames.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "support/ffmpeg_media.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vezureda_dederoza::detection {
namespace {

namespace fs = std::filesystem;

constexpr FrameRequest kAnalysis{480, 270, FrameFit::cover_and_crop, PixelOrder::bgr, false};

class PooledFramesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = std::make_unique<QTemporaryDir>();
    // H.264 with referenced and unreferenced B-frames and key frames 0.2 s to 2.9 s apart.
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "6", "-c:v",
                         "libx264", "-preset", "veryfast", "-bf", "3", "-g", "300", "-sc_threshold",
                         "0", "-force_key_frames", "0,0.4,0.6,3.5,3.7,5.2", "-pix_fmt", "yuv420p",
                         path("intervals.mp4").string()});
    // No pictures from 1 s to 3 s: the frame for 1.5 s is the key frame at 3 s, so a reader that
    // gave it decodes on for 3.2 s although 3.2 s lies past that key frame (without B-frames the
    // index counts key frames by the time they show).
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "4", "-vf",
                         "setpts='if(gte(T,1),PTS+2/TB,PTS)'", "-fps_mode", "passthrough", "-c:v",
                         "libx264", "-preset", "veryfast", "-bf", "0", "-g", "300", "-sc_threshold",
                         "0", "-force_key_frames", "0,3", "-pix_fmt", "yuv420p",
                         path("gap.mp4").string()});
  }
  static void TearDownTestSuite() { directory_.reset(); }
  static fs::path path(const char* name) { return fs::path(directory_->path().toStdString()) / name; }

  static inline std::unique_ptr<QTemporaryDir> directory_;
};

// The picture of a time, or "none" past the end of the video.
std::string picture_or_none(VideoFrameReader* reader, double seconds) {
  if (reader == nullptr) return "no reader";
  const std::optional<FramePicture> picture = reader->frame_at(seconds, kAnalysis);
  return picture ? picture->pixels : std::string("none");
}

TEST_F(PooledFramesTest, PooledReadersGiveTheSingleReadersPicturesByteForByte) {
  const struct {
    const char* video;
    std::vector<double> seconds;
    bool rereads;  // a planned boundary that the reading shows a single reader decodes across
  } cases[] = {
      // Inside intervals, on and around key frames, a repeated time, a step back, past the end.
      {"intervals.mp4",
       {0.05, 0.1, 0.39, 0.41, 0.45, 0.61, 1.0, 2.0, 3.49, 3.5, 3.55, 3.71, 3.71, 4.9, 2.2, 2.3,
        5.25, 5.9, 7.0, 7.5},
       false},
      {"gap.mp4", {0.5, 1.5, 3.2, 3.4, 4.5, 5.5}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    VideoFrameReader single(path(c.video));
    std::vector<std::string> expected;
    for (const double seconds : c.seconds) expected.push_back(picture_or_none(&single, seconds));
    for (const std::size_t workers : {1u, 2u, 4u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      PooledReadCounts counts;
      const std::vector<std::string> pooled =
          read_frames_pooled(path(c.video), c.seconds, workers, picture_or_none, &counts);
      ASSERT_EQ(pooled.size(), expected.size());
      for (std::size_t i = 0; i < pooled.size(); ++i) {
        SCOPED_TRACE("at " + std::to_string(c.seconds[i]) + " s");
        EXPECT_TRUE(pooled[i] == expected[i]);
      }
      if (workers == 1) {
        EXPECT_EQ(counts.runs, 1u);
      } else {
        EXPECT_GE(counts.runs, 2u);
        EXPECT_EQ(counts.rereads > 0, c.rereads);
      }
    }
  }
}

TEST_F(PooledFramesTest, UnreadableVideosAndCancellation) {
  const std::vector<double> seconds{0.1, 2.0, 4.0};
  EXPECT_EQ(read_frames_pooled(path("missing.mp4"), seconds, 2, picture_or_none),
            std::vector<std::string>(3, "no reader"));
  EXPECT_TRUE(read_frames_pooled(path("missing.mp4"), {}, 2, picture_or_none).empty());
  EXPECT_THROW(read_frames_pooled(path("intervals.mp4"), seconds, 2,
                                  [](VideoFrameReader* reader, double at) {
                                    return reader->frame_at(at, kAnalysis, [] { return true; });
                                  }),
               SubprocessCancelled);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
