/*
 * Turns the flip mode text into mirror axes and mirrored positions, passing it through
 * known_flip_mode() first so that an unknown mode acts as "auto", which mirrors neither axis.
 */
#include "reradade_rador_uva/hit_editor/mirror.hpp"

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva::hit_editor {

// The comparison is case-sensitive, so "Both" becomes "auto".
QString known_flip_mode(const QString& mode) {
  for (const char* known : {"auto", "horizontal", "vertical", "both"}) {
    if (mode == QLatin1String(known)) return mode;
  }
  return QStringLiteral("auto");
}

MirrorAxes mirror_axes(const QString& flip_mode) {
  const QString mode = known_flip_mode(flip_mode);
  return {mode == QLatin1String("horizontal") || mode == QLatin1String("both"),
          mode == QLatin1String("vertical") || mode == QLatin1String("both")};
}

QPointF mirrored_position(QPointF position, const QString& flip_mode) {
  const NormalizedPoint point = flip_normalized_position(position.x(), position.y(),
                                                         known_flip_mode(flip_mode).toStdString());
  return QPointF(point.x, point.y);
}

}  // namespace reradade_rador_uva::hit_editor
