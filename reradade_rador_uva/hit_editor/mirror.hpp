#pragma once
// Between the stored hit picture (the video's displayed orientation, unmirrored) and the picture
// the hit editor shows (mirrored by the video's flip mode). Mirroring is its own inverse, so each
// function maps both ways.

#include <QPixmap>
#include <QPointF>
#include <QString>

namespace reradade_rador_uva::hit_editor {

// "auto", "horizontal", "vertical" or "both"; any other mode is "auto".
QString known_flip_mode(const QString& mode);

// The frame mirrored left to right for "horizontal" and "both", top to bottom for "vertical" and
// "both"; unchanged otherwise.
QPixmap mirrored_frame(const QPixmap& frame, const QString& flip_mode);

// A normalised position mirrored the same way (unknown modes leave it unchanged).
QPointF mirrored_position(QPointF position, const QString& flip_mode);

}  // namespace reradade_rador_uva::hit_editor
