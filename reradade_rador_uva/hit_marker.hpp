#pragma once
// The hit marker artwork: four reticle strokes pointing at the hit from the corners, a tinted
// plate in the hit's colour and its value label. Shared by the overlay renderer and the editors,
// which draw the same marker at other sizes.
//
// Images are premultiplied ARGB32, square with an odd side so that the hit sits on one centre
// pixel. Painting needs a Qt GUI application (fonts); call on the thread that owns it.

#include <QImage>
#include <QString>

class QPainter;

namespace reradade_rador_uva {

// Scale from a caller's marker extent to the artwork's extent in draw_hit_marker.
inline constexpr double HIT_MARKER_SIZE_SCALE = 1.15;
inline constexpr int HIT_MARKER_TINT_ALPHA = 110;

// The four strokes alone. The extent (pixels from the centre to a stroke's outer end) is taken
// as max(4, whole part); the side is 2 * (extent + 3) + 1. Pixel-symmetric in both axes: one
// rasterised stroke is mirrored rather than four strokes drawn.
QImage render_reticle_lines_image(double extent);

// The strokes with the tinted plate and the value text; `color` is "#RRGGBB".
QImage render_hit_marker_image(double extent, const QString& value, const QString& color);

// Paints the marker of extent round(extent * HIT_MARKER_SIZE_SCALE) with its centre pixel on the
// centre rounded half to even.
void draw_hit_marker(QPainter& painter, double center_x, double center_y, double extent,
                     const QString& value, const QString& color);

}  // namespace reradade_rador_uva
