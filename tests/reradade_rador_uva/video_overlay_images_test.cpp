// Split panels and hit images, checked on the pixels of the PNG files the renderer writes.

#include "reradade_rador_uva/video_overlay_images.hpp"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

namespace reradade_rador_uva {
namespace {

namespace fs = std::filesystem;

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool empty() const { return right < 0; }
};

// Bounding box of the pixels that are not fully transparent.
Box painted_box(const QImage& image) {
  Box box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 0) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

class OverlayImagesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.isValid()); }

  // Writes the panel through the renderer and reads the PNG back.
  QImage rendered_panel(const std::vector<OverlayLine>& lines, bool visible, int width,
                        int height) {
    const fs::path path = fs::path(temp_.path().toStdString()) / "panel.png";
    render_overlay_image(lines, visible, width, height, path);
    QImage image(QString::fromStdString(path.string()));
    EXPECT_FALSE(image.isNull());
    return image.convertToFormat(QImage::Format_ARGB32);
  }

  QTemporaryDir temp_;
};

TEST_F(OverlayImagesTest, PanelGeometryFollowsTheOutputFrame) {
  EXPECT_EQ(split_panel_geometry(1920, 1080),
            (SplitPanelGeometry{28, 44, 7, 15, 288, 25, 19, 222}));
  EXPECT_EQ(split_panel_geometry(3840, 2160),
            (SplitPanelGeometry{56, 88, 13, 31, 576, 50, 38, 441}));
  // A narrow vertical crop takes the width from the font instead: max(round(91.2), round(229.6)).
  EXPECT_EQ(split_panel_geometry(608, 1080).width, 230);
}

TEST_F(OverlayImagesTest, HiddenOrEmptyStatesAreFullSizeAndFullyTransparent) {
  const std::vector<OverlayLine> one{{"1.50", 1, 150}};
  for (const auto& [lines, visible, width, height] :
       {std::tuple{one, false, 1920, 1080},
        std::tuple{std::vector<OverlayLine>{}, true, 3840, 2160}}) {
    const QImage image = rendered_panel(lines, visible, width, height);
    const SplitPanelGeometry g = split_panel_geometry(width, height);
    EXPECT_EQ(image.size(), QSize(g.width, g.height));
    EXPECT_TRUE(image.hasAlphaChannel());
    EXPECT_TRUE(painted_box(image).empty());
  }
}

TEST_F(OverlayImagesTest, FullStackHasTheChipAlphasAndIndentsByAge) {
  // Oldest first: slow, medium, fast, slow.
  const std::vector<OverlayLine> lines{
      {"1.50", 1, 150}, {"+0.30", 2, 30}, {"+0.25", 3, 25}, {"+0.60", 4, 60}};
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    SCOPED_TRACE(height);
    const QImage image = rendered_panel(lines, true, width, height);
    const SplitPanelGeometry g = split_panel_geometry(width, height);
    ASSERT_EQ(image.size(), QSize(g.width, g.height));

    const int indent = static_cast<int>(std::nearbyint(0.18 * g.font_size));
    const int fill_alpha[] = {113, 140, 168, 235};  // by line, oldest first (ages 3..0)
    const int bar_alpha[] = {148, 184, 219, 255};
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const bool newest = i == 3;
      const int x0 = newest ? 0 : indent;
      const int y0 = g.watermark_offset + i * (g.chip_height + g.chip_gap);
      const RgbColor background = split_chip_background(lines[i].centiseconds);

      // Chip fill, clear of outline and text.
      const QRgb fill = image.pixel(x0 + static_cast<int>(0.40 * (g.width - x0)), y0 + 4);
      EXPECT_EQ(qAlpha(fill), fill_alpha[i]);
      EXPECT_NEAR(qRed(fill), background.red, 2);
      EXPECT_NEAR(qGreen(fill), background.green, 2);
      EXPECT_NEAR(qBlue(fill), background.blue, 2);

      // Accent bar over the fill: alpha a_bar + a_fill * (1 - a_bar).
      const QRgb bar = image.pixel(x0 + 3, y0 + g.chip_height / 2);
      const double composite = bar_alpha[i] + fill_alpha[i] * (1.0 - bar_alpha[i] / 255.0);
      EXPECT_NEAR(qAlpha(bar), composite, 1.0);
      const QColor accent(QString::fromStdString(split_accent_color(lines[i].centiseconds)));
      const double under = fill_alpha[i] * (1.0 - bar_alpha[i] / 255.0);
      const auto blended = [&](int bar_channel, int fill_channel) {
        return (bar_channel * bar_alpha[i] + fill_channel * under) / composite;
      };
      EXPECT_NEAR(qRed(bar), blended(accent.red(), background.red), 3);
      EXPECT_NEAR(qGreen(bar), blended(accent.green(), background.green), 3);
      EXPECT_NEAR(qBlue(bar), blended(accent.blue(), background.blue), 3);

      // Older chips are indented: the columns left of them stay transparent.
      if (!newest) {
        EXPECT_EQ(qAlpha(image.pixel(1, y0 + g.chip_height / 2)), 0);
      }
    }

    // The newest chip's label and value are drawn in near-opaque white; the oldest ones fade.
    const auto brightest = [&](int line, double from, double to) {
      const int y0 = g.watermark_offset + line * (g.chip_height + g.chip_gap);
      int best = 0;
      for (int y = y0; y < y0 + g.chip_height; ++y) {
        for (int x = static_cast<int>(from * g.width); x < static_cast<int>(to * g.width); ++x) {
          const QRgb p = image.pixel(x, y);
          best = std::max(best, std::min({qRed(p), qGreen(p), qBlue(p)}) * qAlpha(p) / 255);
        }
      }
      return best;
    };
    EXPECT_GE(brightest(3, 0.05, 0.35), 230);  // "HIT 4"
    EXPECT_GE(brightest(3, 0.45, 0.95), 230);  // "+0.60"
    EXPECT_LE(brightest(0, 0.05, 0.35), 200);

    // Watermark pill: centred over the stack, filled at alpha 158 with (12, 15, 17).
    const int row = g.watermark_height / 2;
    int left = -1, right = -1;
    for (int x = 0; x < g.width; ++x) {
      if (qAlpha(image.pixel(x, row)) == 0) continue;
      if (left < 0) left = x;
      right = x;
    }
    ASSERT_GE(left, 0);
    EXPECT_NEAR(left + right, g.width - 1, 1);
    const QRgb pill = image.pixel(left + g.watermark_height / 2, 2);
    EXPECT_EQ(qAlpha(pill), 158);
    EXPECT_NEAR(qRed(pill), 12, 2);
    EXPECT_NEAR(qBlue(pill), 17, 2);
  }
}

