#pragma once
// Marker colours, the preset (value, colour) buttons and the colour swatches of the hit editor.

#include <array>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva::hit_editor {

inline constexpr char RED_HIT_COLOR[] = "#EF4444";
inline constexpr char YELLOW_HIT_COLOR[] = "#FACC15";
inline constexpr char ORANGE_HIT_COLOR[] = "#F97316";
inline constexpr char BLUE_HIT_COLOR[] = "#3B82F6";

struct HitPreset {
  const char* value;
  const char* color;
};

inline constexpr std::array<HitPreset, 7> HIT_PRESETS = {{
    {"A", DEFAULT_HIT_COLOR},
    {"0", ZERO_HIT_COLOR},
    {"M", RED_HIT_COLOR},
    {"C", YELLOW_HIT_COLOR},
    {"D", ORANGE_HIT_COLOR},
    {"+1", YELLOW_HIT_COLOR},
    {"+3", ORANGE_HIT_COLOR},
}};

inline constexpr std::array<const char*, 5> COLOR_SWATCHES = {
    DEFAULT_HIT_COLOR, RED_HIT_COLOR, YELLOW_HIT_COLOR, ORANGE_HIT_COLOR, BLUE_HIT_COLOR};

}  // namespace reradade_rador_uva::hit_editor
