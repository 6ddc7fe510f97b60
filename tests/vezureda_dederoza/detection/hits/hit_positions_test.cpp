#include "vezureda_dederoza/detection/hits/hit_positions.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "support/target_frames.hpp"

namespace vezureda_dederoza::detection {
namespace {

namespace fs = std::filesystem;

// Fixture networks: sure-015-hit and unsure-0149-hit answer (400, -200) with confidence 0.015 and
// 0.0149, off-canvas-hit (2000, 0) with confidence 1; channel-mean-hit answers
// (3840 (mean R - 0.5), 2160 (mean G - 0.5)) with confidence mean B, over the normalised input.
ModelHandle fixture(const char* name) {
  return OnnxModel::load(fs::path(VZ_TEST_FIXTURE_DIR) / "models" / name);
}

Time t(long numerator, long denominator = 1) {
  Time time(numerator, denominator);
  time.canonicalize();
  return time;
}

const HitPosition kFallback{64.0, 160.0};
const HitPosition kTenPixelsRight{88.0, 160.0};

// Videos made once for the suite: three seconds of 480x270 pictures stored losslessly (nothing,
// a blob on the expected location, a blob 10 px right of it), and the last picture as a 640x480
// (4:3) video, whose decode is scaled to 480x360 and cropped to the centre rows 45..314.
class HitPositionVideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = std::make_unique<QTemporaryDir>();
    const cv::Size size(480, 270);
    vz_test::write_picture_video(path("targets.mkv"),
                                 {vz_test::blank_picture(size), vz_test::picture_with_target(size, {248, 115}, {16, 24}),
                                  vz_test::picture_with_target(size, {258, 115}, {16, 24})},
                                 {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
    // (258, 115) in the analysis frame is (344, 213.3) in the 4:3 picture; a 22 x 32 box there.
    vz_test::write_picture_video(path("four-three.mkv"),
                                 {vz_test::picture_with_target({640, 480}, {344, 213}, {22, 32})},
                                 {"-c:v", "ffv1", "-pix_fmt", "bgr0"});
  }
  static void TearDownTestSuite() { directory_.reset(); }
  static fs::path path(const char* name) { return fs::path(directory_->path().toStdString()) / name; }
  static VideoMetadata video(const char* name) {
    VideoMetadata metadata;
    metadata.path = path(name);
    metadata.name = fs::path(name).stem().string();
    return metadata;
  }

  static inline std::unique_ptr<QTemporaryDir> directory_;
};

void expect_position(const HitPosition& actual, const HitPosition& expected, double tolerance = 1e-9) {
  EXPECT_NEAR(actual.first, expected.first, tolerance);
  EXPECT_NEAR(actual.second, expected.second, tolerance);
}

TEST_F(HitPositionVideoTest, ColourSearchOnDecodedFrames) {
  std::vector<std::string> statuses;
  const std::vector<Time> shots{t(1, 2), t(3, 2), t(5, 2), t(5)};  // the last after the video's end
  const auto positions = detect_hit_positions_with_network(video("targets.mkv"), shots, 0.0, nullptr,
                                                           [&](const std::string& s) { statuses.push_back(s); });
  EXPECT_EQ(statuses, std::vector<std::string>{"Finding the hits of 4 shot(s) in targets..."});
  ASSERT_EQ(positions.size(), 4u);
  expect_position(positions.at(t(1, 2)), kFallback);
  expect_position(positions.at(t(3, 2)), kFallback);
  expect_position(positions.at(t(5, 2)), kTenPixelsRight);
  expect_position(positions.at(t(5)), kFallback);

  // The frame bytes themselves: a whole analysis frame, or nothing past the end.
  EXPECT_EQ(decode_hit_position_frame(video("targets.mkv"), 2.5).size(), 480u * 270u * 3u);
  EXPECT_TRUE(decode_hit_position_frame(video("targets.mkv"), 5.0).empty());
  EXPECT_TRUE(decode_hit_position_frame(video("missing.mkv"), 0.5).empty());
}

TEST_F(HitPositionVideoTest, FrameLeadAndEmptyShotList) {
  // The decode takes the first frame from the seek time on: at 2.05 s the last picture (frame
  // 2.1 s); 200 ms earlier the middle one (frame 1.9 s).
  const auto led = detect_hit_positions_with_network(video("targets.mkv"), {t(41, 20)}, 200.0, nullptr);
  expect_position(led.at(t(41, 20)), kFallback);
  const auto unled = detect_hit_positions_with_network(video("targets.mkv"), {t(41, 20)}, 0.0, nullptr);
  expect_position(unled.at(t(41, 20)), kTenPixelsRight);

  EXPECT_EQ(hit_position_frame_seconds(t(1, 50), 50.0), 0.0);
  bool announced = false;
  EXPECT_TRUE(detect_hit_positions(video("targets.mkv"), {}, 0.0, [&](const std::string&) { announced = true; }).empty());
  EXPECT_FALSE(announced);
}

TEST_F(HitPositionVideoTest, OtherAspectRatiosAreCroppedToTheCentre) {
  const auto positions = detect_hit_positions_with_network(video("four-three.mkv"), {t(1, 2)}, 0.0, nullptr);
  // Scaling moves the blob's box by up to a pixel: 0.3 x 8 units per pixel.
  expect_position(positions.at(t(1, 2)), kTenPixelsRight, 2.5);
}

TEST_F(HitPositionVideoTest, NetworkAnswersWhenConfidentAndOnTheCanvas) {
  const std::vector<Time> shots{t(5, 2)};
  const struct {
    const char* model;
    HitPosition expected;
  } cases[] = {
      {"sure-015-hit.onnx", {400.0, -200.0}},
      {"unsure-0149-hit.onnx", kTenPixelsRight},  // below 0.015: the colour search decides
      {"off-canvas-hit.onnx", kTenPixelsRight},   // x = 2000 lies outside -1920..1920
      {"narrow-input-reload.onnx", kTenPixelsRight},  // cannot run on a picture
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const auto positions = detect_hit_positions_with_network(video("targets.mkv"), shots, 0.0, fixture(c.model));
    expect_position(positions.at(t(5, 2)), c.expected, 1e-4);
  }
}

TEST(HitNetworkTest, InputIsNormalisedRedFirst) {
  // A uniform picture: the network sees (value / 255 - mean) / deviation per channel.
  const cv::Scalar bgr(200, 130, 160);
  const cv::Mat picture(270, 480, CV_8UC3, bgr);
  std::mutex lock;
  const auto position =
      detect_trained_target_position(vz_test::picture_bytes(picture), *fixture("channel-mean-hit.onnx"), lock);
  ASSERT_TRUE(position);
  // The network averages 57600 values in single precision, so allow a few units. Unnormalised
  // values would give x = 489, blue and red swapped x = 3094.
  const double red = (160 / 255.0 - 0.485) / 0.229, green = (130 / 255.0 - 0.456) / 0.224;
  EXPECT_NEAR(position->first, 3840.0 * (red - 0.5), 3.0);
  EXPECT_NEAR(position->second, 2160.0 * (green - 0.5), 3.0);
  // A blue mean below 0.015 after normalisation is not confident.
  const cv::Mat dim(270, 480, CV_8UC3, cv::Scalar(100, 130, 160));
  EXPECT_FALSE(detect_trained_target_position(vz_test::picture_bytes(dim), *fixture("channel-mean-hit.onnx"), lock));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
