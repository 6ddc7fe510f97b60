#include "vezureda_dederoza/detection/hits/hit_color_search.hpp"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "support/target_frames.hpp"

namespace vezureda_dederoza::detection {
namespace {

const cv::Size kFrame(480, 270);

HitPosition search(const cv::Mat& picture) { return detect_center_target_position(vz_test::picture_bytes(picture)); }

// The expected location is (248, 115) in analysis pixels; a blob moves the answer 0.3 of the way
// towards its centre, 8 units per pixel, y upwards.
TEST(HitColorSearchTest, BlobsNearTheExpectedLocation) {
  const struct {
    const char* name;
    cv::Point centre;
    cv::Size size;
    HitPosition expected;
  } cases[] = {
      {"exactly at the expected location", {248, 115}, {16, 24}, {64.0, 160.0}},
      {"10 px right", {258, 115}, {16, 24}, {88.0, 160.0}},
      {"10 px up", {248, 105}, {16, 24}, {64.0, 184.0}},
      {"7 px right, 5 px down", {255, 120}, {16, 24}, {80.8, 148.0}},
      {"24 px away at most", {248, 139}, {16, 24}, {64.0, 102.4}},
      {"25 px away: ignored", {273, 115}, {16, 24}, {64.0, 160.0}},
      {"too flat for a target", {248, 115}, {40, 10}, {64.0, 160.0}},
      {"too small", {248, 115}, {4, 4}, {64.0, 160.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HitPosition position = search(vz_test::picture_with_target(kFrame, c.centre, c.size));
    EXPECT_NEAR(position.first, c.expected.first, 1e-9);
    EXPECT_NEAR(position.second, c.expected.second, 1e-9);
  }
}

TEST(HitColorSearchTest, NothingToFind) {
  EXPECT_EQ(search(vz_test::blank_picture(kFrame)), AUTO_HIT_FALLBACK_POSITION);
  // Grey, blue and white are no target colours.
  for (const cv::Scalar& colour : {cv::Scalar(128, 128, 128), cv::Scalar(200, 60, 20), cv::Scalar(255, 255, 255)}) {
    cv::Mat picture = vz_test::blank_picture(kFrame);
    cv::rectangle(picture, cv::Rect(250, 103, 16, 24), colour, cv::FILLED);
    EXPECT_EQ(search(picture), AUTO_HIT_FALLBACK_POSITION);
  }
  EXPECT_EQ(detect_center_target_position(std::string(100, '\0')), AUTO_HIT_FALLBACK_POSITION);
}

TEST(HitColorSearchTest, NearerBlobWinsAndTheSearchRegionCutsBlobs) {
  cv::Mat two = vz_test::picture_with_target(kFrame, {252, 115}, {16, 24});
  cv::rectangle(two, cv::Rect(222, 103, 16, 24), vz_test::TARGET_TAN, cv::FILLED);  // centre 230: 18 px away
  EXPECT_NEAR(search(two).first, 64.0 + 0.3 * 4 * 8, 1e-9);

  // Rows 60..131 drawn; the blur adds a row on either side and the search region starts at row
  // 78, so the blob spans rows 78..132 and is centred at 105.5.
  const HitPosition cut = search(vz_test::picture_with_target(kFrame, {248, 96}, {16, 72}));
  EXPECT_NEAR(cut.first, 64.0, 1e-9);
  EXPECT_NEAR(cut.second, (135.0 - (115.0 + 0.3 * (105.5 - 115.0))) * 8.0, 1e-9);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
