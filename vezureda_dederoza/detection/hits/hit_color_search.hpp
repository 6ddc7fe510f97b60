#pragma once
// The colour-and-shape search for a target near the expected hit location of an analysis frame:
// the fallback when the hit-position network is missing, fails or is not confident. A pure
// function of the frame; safe on any thread.

#include <string_view>

#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

inline constexpr int AUTO_HIT_FRAME_WIDTH = 480;
inline constexpr int AUTO_HIT_FRAME_HEIGHT = 270;
inline constexpr std::size_t AUTO_HIT_FRAME_BYTES = AUTO_HIT_FRAME_WIDTH * AUTO_HIT_FRAME_HEIGHT * 3;
// Detector hit coordinates per analysis pixel (3840 / 480 = 2160 / 270).
inline constexpr double AUTO_HIT_UNITS_PER_PIXEL = 8.0;
inline constexpr HitPosition AUTO_HIT_FALLBACK_POSITION{64.0, 160.0};
inline constexpr double AUTO_HIT_POSITION_BLEND = 0.3;
inline constexpr double AUTO_HIT_POSITION_MAX_DISTANCE_PIXELS = 24.0;
// Left, top, right (exclusive), bottom (exclusive) of the colour search, analysis pixels.
inline constexpr int AUTO_HIT_ANALYSIS_ROI[4] = {185, 78, 310, 158};

// `frame` is one analysis frame: 270 rows x 480 columns of blue-green-red bytes. Returns the
// fallback position moved 0.3 of the way towards the best target-coloured, target-shaped blob
// within 24 pixels of it, in detector hit coordinates; the fallback itself when there is none
// (or the frame has the wrong size). Never moves more than 7.2 pixels (57.6 units).
HitPosition detect_center_target_position(std::string_view frame);

}  // namespace vezureda_dederoza::detection
