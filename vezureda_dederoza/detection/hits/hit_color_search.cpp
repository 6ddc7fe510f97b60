/*
 * Finds a target-coloured blob near the expected hit place and nudges the fallback position
 * towards it. The frame becomes a binary mask, the mask's outer contours are filtered and scored
 * one by one, and the highest score wins. Filtering and scoring work in analysis pixels with y
 * downwards; only the final return converts to hit coordinates with y upwards.
 */
#include "vezureda_dederoza/detection/hits/hit_color_search.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

namespace vezureda_dederoza::detection {
namespace {

// The fallback position in analysis pixels: (248, 115).
constexpr double kExpectedX = AUTO_HIT_FRAME_WIDTH / 2.0 + AUTO_HIT_FALLBACK_POSITION.first / AUTO_HIT_UNITS_PER_PIXEL;
// Subtracted because hit coordinates grow upwards while image rows grow downwards: 135 - 160 / 8 =
// 115.
constexpr double kExpectedY =
    AUTO_HIT_FRAME_HEIGHT / 2.0 - AUTO_HIT_FALLBACK_POSITION.second / AUTO_HIT_UNITS_PER_PIXEL;

// Target-coloured pixels (OpenCV 8-bit HSV: hue 0..180) inside the search region, cleaned of
// specks and with gaps in tall shapes closed.
cv::Mat target_mask(const cv::Mat& frame) {
  cv::Mat blurred, hsv, mask;
  cv::GaussianBlur(frame, blurred, cv::Size(5, 5), 0);
  cv::cvtColor(blurred, hsv, cv::COLOR_BGR2HSV);
  cv::inRange(hsv, cv::Scalar(3, 12, 45), cv::Scalar(38, 220, 255), mask);

  const auto [left, top, right, bottom] = AUTO_HIT_ANALYSIS_ROI;
  cv::Mat region = cv::Mat::zeros(mask.size(), CV_8U);
  region(cv::Rect(left, top, right - left, bottom - top)).setTo(255);
  mask &= region;

  // Opening comes first: closing before it could join specks into shapes large enough to survive.
  // The 3 x 7 closing kernel bridges mainly vertical gaps.
  cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
  cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 7)));
  return mask;
}

struct Blob {
  double score;
  double centre_x;
  double centre_y;
  // Equal scores are settled by the larger x, then the larger y, so the choice does not depend on
  // contour order.
  auto key() const { return std::tie(score, centre_x, centre_y); }
};

// A contour that is target-sized, target-shaped and near the expected location, with its score.
std::optional<Blob> score_contour(const std::vector<cv::Point>& contour) {
  const double area = cv::contourArea(contour);
  const cv::Rect box = cv::boundingRect(contour);
  if (area < 18.0 || area > 3000.0) return std::nullopt;
  if (box.width < 4 || box.width > 70 || box.height < 7 || box.height > 110) return std::nullopt;
  // The width is at least 4 here, so the division is defined.
  const double aspect = static_cast<double>(box.height) / box.width;
  if (aspect < 0.65 || aspect > 4.0) return std::nullopt;

  const double centre_x = box.x + box.width / 2.0;
  const double centre_y = box.y + box.height / 2.0;
  const double distance = std::hypot(centre_x - kExpectedX, centre_y - kExpectedY);
  if (distance > AUTO_HIT_POSITION_MAX_DISTANCE_PIXELS) return std::nullopt;

  std::vector<cv::Point> hull;
  cv::convexHull(contour, hull);
  // The floor of 1 keeps a tiny hull from inflating the ratio or dividing by zero.
  const double solidity = area / std::max(cv::contourArea(hull), 1.0);
  const double fill = area / (static_cast<double>(box.width) * box.height);
  if (solidity < 0.42 || fill < 0.24) return std::nullopt;

  // Nearness counts most, then size up to 250 square pixels, then solidity. A blob 12 pixels away
  // with area 125 and solidity 0.9 scores 0.5 + 0.15 + 0.18 = 0.83.
  const double score = 1.0 - distance / AUTO_HIT_POSITION_MAX_DISTANCE_PIXELS +
                       0.3 * std::min(1.0, area / 250.0) + 0.2 * solidity;
  return Blob{score, centre_x, centre_y};
}

}  // namespace

HitPosition detect_center_target_position(std::string_view frame_bytes) {
  if (frame_bytes.size() != AUTO_HIT_FRAME_BYTES) return AUTO_HIT_FALLBACK_POSITION;
  // OpenCV only reads the bytes here.
  const cv::Mat frame(AUTO_HIT_FRAME_HEIGHT, AUTO_HIT_FRAME_WIDTH, CV_8UC3,
                      const_cast<char*>(frame_bytes.data()));
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(target_mask(frame), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);

  std::optional<Blob> best;
  for (const auto& contour : contours) {
    const std::optional<Blob> blob = score_contour(contour);
    if (blob && (!best || blob->key() > best->key())) best = blob;
  }
  if (!best) return AUTO_HIT_FALLBACK_POSITION;

  // Only part of the way: the blob is the target, the hit lies near its expected place on it.
  const double x = kExpectedX + AUTO_HIT_POSITION_BLEND * (best->centre_x - kExpectedX);
  // A blob centred at (258, 105) moves the point from (248, 115) to (251, 112), which is returned
  // as (88, 184) in hit coordinates.
  const double y = kExpectedY + AUTO_HIT_POSITION_BLEND * (best->centre_y - kExpectedY);
  return {(x - AUTO_HIT_FRAME_WIDTH / 2.0) * AUTO_HIT_UNITS_PER_PIXEL,
          (AUTO_HIT_FRAME_HEIGHT / 2.0 - y) * AUTO_HIT_UNITS_PER_PIXEL};
}

}  // namespace vezureda_dederoza::detection
