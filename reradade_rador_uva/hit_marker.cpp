/*
 * Draws hit markers into images with QPainter and stamps them onto a caller's painter. The sizes
 * all derive from one whole-number extent that artwork_extent bounds, so strokes, plate and label
 * scale together. draw_hit_marker scales the extent and asks render_hit_marker_image for the
 * artwork, which in turn lays its plate and text over the strokes from render_reticle_lines_image.
 * Nothing is cached, so each call renders its images anew.
 */
#include "reradade_rador_uva/hit_marker.hpp"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

namespace reradade_rador_uva {
namespace {

constexpr int kReticlePadding = 3;
const QColor kReticleColor(218, 223, 227, 235);

// Infinity takes the same path as not-a-number and gives 4, not the upper bound of 4096.
int artwork_extent(double extent) {
  // Whole part; a not-a-number extent falls back to the smallest marker.
  const double whole = std::isfinite(extent) ? std::trunc(extent) : 0.0;
  return static_cast<int>(std::clamp(whole, 4.0, 4096.0));
}

// std::nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int round_half_even(double value) { return static_cast<int>(std::nearbyint(value)); }

QImage transparent_image(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

}  // namespace

QImage render_reticle_lines_image(double extent) {
  const int e = artwork_extent(extent);
  const int half = e + kReticlePadding;
  // The extra pixel makes the side odd, so index half is the exact middle. An extent of 20 gives
  // half = 23 and side = 47.
  const int side = 2 * half + 1;
  const double centre = half;
  // The stroke stops short of the centre and leaves the hit itself uncovered. With an extent of 20
  // the gap is 14, so the stroke runs from (3, 3) to (9, 9) around a centre of 23.
  const int gap = std::max(1, round_half_even(0.7 * e));

  QImage quadrant = transparent_image(side);
  {
    // The inner scope ends this painter before the quadrant is read and mirrored below.
    QPainter painter(&quadrant);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(kReticleColor);
    pen.setWidthF(std::max(2, round_half_even(0.16 * e)));
    painter.setPen(pen);
    painter.drawLine(QPointF(centre - e, centre - e), QPointF(centre - gap, centre - gap));
  }

  QImage result = transparent_image(side);
  QPainter painter(&result);
  painter.drawImage(0, 0, quadrant);
  // Mirroring sends column i to side - 1 - i, which leaves the middle column where it is, so the
  // four strokes share one centre.
  painter.drawImage(0, 0, quadrant.mirrored(true, false));
  painter.drawImage(0, 0, quadrant.mirrored(false, true));
  painter.drawImage(0, 0, quadrant.mirrored(true, true));
  return result;
}

QImage render_hit_marker_image(double extent, const QString& value, const QString& color) {
  const int e = artwork_extent(extent);
  const QImage lines = render_reticle_lines_image(e);
  QImage image = transparent_image(lines.width());
  // Integer division is intended: the side is odd, and 47 / 2 = 23 is the index of the centre
  // pixel.
  const double c = lines.width() / 2;

  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.drawImage(0, 0, lines);

  QColor outline(color);
  outline.setAlpha(180);
  QColor tint(color);
  tint.setAlpha(HIT_MARKER_TINT_ALPHA);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(tint);
  painter.drawRoundedRect(QRectF(c - 0.82 * e, c - 0.46 * e, 1.64 * e, 0.92 * e), 0.28 * e,
                          0.28 * e);

  QFont font = QGuiApplication::font();
  font.setBold(true);
  int pixel_size = std::max(6, round_half_even(0.9 * e));
  font.setPixelSize(pixel_size);
  const int advance = QFontMetrics(font).horizontalAdvance(value);
  // Shrinks a long label to fit within the plate, which is 1.64 * e wide. At an extent of 20 the
  // size starts at 18 and the limit is 31.2, so a label 60 pixels wide is redrawn at 18 * 31.2 /
  // 60 = 9.36, rounded to 9.
  if (advance > 1.56 * e) {
    pixel_size = std::max(2, round_half_even(pixel_size * 1.56 * e / advance));
    font.setPixelSize(pixel_size);
  }
  painter.setFont(font);
  const QRectF box(c - e, c - 0.55 * e, 2.0 * e, 1.1 * e);
  // One pixel in the editors' small markers; in a burned-in marker a one-pixel shadow vanishes
  // under video compression, so it grows with the marker.
  const int shadow = std::max(1, round_half_even(e / 24.0));
  // The dark copy goes down first so that the white text covers it and only the offset edge shows.
  painter.setPen(QColor(0, 0, 0, 210));
  painter.drawText(box.translated(shadow, shadow), Qt::AlignCenter, value);
  painter.setPen(QColor(255, 255, 255));
  painter.drawText(box, Qt::AlignCenter, value);
  return image;
}

void draw_hit_marker(QPainter& painter, double center_x, double center_y, double extent,
                     const QString& value, const QString& color) {
  const QImage marker =
      render_hit_marker_image(std::nearbyint(extent * HIT_MARKER_SIZE_SCALE), value, color);
  const int half = marker.width() / 2;
  // Moving back by half puts the image's centre pixel, not its corner, on the rounded point.
  painter.drawImage(QPoint(round_half_even(center_x) - half, round_half_even(center_y) - half),
                    marker);
}

}  // namespace reradade_rador_uva
