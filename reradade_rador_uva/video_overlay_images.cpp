/*
 * Paints the split panel and the hit-marker frame into transparent images and saves them as PNG
 * files. For a panel, split_panel_geometry first fixes every pixel size from the frame,
 * panel_fonts derives the fonts, and the painters for watermark, header and chips then draw on one
 * QPainter, setting the pen, brush and font they need. For a hit, the event is normalised, its
 * position is carried through flip and crop, and the result is scaled to the output. No state
 * survives a call, and an image with nothing to show still has its full size.
 */
#include "reradade_rador_uva/video_overlay_images.hpp"

#include <QColor>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "reradade_rador_uva/hit_marker.hpp"
#include "reradade_rador_uva/timer_editor_text.hpp"

namespace reradade_rador_uva {
namespace {

int round_half_even(double value) { return static_cast<int>(std::nearbyint(value)); }

QColor with_alpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

QColor chip_background(long long centiseconds, int alpha) {
  const RgbColor rgb = split_chip_background(centiseconds);
  return QColor(rgb.red, rgb.green, rgb.blue, alpha);
}

// Wide strings on Windows and Qt's file-name decoding elsewhere keep names outside ASCII intact on
// their way to Qt.
QString native_path(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.wstring());
#else
  return QFile::decodeName(QByteArray(path.c_str()));
#endif
}

void save_png(const QImage& image, const std::filesystem::path& output_path) {
  // QImage::save reports failure only through its result, so it is turned into an exception here.
  // Naming the format keeps the alpha channel and makes the file's extension irrelevant.
  if (!image.save(native_path(output_path), "PNG")) {
    throw OverlayImageError("Could not create " + output_path.string() + ".");
  }
}

struct PanelFonts {
  QFont value;
  QFont label;
  QFont watermark;
};

PanelFonts panel_fonts(int font_size) {
  PanelFonts fonts;
  fonts.value = QFont(choose_monospace_font_family(QFontDatabase::families()));
  fonts.value.setStyleHint(QFont::Monospace);
  fonts.value.setFixedPitch(true);
  fonts.value.setPixelSize(font_size);
  fonts.value.setBold(false);
  // Copied only after family, style hint and pitch are set, so that label and watermark inherit
  // them. With a font size of 40 the label is 22 px and the watermark 13 px (12.8 rounded); the
  // minimums of 10 and 6 px keep small frames legible.
  fonts.label = fonts.value;
  fonts.label.setPixelSize(std::max(10, round_half_even(0.55 * font_size)));
  fonts.label.setBold(true);
  fonts.watermark = fonts.value;
  fonts.watermark.setPixelSize(std::max(6, round_half_even(0.32 * font_size)));
  fonts.watermark.setBold(true);
  fonts.watermark.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  return fonts;
}

void paint_watermark(QPainter& painter, const SplitPanelGeometry& g, const QFont& font) {
  const QString text = QString::fromLatin1(WATERMARK_TEXT);
  const double requested =
      QFontMetrics(font).horizontalAdvance(text) + round_half_even(0.75 * g.font_size);
  const WatermarkBounds bounds = centered_watermark_bounds(g.width, requested);
  const QRectF pill(bounds.x, 0.0, bounds.width, g.watermark_height);
  const double radius = 0.28 * g.watermark_height;
  painter.setPen(QPen(QColor(255, 255, 255, 54), 1));
  painter.setBrush(QColor(12, 15, 17, 158));
  painter.drawRoundedRect(pill, radius, radius);
  painter.setFont(font);
  painter.setPen(QColor(255, 255, 255, 205));
  // The insets take 0.5 of the font size in all, less than the 0.75 added to the requested width.
  // At size 40 that is 20 of 30 px, so the text fits whenever the requested width is granted.
  const double inset = 0.25 * g.font_size;
  painter.drawText(pill.adjusted(inset, 0.0, -inset, 0.0), Qt::AlignCenter, text);
}

// Where the first chip starts: under the watermark, and under the header when there is one.
int chips_top(const SplitPanelGeometry& g) {
  // Must agree with the height added in split_panel_geometry: header and gap come together or not
  // at all, otherwise the last chip would leave the image.
  return g.watermark_offset + (g.header_height > 0 ? g.header_height + g.chip_gap : 0);
}

void paint_string_header(QPainter& painter, const SplitPanelGeometry& g, const PanelFonts& fonts,
                         const OverlayState& state) {
  const QRectF box(0.0, g.watermark_offset, g.width, g.header_height);
  const double radius = 0.22 * g.font_size;
  painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
  painter.setBrush(QColor(12, 15, 17, 215));
  painter.drawRoundedRect(box, radius, radius);
  painter.setPen(QColor(255, 255, 255, 238));
  painter.setFont(fonts.label);
  painter.drawText(box.adjusted(g.text_padding, 0.0, 0.0, 0.0), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("STRING %1").arg(state.string_number));
  QFont total = fonts.value;
  total.setBold(true);
  painter.setFont(total);
  painter.drawText(box.adjusted(0.0, 0.0, -g.text_padding, 0.0), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromStdString(text::format_centiseconds(state.total_centiseconds)));
}

// Lines run from oldest at the top to newest at the bottom, so the age is counted back from the
// end. With four lines, index 0 has age 3 and opacity 0.58, while index 3 has age 0 and opacity 1.
void paint_chip(QPainter& painter, const SplitPanelGeometry& g, const PanelFonts& fonts,
                const OverlayLine& line, int index, int count) {
  const int age = count - 1 - index;
  const bool newest = age == 0;
  const double opacity = std::max(0.46, 1.0 - 0.14 * age);
  // Older chips are indented on the left and narrowed by the same amount, which keeps the right
  // edges of all chips aligned. At font size 40 the indent is 7 px.
  const double x = newest ? 0.0 : round_half_even(0.18 * g.font_size);
  const double width = g.width - x;
  const double y = chips_top(g) + index * (g.chip_height + g.chip_gap);
  const QColor accent(QString::fromStdString(split_accent_color(line.centiseconds)));

  const double chip_radius = 0.22 * g.font_size;
  // Opacity is multiplied into each alpha by hand. The newest border gets 205; the one before it
  // gets 72 * 0.86, rounded to 62.
  painter.setPen(QPen(with_alpha(accent, round_half_even((newest ? 205 : 72) * opacity)), 1));
  painter.setBrush(
      chip_background(line.centiseconds, round_half_even((newest ? 235 : 195) * opacity)));
  painter.drawRoundedRect(QRectF(x, y, width, g.chip_height), chip_radius, chip_radius);

  const double bar_radius = 0.18 * g.font_size;
  painter.setPen(Qt::NoPen);
  painter.setBrush(with_alpha(accent, round_half_even(255 * opacity)));
  // Drawn after the background, which would otherwise cover the bar.
  painter.drawRoundedRect(
      QRectF(x, y, std::max(4, round_half_even(0.24 * g.font_size)), g.chip_height), bar_radius,
      bar_radius);

  painter.setPen(QColor(255, 255, 255, round_half_even(238 * opacity)));
  painter.setFont(fonts.label);
  painter.drawText(QRectF(x + g.text_padding, y, 0.48 * width, g.chip_height),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("SHOT %1").arg(line.hit_number));
  painter.setFont(fonts.value);
  // The two text boxes overlap slightly, which works because the label is left-aligned and the
  // time right-aligned. For a newest chip 328 px wide with 22 px padding, the label box spans 22
  // to about 179 and the time box about 141 to 283.
  painter.drawText(QRectF(x + 0.43 * width, y, 0.5 * width - g.text_padding, g.chip_height),
                   Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(line.text));
}

}  // namespace

