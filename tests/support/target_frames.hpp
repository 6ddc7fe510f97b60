#pragma once
// Pictures of a tan target on black, drawn with OpenCV, and small videos made from them with
// ffmpeg: the inputs of the hit-position tests and benchmark.

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace vz_test {

// The tan of a cardboard target (blue, green, red).
inline const cv::Scalar TARGET_TAN(140, 180, 210);

// A black picture with a filled tan rectangle of `size` centred on `centre` (a centre x.5 is not
// representable: with even sizes the box spans centre - size/2 .. centre + size/2 - 1).
cv::Mat picture_with_target(cv::Size picture, cv::Point centre, cv::Size size);
inline cv::Mat blank_picture(cv::Size picture) { return cv::Mat::zeros(picture, CV_8UC3); }

// The picture's bytes, row by row (blue, green, red).
std::string picture_bytes(const cv::Mat& picture);

// Writes a video that shows each picture for one second at 10 frames per second. `codec` is the
// ffmpeg encoder with its options, e.g. {"-c:v", "ffv1", "-pix_fmt", "bgr0"} for an exact
// (lossless RGB) picture or {"-c:v", "libx264", "-pix_fmt", "yuv420p"}.
void write_picture_video(const std::filesystem::path& path, const std::vector<cv::Mat>& pictures,
                         const std::vector<std::string>& codec);

}  // namespace vz_test
