#pragma once
// Between the stored hit picture (the video's displayed orientation, unmirrored) and the picture
// the hit editor shows (mirrored by the video's flip mode). Mirroring is its own inverse, so each
// function maps both ways.

#include <QPointF>
#include <QString>

namespace reradade_rador_uva::hit_editor {

// "auto", "horizontal", "vertical" or "both"; any other mode is "auto".
QString known_flip_mode(const QString& mode);

struct MirrorAxes {
  bool horizontal = false;  // left to right: "horizontal" and "both"
  bool vertical = false;    // top to bottom: "vertical" and "both"
};
MirrorAxes mirror_axes(const QString& flip_mode);

// A normalised position mirrored the same way (unknown modes leave it unchanged).
QPointF mirrored_position(QPointF position, const QString& flip_mode);

}  // namespace reradade_rador_uva::hit_editor
