#pragma once
// Frames of rendered videos, for checking what was burned into the picture.

#include <QImage>
#include <QRect>
#include <QString>

namespace vz_test {

// One frame of `video` at `seconds` (through the ffmpeg filter chain `filters` when not empty),
// written to `png` and read back as RGB32. A failing ffmpeg is a test failure.
QImage video_frame(const QString& video, double seconds, const QString& filters,
                   const QString& png);

// Mean absolute difference of the RGB channels of two same-sized frames over a rectangle.
double mean_difference(const QImage& a, const QImage& b, const QRect& area);

}  // namespace vz_test
