/*
 * Extracts single frames with ffmpeg and scores how far two pictures differ within a rectangle.
 */
#include "support/frame_compare.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process_runner.hpp"

namespace vz_test {

QImage video_frame(const QString& video, double seconds, const QString& filters,
                   const QString& png) {
  // Placed before -i, -ss seeks in the input instead of decoding and discarding everything before
  // that time.
  QStringList arguments{"-v", "error", "-y", "-ss", QString::number(seconds, 'f', 3), "-i", video};
  if (!filters.isEmpty()) arguments << "-vf" << filters;
  arguments << "-frames:v" << "1" << png;
  const ProcessResult result = run_program("ffmpeg", arguments);
  // EXPECT records the failure and carries on, as gtest's ASSERT macros cannot be used in a
  // function returning a value.
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  return QImage(png).convertToFormat(QImage::Format_RGB32);
}

double mean_difference(const QImage& a, const QImage& b, const QRect& area) {
  double total = 0.0;
  int count = 0;
  // QRect's bottom() and right() are inclusive, hence <=. The area must lie within both images.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
               std::abs(qBlue(p) - qBlue(q));
      // Counting channels keeps the mean within 0 to 255: a pixel 30 apart in red alone scores 10.
      count += 3;
    }
  }
  return count > 0 ? total / count : 0.0;
}

}  // namespace vz_test
