// Whether a finished video can be read where it is watched: the real render command on a plain
// landscape 1280x720 and a phone's portrait 1080x1920 picture, and the hit marker's letter measured
// in a decoded frame of the output. Set VZ_RENDER_FRAMES_DIR to keep the frames for a look.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/video_overlay_images.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"
#include "support/files.hpp"
#include "support/frame_compare.hpp"
#include "support/process_runner.hpp"

namespace reradade_rador_uva {
namespace {

namespace fs = std::filesystem;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Rows and columns spanned by near-white pixels inside `area`.
QRect white_extent(const QImage& frame, const QRect& area) {
  int top = area.bottom() + 1, bottom = area.top() - 1, left = area.right() + 1,
      right = area.left() - 1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QRgb p = frame.pixel(x, y);
      if (std::min({qRed(p), qGreen(p), qBlue(p)}) < 185) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return bottom < top ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

struct Picture {
  int width;
  int height;
};

class OverlayLegibilityTest : public ::testing::TestWithParam<Picture> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = fs::path(temp_.path().toStdString());
    const QString kept = qEnvironmentVariable("VZ_RENDER_FRAMES_DIR");
    frames_ = kept.isEmpty() ? root_ : fs::path(kept.toStdString());
    fs::create_directories(frames_);
  }

  // A 2-second dark grey picture with a quiet tone: nothing in it looks like the white letter.
  fs::path plain_video(const Picture& picture) const {
    const fs::path path = root_ / "plain.mp4";
    const QString size = QStringLiteral("%1x%2").arg(picture.width).arg(picture.height);
    const vz_test::ProcessResult made = vz_test::run_program(
        "ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "color=c=0x2b2f33:size=" + size + ":rate=30:d=2", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000:d=2", "-c:v", "libx264", "-preset",
                   "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", q(path)});
    EXPECT_EQ(made.exit_code, 0) << made.standard_error;
    return path;
  }

  QTemporaryDir temp_;
  fs::path root_;
  fs::path frames_;
};

TEST_P(OverlayLegibilityTest, HitLetterAndStringHeaderReadOnTheOutputFrame) {
  const Picture picture = GetParam();
  const fs::path source = plain_video(picture);
  const fs::path output = root_ / "out.mp4";
  // One string from a beep at 0.5 s with its shot at 1.0 s, hit in the middle of the picture.
  const Json hit = {{"id", "s1-h1"}, {"timestamp", 1.0}, {"x", 0.5},       {"y", 0.5},
                    {"value", "A"},  {"color", "#2ECF73"}, {"reviewed", true}};
  const Json job = {{"source", source.string()},  {"output", output.string()},
                    {"timer_data", "S1: 0.50 (1) plain.mp4"}, {"string_starts", {0.5}},
                    {"hits", {hit}},              {"string_header", true}};
  const fs::path manifest = root_ / "render.json";
  foundation::json_text::write_file(manifest, {{"jobs", {job}}});
  const vz_test::ProcessResult rendered = vz_test::run_binary({"--render-overlays", q(manifest)});
  ASSERT_EQ(rendered.exit_code, 0) << rendered.standard_error;

  const std::string name = std::to_string(picture.width) + "x" + std::to_string(picture.height);
  const QImage frame =
      vz_test::video_frame(q(output), 1.1, "", q(frames_ / ("legibility-" + name + ".png")));
  ASSERT_EQ(frame.size(), QSize(picture.width, picture.height));

  // Within half the artwork's extent of the hit only the letter is white: the reticle strokes
  // begin further out, the plate is tinted green and the shadow is black.
  const int extent = static_cast<int>(
      std::nearbyint(hit_overlay_marker_extent(picture.width, picture.height) * 1.15));
  const QPoint centre(picture.width / 2, picture.height / 2);
  const QRect around(centre - QPoint(extent / 2, extent / 2), QSize(extent, extent));
  const QRect letter = white_extent(frame, around);
  ASSERT_FALSE(letter.isNull()) << "no letter at the hit";
  EXPECT_GE(letter.height(), 24) << "letter box " << letter.width() << "x" << letter.height();
  EXPECT_NEAR(letter.center().x(), centre.x(), 3);
  EXPECT_NEAR(letter.center().y(), centre.y(), 3);

  // The header over the chips ("STRING 1" and the string's 0.50 so far) brightens the band
  // between the watermark and the first chip; at the same place without a header nothing is.
  const SplitPanelGeometry panel = split_panel_geometry(picture.width, picture.height, true);
  const int panel_left = (picture.width - panel.width) / 2;
  const int panel_top =
      static_cast<int>(picture.height * 0.12) - overlay_watermark_offset(picture.height);
  const QRect header(panel_left + panel.text_padding, panel_top + panel.watermark_offset + 2,
                     panel.width - 2 * panel.text_padding, panel.header_height - 4);
  const QRect header_text = white_extent(frame, header);
  ASSERT_FALSE(header_text.isNull()) << "no string header";
  EXPECT_GT(header_text.width(), panel.width / 2);
}

INSTANTIATE_TEST_SUITE_P(OutputSizes, OverlayLegibilityTest,
                         ::testing::Values(Picture{1280, 720}, Picture{1080, 1920}),
                         [](const ::testing::TestParamInfo<Picture>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace reradade_rador_uva
