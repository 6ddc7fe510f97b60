/*
 * Recolours an SVG as text, renders it to a transparent pixmap, and builds an icon from four such
 * pixmaps: two states at two pixel ratios.
 */
#include "video_tools_app/icons.hpp"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

#include "video_tools_app/runtime_paths.hpp"

namespace video_tools_app {

QPixmap workflow_icon_pixmap(const QString& icon_name, const QColor& color, int size,
                             qreal device_pixel_ratio) {
  QFile file(runtime_paths::workflow_icon_path(icon_name));
  if (size <= 0 || !file.open(QIODevice::ReadOnly)) return {};
  QByteArray svg = file.readAll();
  // HexRgb drops the alpha channel, so the painter's opacity applies it below.
  svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  // Size 18 at ratio 1.5 gives 27 device pixels.
  const int pixels = static_cast<int>(std::lround(size * device_pixel_ratio));
  QPixmap pixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the pixmap is altered and returned.
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter);
  }
  // Set after drawing, so the painter works in device pixels; 36 pixels at ratio 2 then measure 18
  // logical ones.
  pixmap.setDevicePixelRatio(device_pixel_ratio);
  return pixmap;
}

QIcon workflow_icon(const QString& icon_name, const QColor& color, const QColor& disabled_color,
                    int size) {
  QIcon icon;
  for (const qreal ratio : {1.0, 2.0}) {
    icon.addPixmap(workflow_icon_pixmap(icon_name, color, size, ratio), QIcon::Normal);
    icon.addPixmap(workflow_icon_pixmap(icon_name, disabled_color, size, ratio), QIcon::Disabled);
  }
  return icon;
}

}  // namespace video_tools_app