SplitPanelGeometry split_panel_geometry(int video_width, int video_height, bool string_header) {
  SplitPanelGeometry g;
  const int f = overlay_font_size(video_height);
  g.font_size = f;
  g.chip_height = round_half_even(1.58 * f);
  g.chip_gap = std::max(4, round_half_even(0.24 * f));
  g.text_padding = round_half_even(0.55 * f);
  // The font-based minimum keeps room for the text on narrow frames: at font size 40, a 1080 px
  // wide frame gives 162 px against 328 px, so 328 is used.
  g.width = std::max(round_half_even(0.15 * video_width), round_half_even(8.2 * f));
  g.watermark_offset = overlay_watermark_offset(video_height);
  g.watermark_height = std::max(12, round_half_even(0.68 * f));
  // The height ignores how many lines a state has. Images of all states therefore share one size,
  // and a panel placed by its own height does not jump when a chip is added.
  g.height = g.watermark_offset + VISIBLE_SPLIT_LINES * g.chip_height +
             (VISIBLE_SPLIT_LINES - 1) * g.chip_gap;
  if (string_header) {
    g.header_height = g.chip_height;
    g.height += g.header_height + g.chip_gap;
  }
  return g;
}

// The array order is the preference order, and names must match exactly. The fallback need not be
// installed; Qt then substitutes a font, guided by the monospace hint set in panel_fonts.
QString choose_monospace_font_family(const QStringList& available_families) {
  static const char* const kPreferred[] = {"Menlo",       "SF Mono",          "Monaco",
                                           "Consolas",    "DejaVu Sans Mono", "Liberation Mono",
                                           "Courier New", "Courier"};
  for (const char* family : kPreferred) {
    if (available_families.contains(QString::fromLatin1(family))) {
      return QString::fromLatin1(family);
    }
  }
  return QStringLiteral("Courier");
}

