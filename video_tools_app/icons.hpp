#pragma once
// Toolbar icons from the vendored Lucide SVG files, drawn in a palette colour. The files stroke
// with "currentColor", which QSvgRenderer draws black; the colour is written into the SVG text
// before it is rendered.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace video_tools_app {

// The named icon (see runtime_paths::workflow_icon_path) at `size` logical pixels, at the
// device pixel ratio given. A null pixmap when the file is missing or unreadable.
QPixmap workflow_icon_pixmap(const QString& icon_name, const QColor& color, int size,
                             qreal device_pixel_ratio = 1.0);

// An icon for buttons: the normal state in `color`, the disabled state in `disabled_color`.
QIcon workflow_icon(const QString& icon_name, const QColor& color, const QColor& disabled_color,
                    int size = 18);

}  // namespace video_tools_app
