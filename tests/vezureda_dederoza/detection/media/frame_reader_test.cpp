#include "vezureda_dederoza/detection/media/frame_reader.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "support/ffmpeg_media.hpp"
#include "support/ffmpeg_reference.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vezureda_dederoza::detection {
namespace {

namespace fs = std::filesystem;

constexpr FrameRequest kAnalysis{480, 270, FrameFit::cover_and_crop, PixelOrder::bgr, false};

// Videos made once for the suite, each with a moving picture so that neighbouring frames differ.
class FrameReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = std::make_unique<QTemporaryDir>();
    const auto make = [](const char* name, const std::vector<std::string>& arguments) {
      std::vector<std::string> all{"-f", "lavfi", "-i"};
      all.insert(all.end(), arguments.begin(), arguments.end());
      all.push_back(path(name).string());
      vz_test::run_ffmpeg(all);
    };
    // H.264 with B-frames (referenced and not) and a key frame every 24 frames, as cameras store
    // it; H.265 likewise.
    make("h264.mp4", {"testsrc2=size=1280x720:rate=30", "-t", "4", "-c:v", "libx264", "-preset",
                      "veryfast", "-g", "24", "-bf", "3", "-pix_fmt", "yuv420p"});
    make("hevc.mp4", {"testsrc2=size=640x360:rate=30", "-t", "3", "-c:v", "libx265", "-preset",
                      "veryfast", "-x265-params", "keyint=40:bframes=4:log-level=error",
                      "-pix_fmt", "yuv420p"});
    // 4:3 and full-range pictures, an odd size, and a rotated phone video.
    make("four-three.mp4", {"testsrc2=size=640x480:rate=25", "-t", "2", "-c:v", "libx264",
                            "-preset", "veryfast", "-pix_fmt", "yuvj420p"});
    make("odd.mkv", {"testsrc2=size=481x271:rate=24", "-t", "2", "-c:v", "mpeg4", "-q:v", "3"});
    make("upright.mp4", {"testsrc2=size=320x240:rate=30", "-t", "2", "-c:v", "libx264", "-preset",
                         "veryfast", "-pix_fmt", "yuv420p"});
    vz_test::run_ffmpeg({"-i", path("upright.mp4").string(), "-c", "copy", "-metadata:s:v:0",
                         "rotate=90", path("rotated.mp4").string()});
  }
  static void TearDownTestSuite() { directory_.reset(); }
  static fs::path path(const char* name) {
    return fs::path(directory_->path().toStdString()) / name;
  }

  static inline std::unique_ptr<QTemporaryDir> directory_;
};

// Largest difference of one channel value between two pictures of the same size.
int largest_difference(const std::string& a, const std::string& b) {
  int largest = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    largest = std::max(largest, std::abs(static_cast<unsigned char>(a[i]) -
                                         static_cast<unsigned char>(b[i])));
  }
  return largest;
}

TEST_F(FrameReaderTest, AnalysisFramesAreTheFfmpegCommandsPictures) {
  // In time order (read forward through key-frame intervals), then backwards, with times on a
  // frame boundary, between frames, before the first frame and past the end.
  const struct {
    const char* video;
    std::vector<double> seconds;
  } cases[] = {
      {"h264.mp4", {0.0, 0.2, 0.21, 1.0, 1.0333333, 1.51, 1.52, 2.9, 3.95, 1.2, 0.5, 5.0}},
      {"hevc.mp4", {0.25, 0.9, 1.0, 1.61, 2.9, 0.3}},
      {"four-three.mp4", {0.1, 0.5, 1.37, 0.04}},
      {"odd.mkv", {0.3, 1.25, 0.9}},
      {"rotated.mp4", {0.5, 1.5}},
  };
  for (const auto& c : cases) {
    VideoFrameReader reader(path(c.video));
    for (const double seconds : c.seconds) {
      SCOPED_TRACE(std::string(c.video) + " at " + std::to_string(seconds));
      const std::string expected = vz_test::ffmpeg_frame_bgr(path(c.video), seconds, 480, 270);
      const std::optional<FramePicture> picture = reader.frame_at(seconds, kAnalysis);
      if (expected.empty()) {
        EXPECT_FALSE(picture);
        continue;
      }
      ASSERT_TRUE(picture);
      EXPECT_EQ(picture->width, 480);
      EXPECT_EQ(picture->height, 270);
      ASSERT_EQ(picture->pixels.size(), expected.size());
      // The same decoder, scaler and options: the same bytes.
      EXPECT_EQ(largest_difference(picture->pixels, expected), 0);
    }
  }
}

