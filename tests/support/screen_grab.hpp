#pragma once
// What the screen shows of a widget, for screenshot tests. Under X (xcb) that includes a playing
// video's picture, which the player draws into a native child window that QWidget::grab() cannot
// see; elsewhere the widget's own grab. (Frames taken from the video sink with
// QVideoFrame::toImage() are not used: in Qt 6.4 their cached image can be freed twice when the
// player stops.)

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace vz_test {

inline QImage grab_screen(QWidget& widget) {
  if (QGuiApplication::platformName() == "xcb" && widget.screen()) {
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    return widget.screen()
        ->grabWindow(0, origin.x(), origin.y(), widget.width(), widget.height())
        .toImage();
  }
  return widget.grab().toImage();
}

}  // namespace vz_test
