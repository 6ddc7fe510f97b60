#include "reradade_rador_uva/hit_editor/mirror.hpp"

#include <QImage>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva::hit_editor {

QString known_flip_mode(const QString& mode) {
  for (const char* known : {"auto", "horizontal", "vertical", "both"}) {
    if (mode == QLatin1String(known)) return mode;
  }
  return QStringLiteral("auto");
}

QPixmap mirrored_frame(const QPixmap& frame, const QString& flip_mode) {
  const QString mode = known_flip_mode(flip_mode);
  const bool horizontal = mode == QLatin1String("horizontal") || mode == QLatin1String("both");
  const bool vertical = mode == QLatin1String("vertical") || mode == QLatin1String("both");
  if (frame.isNull() || (!horizontal && !vertical)) return frame;
  // A mirror moves whole pixels, so it needs no resampling.
  return QPixmap::fromImage(frame.toImage().mirrored(horizontal, vertical));
}

QPointF mirrored_position(QPointF position, const QString& flip_mode) {
  const NormalizedPoint point = flip_normalized_position(position.x(), position.y(),
                                                         known_flip_mode(flip_mode).toStdString());
  return QPointF(point.x, point.y);
}

}  // namespace reradade_rador_uva::hit_editor
