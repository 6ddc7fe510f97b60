#pragma once
// The images the renderer lays over the video: one split panel per split state (a watermark pill
// and up to four split chips, sized by the output frame only) and one full-frame image per hit
// state. Painted off-screen with Qt's raster painter; needs a Qt GUI application (fonts) and runs
// on its thread.

#include <QImage>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reradade_rador_uva/video_overlay_states.hpp"

namespace reradade_rador_uva {

// An image could not be written: "Could not create {output}."
class OverlayImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Panel geometry in pixels for an output frame, rounded half to even.
struct SplitPanelGeometry {
  int font_size = 0;
  int chip_height = 0;
  int chip_gap = 0;
  int text_padding = 0;
  int width = 0;
  int watermark_offset = 0;
  int watermark_height = 0;
  int height = 0;  // always room for VISIBLE_SPLIT_LINES chips (and the header when shown)
  // The string header above the chips ("STRING 1" and the string's time so far); 0 without it.
  int header_height = 0;

  bool operator==(const SplitPanelGeometry&) const = default;
};
SplitPanelGeometry split_panel_geometry(int video_width, int video_height,
                                        bool string_header = false);

// The first of the preferred monospace families that is available; "Courier" when none is.
QString choose_monospace_font_family(const QStringList& available_families);

// The split panel of one state; fully transparent when hidden or empty. With `string_header`
// the chips sit under a header naming the state's string and its time so far.
QImage paint_overlay_image(const OverlayState& state, int video_width, int video_height,
                           bool string_header);
QImage paint_overlay_image(const std::vector<OverlayLine>& lines, bool visible, int video_width,
                           int video_height);
void render_overlay_image(const OverlayState& state, int video_width, int video_height,
                          bool string_header, const std::filesystem::path& output_path);
void render_overlay_image(const std::vector<OverlayLine>& lines, bool visible, int video_width,
                          int video_height, const std::filesystem::path& output_path);

// The extent of the burned-in hit marker (see draw_hit_marker): a share of the output frame's
// shorter side, so that its letter reads the same on a landscape 1280 x 720 frame and on a phone's
// 1080 x 1920 one (about 27 and 41 px high).
int hit_overlay_marker_extent(int output_width, int output_height);

// The full output frame with the hit's marker, or transparent without a hit or when the crop
// leaves the hit out. Source size is the displayed picture (rotation applied).
QImage paint_hit_overlay_image(const std::optional<Json>& hit, int source_width, int source_height,
                               int output_width, int output_height,
                               const std::string& flip_mode = "auto",
                               const std::string& frame_mode = "original");
void render_hit_overlay_image(const std::optional<Json>& hit, int source_width, int source_height,
                              int output_width, int output_height,
                              const std::filesystem::path& output_path,
                              const std::string& flip_mode = "auto",
                              const std::string& frame_mode = "original");

}  // namespace reradade_rador_uva
