/*
 * Draws test pictures in memory and turns a list of them into a video, by writing their repeated
 * bytes to a temporary raw file beside the output and having ffmpeg encode it.
 */
#include "support/target_frames.hpp"

#include <fstream>
#include <opencv2/imgproc.hpp>

#include "support/ffmpeg_media.hpp"

namespace vz_test {

cv::Mat picture_with_target(cv::Size picture, cv::Point centre, cv::Size size) {
  cv::Mat image = blank_picture(picture);
  cv::rectangle(image, cv::Rect(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height),
                TARGET_TAN, cv::FILLED);
  return image;
}

std::string picture_bytes(const cv::Mat& picture) {
  // A view into a larger picture has gaps between its rows, which the single block copy below
  // would include; clone() packs the rows.
  const cv::Mat continuous = picture.isContinuous() ? picture : picture.clone();
  return std::string(reinterpret_cast<const char*>(continuous.data), continuous.total() * continuous.elemSize());
}

void write_picture_video(const std::filesystem::path& path, const std::vector<cv::Mat>& pictures,
                         const std::vector<std::string>& codec) {
  constexpr int kFramesPerPicture = 10;
  const std::filesystem::path raw = path.string() + ".bgr24";
  {
    // The inner scope closes the stream, and so flushes it, before ffmpeg opens the file.
    std::ofstream out(raw, std::ios::binary);
    for (const cv::Mat& picture : pictures) {
      const std::string bytes = picture_bytes(picture);
      for (int i = 0; i < kFramesPerPicture; ++i) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }
  // Raw video carries no header, so one size must hold for the whole list, which must not be
  // empty.
  const cv::Size size = pictures.front().size();
  std::vector<std::string> arguments{"-f",   "rawvideo", "-pix_fmt", "bgr24", "-s",
                                     std::to_string(size.width) + "x" + std::to_string(size.height),
                                     "-r", std::to_string(kFramesPerPicture), "-i", raw.string()};
  arguments.insert(arguments.end(), codec.begin(), codec.end());
  arguments.push_back(path.string());
  run_ffmpeg(arguments);
  std::filesystem::remove(raw);
}

}  // namespace vz_test
