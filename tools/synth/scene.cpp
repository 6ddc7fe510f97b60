/*
 * Checks a scene request and passes it to the generator of the chosen preset. Both range checks
 * and dispatch sit in one function, which throws before any synthesis starts, so a generator
 * reached through it gets values within the limits; absent options pass unchecked and are left for
 * the preset to fill in. One table maps conditions to names in both directions, and a last step
 * turns the float soundtrack into 16-bit samples.
 */
#include "scene.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vz_synth {

namespace {
struct ConditionName {
  Condition condition;
  const char* name;
};
// Both lookups scan this table, so a new condition needs a row here; without one, condition_name
// falls back to "mixed" and condition_from_name finds nothing.
constexpr ConditionName kConditionNames[] = {
    {Condition::mixed, "mixed"},
    {Condition::clean_outdoor, "clean-outdoor"},
    {Condition::indoor_echo, "indoor-echo"},
    {Condition::steel, "steel"},
    {Condition::adjacent_bays, "adjacent-bays"},
    {Condition::low_gain, "low-gain"},
    {Condition::headcam_clipped, "headcam-clipped"},
    {Condition::fast_doubles, "fast-doubles"},
    {Condition::multi_string, "multi-string"},
    {Condition::phone_indoor, "phone-indoor"},
};
}  // namespace

const char* condition_name(Condition condition) {
  for (const auto& entry : kConditionNames) {
    if (entry.condition == condition) return entry.name;
  }
  return "mixed";
}

std::optional<Condition> condition_from_name(const std::string& name) {
  for (const auto& entry : kConditionNames) {
    if (name == entry.name) return entry.condition;
  }
  return std::nullopt;
}

Scene synthesise_scene(const SceneOptions& options) {
  if (options.strings && (*options.strings < 1 || *options.strings > 100)) {
    throw std::invalid_argument("--strings must be between 1 and 100.");
  }
  if (options.shots_per_string &&
      (*options.shots_per_string < 1 || *options.shots_per_string > 200)) {
    throw std::invalid_argument("--shots-per-string must be between 1 and 200.");
  }
  // The range is tested in the positive and then negated so that NaN, which fails both
  // comparisons, is rejected too.
  if (options.duration_s && !(*options.duration_s > 0.0 && *options.duration_s <= 4 * 3600.0)) {
    throw std::invalid_argument("--duration must be greater than zero and at most four hours.");
  }
  if ((options.width && (*options.width < 16 || *options.width > 7680 || *options.width % 2)) ||
      (options.height && (*options.height < 16 || *options.height > 4320 || *options.height % 2))) {
    throw std::invalid_argument(
        "--width and --height must be even numbers between 16 and 7680 (4320 for the height).");
  }
  if (options.rotation_degrees && *options.rotation_degrees != 0 &&
      *options.rotation_degrees != 90 && *options.rotation_degrees != 180 &&
      *options.rotation_degrees != 270) {
    throw std::invalid_argument("--rotation must be 0, 90, 180 or 270.");
  }
  return options.preset == Preset::simple ? synthesise_simple(options)
                                          : synthesise_realistic(options);
}

std::vector<std::int16_t> to_pcm16(const Signal& audio) {
  std::vector<std::int16_t> pcm(audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double v = std::clamp(static_cast<double>(audio[i]), -1.0, 1.0);
    // Scaling by 32767 keeps both signs symmetric: 1.0 gives 32767 and -1.0 gives -32767, so
    // -32768 does not occur.
    pcm[i] = static_cast<std::int16_t>(std::nearbyint(v * 32767.0));
  }
  return pcm;
}

}  // namespace vz_synth
