// vz-render-svg INPUT.svg OUTPUT.png SIZE: renders the drawing into a transparent square PNG.

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  // Lets the tool run without a display, unless the caller has picked a platform. It must come
  // before the application object, which loads the platform plugin.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  bool size_ok = false;
  // Four arguments are the program name and the three operands; with another count size_ok stays
  // false.
  const int size = args.size() == 4 ? args[3].toInt(&size_ok) : 0;
  if (!size_ok || size <= 0) {
    std::fprintf(stderr, "usage: vz-render-svg INPUT.svg OUTPUT.png SIZE\n");
    return 2;
  }
  QSvgRenderer renderer(args[1]);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "error: cannot read %s\n", qPrintable(args[1]));
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels.
  image.fill(Qt::transparent);
  {
    // The painter must be gone before the image is saved, hence the block.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  if (!image.save(args[2], "PNG")) {
    std::fprintf(stderr, "error: cannot write %s\n", qPrintable(args[2]));
    return 1;
  }
  return 0;
}