QImage paint_overlay_image(const OverlayState& state, int video_width, int video_height,
                           bool string_header) {
  const SplitPanelGeometry g = split_panel_geometry(video_width, video_height, string_header);
  QImage image(g.width, g.height, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels, so this must come before the early return as well as
  // before painting.
  image.fill(Qt::transparent);
  if (!state.visible || state.lines.empty()) return image;

  const PanelFonts fonts = panel_fonts(g.font_size);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paint_watermark(painter, g, fonts.watermark);
  // A state with string number 0 gets no header, but the geometry still reserves its space, so the
  // chips stay where they are in the other states.
  if (g.header_height > 0 && state.string_number > 0) {
    paint_string_header(painter, g, fonts, state);
  }
  const int count = static_cast<int>(state.lines.size());
  // The panel has room for VISIBLE_SPLIT_LINES chips, so the state must not carry more lines than
  // that.
  for (int i = 0; i < count; ++i) paint_chip(painter, g, fonts, state.lines[i], i, count);
  return image;
}

QImage paint_overlay_image(const std::vector<OverlayLine>& lines, bool visible, int video_width,
                           int video_height) {
  OverlayState state;
  state.visible = visible;
  state.lines = lines;
  return paint_overlay_image(state, video_width, video_height, false);
}

void render_overlay_image(const OverlayState& state, int video_width, int video_height,
                          bool string_header, const std::filesystem::path& output_path) {
  save_png(paint_overlay_image(state, video_width, video_height, string_header), output_path);
}

void render_overlay_image(const std::vector<OverlayLine>& lines, bool visible, int video_width,
                          int video_height, const std::filesystem::path& output_path) {
  save_png(paint_overlay_image(lines, visible, video_width, video_height), output_path);
}

int hit_overlay_marker_extent(int output_width, int output_height) {
  // Negative sizes count as 0. A shorter side of 720 gives an extent of 36 and one of 1080 gives
  // 54; a side of 80 would give 4 and is raised to 5.
  const int shorter = std::max(0, std::min(output_width, output_height));
  return std::max(5, round_half_even(0.05 * shorter));
}

QImage paint_hit_overlay_image(const std::optional<Json>& hit, int source_width, int source_height,
                               int output_width, int output_height, const std::string& flip_mode,
                               const std::string& frame_mode) {
  QImage image(output_width, output_height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  if (!hit) return image;

  const Json normalized = normalize_hit_event(*hit);
  // Coordinates are fractions of the source picture, with 0.5, the centre, standing in for an
  // unusable one. An empty result means the crop excludes the point, and the image stays
  // transparent.
  const std::optional<NormalizedPoint> position = transform_hit_position(
      unit_value(member(normalized, "x"), 0.5), unit_value(member(normalized, "y"), 0.5),
      source_width, source_height, flip_mode, frame_mode);
  if (!position) return image;

  const double extent = hit_overlay_marker_extent(output_width, output_height);
  QPainter painter(&image);
  // The transformed position is a fraction of the output frame, so x = 0.25 on a 1280 px wide
  // output is drawn at pixel 320.
  draw_hit_marker(
      painter, position->x * output_width, position->y * output_height, extent,
      QString::fromStdString(normalized.value("value", std::string(DEFAULT_HIT_VALUE))),
      QString::fromStdString(normalized.value("color", std::string(DEFAULT_HIT_COLOR))));
  return image;
}

void render_hit_overlay_image(const std::optional<Json>& hit, int source_width, int source_height,
                              int output_width, int output_height,
                              const std::filesystem::path& output_path,
                              const std::string& flip_mode, const std::string& frame_mode) {
  save_png(paint_hit_overlay_image(hit, source_width, source_height, output_width, output_height,
                                   flip_mode, frame_mode),
           output_path);
}

}  // namespace reradade_rador_uva
