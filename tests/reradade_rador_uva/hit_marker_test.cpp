// The hit marker artwork: sizes, pixel symmetry, placement, tint and the value text's fit.

#include "reradade_rador_uva/hit_marker.hpp"

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>

namespace reradade_rador_uva {
namespace {

TEST(HitMarkerTest, ReticleIsOddSizedPixelSymmetricAndOpenInTheMiddle) {
  const struct {
    double extent;
    int side;
  } cases[] = {{2.0, 15}, {4.0, 15}, {6.0, 19}, {13.9, 33}, {14.0, 35}, {40.0, 87}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extent);
    const QImage lines = render_reticle_lines_image(c.extent);
    EXPECT_EQ(lines.size(), QSize(c.side, c.side));
    EXPECT_EQ(lines.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(lines, lines.mirrored(true, false));
    EXPECT_EQ(lines, lines.mirrored(false, true));
    const int centre = c.side / 2;
    EXPECT_EQ(qAlpha(lines.pixel(centre, centre)), 0);
    EXPECT_GT(qAlpha(lines.pixel(4, 4)), 0) << "strokes start at the corners";
  }
}

TEST(HitMarkerTest, PlateIsTintedWithTheHitColour) {
  const QImage marker =
      render_hit_marker_image(14, "A", "#FF0000").convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(marker.size(), QSize(35, 35));
  // Inside the plate (x from 17 - 0.82 * 14), clear of strokes, outline and text.
  const QRgb tint = marker.pixel(7, 17);
  EXPECT_EQ(qAlpha(tint), HIT_MARKER_TINT_ALPHA);
  EXPECT_NEAR(qRed(tint), 255, 3);
  EXPECT_LE(qGreen(tint), 3);
  // The value is drawn in white over the plate.
  int brightest = 0;
  for (int y = 10; y < 25; ++y) {
    for (int x = 10; x < 25; ++x) brightest = std::max(brightest, qGreen(marker.pixel(x, y)));
  }
  EXPECT_GE(brightest, 200);
}

TEST(HitMarkerTest, LongValuesShrinkToFitThePlate) {
  // The text is what differs from a marker without text; it stays within 1.56 e of width
  // (plus the one-pixel shadow) however long the value is.
  const int e = 20;
  const QImage blank = render_hit_marker_image(e, "", "#2ECF73");
  const double c = blank.width() / 2;
  for (const QString& value : {QString("WWWW"), QString("WWWWWWWWWWWW")}) {
    const QImage marker = render_hit_marker_image(e, value, "#2ECF73");
    int text_pixels = 0;
    for (int y = 0; y < marker.height(); ++y) {
      for (int x = 0; x < marker.width(); ++x) {
        if (marker.pixel(x, y) == blank.pixel(x, y)) continue;
        ++text_pixels;
        EXPECT_GE(x, c - 0.78 * e - 1) << value.toStdString();
        EXPECT_LE(x, c + 0.78 * e + 1) << value.toStdString();
      }
    }
    EXPECT_GT(text_pixels, 0) << value.toStdString();
  }
}

TEST(HitMarkerTest, DrawPlacesTheCentrePixelOnTheRoundedCentre) {
  const struct {
    double x, y;
    int px, py;
  } cases[] = {{100.5, 50.5, 100, 50}, {101.5, 50.4, 102, 50}, {30.0, 70.6, 30, 71}};
  for (const auto& c : cases) {
    QImage canvas(200, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
      QPainter painter(&canvas);
      // Extent 5 is drawn as round(5.75) = 6: a side of 2 * 9 + 1 = 19 pixels.
      draw_hit_marker(painter, c.x, c.y, 5, "A", "#2ECF73");
    }
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        if (qAlpha(canvas.pixel(x, y)) == 0) continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    EXPECT_EQ(left + right, 2 * c.px) << c.x;
    EXPECT_EQ(top + bottom, 2 * c.py) << c.y;
    EXPECT_LE(right - left + 1, 19);
  }
}

}  // namespace
}  // namespace reradade_rador_uva