TEST_F(OverlayImagesTest, MonospaceFamilyFollowsThePreferenceOrder) {
  EXPECT_EQ(choose_monospace_font_family({"Courier New", "DejaVu Sans Mono"}), "DejaVu Sans Mono");
  EXPECT_EQ(choose_monospace_font_family({"Consolas", "Liberation Mono", "Menlo"}), "Menlo");
  EXPECT_EQ(choose_monospace_font_family({"Arial"}), "Courier");
  EXPECT_EQ(choose_monospace_font_family({}), "Courier");
  // Debian ships DejaVu (fonts-dejavu-core); the panels must not fall back to a missing family.
  EXPECT_EQ(choose_monospace_font_family(QFontDatabase::families()), "DejaVu Sans Mono");
}

TEST_F(OverlayImagesTest, HitImageIsFullFrameWithTheMarkerAtTheMappedPosition) {
  const Json hit = {{"x", 0.25}, {"y", 0.5}, {"value", "A"}, {"color", "#FF0000"}};
  const fs::path path = fs::path(temp_.path().toStdString()) / "hit.png";
  render_hit_overlay_image(hit, 1920, 1080, 1920, 1080, path);
  const QImage image(QString::fromStdString(path.string()));
  ASSERT_EQ(image.size(), QSize(1920, 1080));
  const Box box = painted_box(image);
  ASSERT_FALSE(box.empty());
  // Extent 5 % of the shorter side, round(54), artwork extent round(62.1) = 62: a 131-pixel
  // marker whose symmetric strokes centre on pixel (480, 540).
  EXPECT_EQ(box.left + box.right, 2 * 480);
  EXPECT_EQ(box.top + box.bottom, 2 * 540);
  EXPECT_LE(box.right - box.left + 1, 131);
  EXPECT_GE(box.right - box.left + 1, 121);

  // Mirrored and cropped to 9:16: x 0.4 becomes 0.6 of 1920 = 1152, minus the crop's left 656.
  const QImage cropped = paint_hit_overlay_image(Json{{"x", 0.4}, {"y", 0.25}}, 1920, 1080, 608,
                                                 1080, "horizontal", "vertical");
  ASSERT_EQ(cropped.size(), QSize(608, 1080));
  const Box moved = painted_box(cropped);
  EXPECT_EQ(moved.left + moved.right, 2 * 496);
  EXPECT_EQ(moved.top + moved.bottom, 2 * 270);

  // Outside the crop, or without a hit: a transparent frame of full size.
  EXPECT_TRUE(painted_box(paint_hit_overlay_image(Json{{"x", 0.1}}, 1920, 1080, 608, 1080, "auto",
                                                  "vertical"))
                  .empty());
  const QImage none = paint_hit_overlay_image(std::nullopt, 1920, 1080, 640, 360);
  EXPECT_EQ(none.size(), QSize(640, 360));
  EXPECT_TRUE(painted_box(none).empty());
}

TEST_F(OverlayImagesTest, UnwritableImageFailsWithItsPath) {
  const fs::path path = fs::path(temp_.path().toStdString()) / "missing" / "state-0000.png";
  try {
    render_overlay_image({}, false, 640, 360, path);
    FAIL() << "expected a failure";
  } catch (const OverlayImageError& error) {
    EXPECT_EQ(std::string(error.what()), "Could not create " + path.string() + ".");
  }
}

}  // namespace
}  // namespace reradade_rador_uva