TEST_F(FrameReaderTest, ReadsForwardWithoutSeekingInsideAKeyFrameInterval) {
  VideoFrameReader reader(path("h264.mp4"));
  // Key frames every 0.8 s: four shots inside the first interval need the first seek only.
  for (const double seconds : {0.1, 0.3, 0.31, 0.7}) ASSERT_TRUE(reader.frame_at(seconds, kAnalysis));
  EXPECT_EQ(reader.seek_count(), 1);
  ASSERT_TRUE(reader.frame_at(2.5, kAnalysis));  // three intervals on: seeking is cheaper
  EXPECT_EQ(reader.seek_count(), 2);
  ASSERT_TRUE(reader.frame_at(0.2, kAnalysis));  // backwards
  EXPECT_EQ(reader.seek_count(), 3);
}

TEST_F(FrameReaderTest, DisplayedOrientationTurnsAndFitsThePicture) {
  const FrameRequest review{1280, 720, FrameFit::inside, PixelOrder::rgb, true};
  VideoFrameReader rotated(path("rotated.mp4"));
  const auto turned = rotated.frame_at(1.0, review);
  ASSERT_TRUE(turned);
  // 320x240 stored, shown upright as 240x320, fitted into 1280x720.
  EXPECT_EQ(turned->width, 540);
  EXPECT_EQ(turned->height, 720);
  // Turned the way the ffmpeg program turns it (which scales after turning, so pixels differ
  // slightly; a turn the wrong way differs everywhere).
  const std::string shown = run_command_bytes(
      {"ffmpeg", "-v", "error", "-ss", "1.000000", "-i", path("rotated.mp4").string(), "-frames:v",
       "1", "-vf", "scale=1280:720:force_original_aspect_ratio=decrease", "-pix_fmt", "rgb24", "-f",
       "rawvideo", "-"});
  ASSERT_EQ(shown.size(), turned->pixels.size());
  double total = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    total += std::abs(static_cast<unsigned char>(shown[i]) -
                      static_cast<unsigned char>(turned->pixels[i]));
  }
  EXPECT_LT(total / static_cast<double>(shown.size()), 3.0);
  VideoFrameReader four_three(path("four-three.mp4"));
  const auto fitted = four_three.frame_at(1.0, review);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->width, 960);
  EXPECT_EQ(fitted->height, 720);
}

TEST_F(FrameReaderTest, FailuresAndCancellation) {
  EXPECT_THROW(VideoFrameReader(path("missing.mp4")), MediaError);
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "sine", "-t", "1", path("sound.wav").string()});
  try {
    VideoFrameReader sound(path("sound.wav"));
    FAIL() << "a file without pictures has no frames";
  } catch (const MediaError& error) {
    EXPECT_EQ(std::string(error.what()), path("sound.wav").string() + " does not contain a video stream.");
  }
  VideoFrameReader reader(path("h264.mp4"));
  EXPECT_THROW(reader.frame_at(1.0, kAnalysis, [] { return true; }), SubprocessCancelled);
  EXPECT_TRUE(reader.frame_at(1.0, kAnalysis));  // usable again once the flag is clear
}

TEST_F(FrameReaderTest, AReadCancelledPartWayLeavesTheReaderGivingFreshPictures) {
  // A read on its way to 0.75 s is stopped after each number of packets in turn; the reader then
  // gives every earlier time of the same key-frame interval as a fresh reader does, including
  // unreferenced pictures the stopped read had already passed over.
  const std::vector<double> later = {0.4, 0.5, 0.6};
  std::vector<std::string> fresh;
  for (const double seconds : later) {
    VideoFrameReader reader(path("upright.mp4"));
    fresh.push_back(reader.frame_at(seconds, kAnalysis).value().pixels);
  }
  for (int packets = 1; packets <= 20; ++packets) {
    for (std::size_t i = 0; i < later.size(); ++i) {
      SCOPED_TRACE("stopped after " + std::to_string(packets) + " packets, then " +
                   std::to_string(later[i]) + " s");
      VideoFrameReader reader(path("upright.mp4"));
      ASSERT_TRUE(reader.frame_at(0.1, kAnalysis));
      int asked = 0;
      EXPECT_THROW(reader.frame_at(0.75, kAnalysis, [&] { return ++asked > packets; }),
                   SubprocessCancelled);
      const std::optional<FramePicture> picture = reader.frame_at(later[i], kAnalysis);
      ASSERT_TRUE(picture);
      EXPECT_TRUE(picture->pixels == fresh[i]);
    }
  }
}

TEST(MicrosecondsTest, TimesAreTakenAsTheirSixDecimalText) {
  EXPECT_EQ(microseconds_of(12.3456789), 12345679);
  EXPECT_EQ(microseconds_of(0.0000005), 0);  // "0.000000" (half of a microsecond, to even)
  EXPECT_EQ(microseconds_of(-1.0), 0);
  EXPECT_EQ(microseconds_of(std::nan("")), 0);
  EXPECT_EQ(microseconds_of(3600.5), 3600500000);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
