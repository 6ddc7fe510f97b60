#pragma once
// What a generated video shows and when: the excerpt of the source that is rendered (the trim
// range), the piecewise-constant states of the split stack and of the hit marker, and the sizes
// and colours that depend on the video height or on a split's length. Pure computations.
//
// Times are double seconds. Trim ranges are in source-video time; overlay states are relative to
// the start of the excerpt and cover [0, duration) in order, without gaps, overlaps or two equal
// neighbours. Invalid input throws OverlayInputError with a sentence for the user; timer data
// that cannot be read throws TimerDataError (timer_editor.hpp).

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/timer_editor.hpp"

namespace reradade_rador_uva {

class OverlayInputError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr int VISIBLE_SPLIT_LINES = 4;
// After the video's last shot the stack loses its oldest line every half second.
inline constexpr double POST_SHOT_DISMISS_INTERVAL_SECONDS = 0.5;
inline constexpr double HIT_DISPLAY_SECONDS = 0.25;
inline constexpr const char* WATERMARK_TEXT = "MADE WITH VUZUDERA ZODEZO";
inline constexpr double DEFAULT_TRIM_PADDING_SECONDS = 3.0;

struct OverlayLine {
  std::string text;    // "1.23" for a string's first shot, "+0.45" for later ones
  int hit_number = 0;  // 1-based shot number within its string
  long long centiseconds = 0;

  bool operator==(const OverlayLine&) const = default;
};

struct OverlayState {
  double start = 0.0;
  double end = 0.0;  // exclusive
  bool visible = false;
  std::vector<OverlayLine> lines;  // oldest first, at most the visible line count
  // The string the lines belong to (1-based, in the video's timer data; 0 while hidden) and its
  // time so far: the sum of its splits up to the newest shot shown, as a shot timer reads it.
  int string_number = 0;
  long long total_centiseconds = 0;

  bool operator==(const OverlayState&) const = default;
};

struct HitOverlayState {
  double start = 0.0;
  double end = 0.0;
  std::optional<Json> hit;  // the normalised hit event to mark

  bool operator==(const HitOverlayState&) const = default;
};

struct TrimRange {
  double start = 0.0;
  double end = 0.0;
  double duration() const { return end - start; }

  bool operator==(const TrimRange&) const = default;
};

// One finite, non-negative start time per timer string.
void validate_string_anchors(const TimerDataDocument& document, const std::vector<double>& anchors);

// From `padding_seconds` before the first start beep to `padding_seconds` after the last shot,
// clamped to the source.
TrimRange calculate_trim_range(const std::string& timer_data,
                               const std::vector<double>& string_starts, double source_duration,
                               double padding_seconds = DEFAULT_TRIM_PADDING_SECONDS);
// The same with separate margins before the first start beep and after the last shot.
TrimRange calculate_trim_range(const std::string& timer_data,
                               const std::vector<double>& string_starts, double source_duration,
                               double before_seconds, double after_seconds);

// Which part of the source a generated video keeps. TRIM_AROUND_SHOTS with 3 s margins is the
// default (and what a render job without a choice gets).
inline constexpr const char* TRIM_AROUND_SHOTS = "shots";
inline constexpr const char* TRIM_WHOLE_VIDEO = "whole";
struct TrimChoice {
  std::string mode = TRIM_AROUND_SHOTS;
  double before_seconds = DEFAULT_TRIM_PADDING_SECONDS;  // before the first start beep
  double after_seconds = DEFAULT_TRIM_PADDING_SECONDS;   // after the last shot

  bool operator==(const TrimChoice&) const = default;
};
// The excerpt a choice gives. The whole video still needs timing that fits the timer data.
// Throws OverlayInputError "Unsupported video trim: {mode}." for an unknown mode, and the
// messages of calculate_trim_range.
TrimRange trim_range_for(const TrimChoice& choice, const std::string& timer_data,
                         const std::vector<double>& string_starts, double source_duration);

// The split stack over an excerpt of `duration` seconds; string_starts are relative to the
// excerpt. Each string's stack stays until the next string starts; after the video's final shot
// the lines leave one by one.
std::vector<OverlayState> build_overlay_states(const std::string& timer_data,
                                               const std::vector<double>& string_starts,
                                               double duration,
                                               int visible_lines = VISIBLE_SPLIT_LINES);

// The hit marker over an excerpt of `duration` seconds: each hit shows for HIT_DISPLAY_SECONDS
// from its timestamp (source seconds minus time_offset); a later hit replaces an earlier one.
std::vector<HitOverlayState> build_hit_overlay_states(const HitEventList& hits, double duration,
                                                      double time_offset = 0.0);

struct RgbColor {
  int red = 0;
  int green = 0;
  int blue = 0;

  bool operator==(const RgbColor&) const = default;
};

// Accent "#RRGGBB" and chip background by the split's length: fast (< 0.30 s), medium, slow.
std::string split_accent_color(long long centiseconds);
RgbColor split_chip_background(long long centiseconds);

// Sizes in pixels from the output video height (rounded half to even).
int overlay_font_size(int video_height);
int overlay_watermark_offset(int video_height);

struct WatermarkBounds {
  double x = 0.0;
  double width = 0.0;

  bool operator==(const WatermarkBounds&) const = default;
};
// The watermark centred over a stack `split_width` wide and never wider than it.
WatermarkBounds centered_watermark_bounds(double split_width, double requested_width);

}  // namespace reradade_rador_uva
