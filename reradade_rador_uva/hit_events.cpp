/*
 * Turns loosely typed hit and video records into values the editor can rely on, and works out
 * where a hit lands after mirroring and cropping. The hit, evidence and suggestion readers go
 * through member and lenient_number, so a missing key or a wrong type becomes a fallback, not an
 * exception. On top of these, normalize_hit_event repairs a single hit, and the suggestion
 * functions pair times with classifier evidence to choose a cut and apply it. The geometry
 * functions throw HitEventError on an unknown mode, and transform_hit_position flips before it
 * crops. No state is kept between calls.
 */
#include "reradade_rador_uva/hit_events.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "reradade_rador_uva/hit_events_values.hpp"
#include "reradade_rador_uva/timer_editor_text.hpp"

namespace reradade_rador_uva {
namespace {

// Serves as the fallback where 0.0 would be mistaken for a real time: an unreadable time stays
// recognisable and is dropped by the caller.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A model probability counts only when finite; anything else reads as 0.
double probability_of(const Json& evidence) {
  // Text such as "inf" or "nan" gets through lenient_number as a number, hence the finite test
  // below. It also keeps not-a-number out of the sort in recovery_review_threshold, where it would
  // break the ordering.
  const double value = lenient_number(member(evidence, "enhanced_probability"), 0.0);
  return std::isfinite(value) ? value : 0.0;
}

// The suggestion times of a video that read as finite numbers, in stored order.
std::vector<double> suggestion_times(const Json& result) {
  std::vector<double> times;
  const Json* list = member(result, "shot_suggestions");
  if (list == nullptr || !list->is_array()) return times;
  for (const Json& entry : *list) {
    const double time = lenient_number(&entry, kNaN);
    if (std::isfinite(time)) times.push_back(time);
  }
  return times;
}

bool is_supported_flip_mode(const std::string& mode) {
  return mode == "auto" || mode == "horizontal" || mode == "vertical" || mode == "both";
}

}  // namespace

// The pointer refers into object, so it holds only while that object lives and is not changed.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

double lenient_number(const Json* value, double fallback) {
  if (value == nullptr) return fallback;
  if (value->is_number()) return value->get<double>();
  if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
  if (value->is_string()) {
    return text::parse_double(value->get_ref<const std::string&>()).value_or(fallback);
  }
  return fallback;
}

// The fallback is clamped like any other number. Infinite values end at the nearer bound, so "inf"
// gives 1.0.
double unit_value(const Json* value, double fallback) {
  const double number = lenient_number(value, fallback);
  // Must come before the clamp: every comparison with not-a-number is false, so std::clamp would
  // hand it back unchanged.
  if (std::isnan(number)) return 0.0;
  return std::clamp(number, 0.0, 1.0);
}

long long lenient_index(const Json* value) {
  // Far beyond any string or shot count, and safely inside the range of long long.
  constexpr double kLargestIndex = 4.0e18;
  const double number = lenient_number(value, -1.0);
  // The range is tested before the cast because converting a double outside the range of long long
  // is undefined behaviour.
  if (!std::isfinite(number) || std::fabs(number) > kLargestIndex) return -1;
  // Truncation drops the fraction on either side of zero: 2.9 gives 2, and -0.5 gives 0, not -1.
  return static_cast<long long>(std::trunc(number));
}

bool is_valid_color(const Json* value) {
  if (value == nullptr || !value->is_string()) return false;
  const std::string& text = value->get_ref<const std::string&>();
  // The length test comes first, so text[0] and begin() + 1 are only reached on a seven-character
  // string.
  return text.size() == 7 && text[0] == '#' &&
         std::all_of(text.begin() + 1, text.end(), is_hex_digit);
}

HitEventList hit_event_list(const Json& value) {
  if (!value.is_array()) return {};
  return HitEventList(value.begin(), value.end());
}

std::string value_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "";
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::boolean:
      // Capitalised words, unlike the lower-case true and false that JSON itself uses.
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const double number = value.get<double>();
      // Handled before format_double because JSON has no notation for these values.
      if (std::isnan(number)) return "nan";
      if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
      return foundation::json_text::format_double(number);
    }
    default:
      // Lists and objects become one line of JSON, so a label of an unexpected type still yields
      // text.
      return foundation::json_text::dump(value, compact_json_options());
  }
}

foundation::json_text::WriteOptions compact_json_options() {
  foundation::json_text::WriteOptions options;
  options.indent = -1;
  options.item_separator = ",";
  options.key_separator = ":";
  return options;
}

bool is_truthy(const Json* value) {
  if (value == nullptr) return false;
  switch (value->type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return false;
    case Json::value_t::boolean:
      return value->get<bool>();
    case Json::value_t::number_integer:
      return value->get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value->get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value->get<double>() != 0.0;  // not-a-number is true
    case Json::value_t::string:
      return !value->get_ref<const std::string&>().empty();
    case Json::value_t::binary:
      return !value->get_binary().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value->empty();
  }
  return false;
}

Json normalize_hit_event(const Json& hit) {
  // Starting from a copy keeps the keys this function does not know. The reads below use hit
  // itself, where member returns null if it is not an object, so such input ends up with every
  // default.
  Json normalized = hit.is_object() ? hit : Json::object();
  const double x = unit_value(member(hit, "x"), 0.5);
  const double y = unit_value(member(hit, "y"), 0.5);
  // The suggested position falls back to the position already clamped above: with x at 1.4 and no
  // suggested_x, both become 1.0.
  const double suggested_x = unit_value(member(hit, "suggested_x"), x);
  const double suggested_y = unit_value(member(hit, "suggested_y"), y);
  normalized["x"] = x;
  normalized["y"] = y;
  normalized["suggested_x"] = suggested_x;
  normalized["suggested_y"] = suggested_y;

  const Json* value = member(hit, "value");
  // Stripping comes before the empty test, so null, a missing key and a label of blanks all end as
  // the default value. A numeric 0 becomes the label "0" and is kept.
  std::string value_label =
      value == nullptr ? std::string() : std::string(text::strip(value_text(*value)));
  normalized["value"] = value_label.empty() ? std::string(DEFAULT_HIT_VALUE) : value_label;

  if (!is_valid_color(member(hit, "color"))) normalized["color"] = DEFAULT_HIT_COLOR;
  normalized["reviewed"] = is_truthy(member(hit, "reviewed"));
  return normalized;
}

HitEventList apply_default_hit_value(const HitEventList& hits, const std::string& value) {
  // Upper-casing maps only "a" onto a usable value besides "A" and "0" themselves.
  const std::string default_value = value == "0" ? "0" : DEFAULT_HIT_VALUE;
  const char* default_color = default_value == "0" ? ZERO_HIT_COLOR : DEFAULT_HIT_COLOR;
  HitEventList result;
  result.reserve(hits.size());
  for (const Json& hit : hits) {
    Json normalized = normalize_hit_event(hit);
    // normalize_hit_event has just written this key as a boolean, so get<bool> cannot meet another
    // type here.
    if (!normalized["reviewed"].get<bool>()) {
      normalized["value"] = default_value;
      normalized["color"] = default_color;
    }
    result.push_back(std::move(normalized));
  }
  return result;
}

const Json* find_evidence_near(const Json& result, double time, double tolerance) {
  const Json* list = member(result, "candidate_evidence");
  if (list == nullptr || !list->is_array()) return nullptr;
  const Json* best = nullptr;
  double best_distance = 0.0;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    const double timestamp = lenient_number(member(entry, "timestamp"), kNaN);
    const double distance = std::fabs(timestamp - time);
    if (!(distance <= tolerance)) continue;  // also skips missing and not-a-number times
    // The strict comparison keeps the earlier entry when two are equally far away. The null test
    // is needed because best_distance means nothing until a first entry is found.
    if (best == nullptr || distance < best_distance) {
      best = &entry;
      best_distance = distance;
    }
  }
  return best;
}

std::optional<Json> evidence_near(const Json& result, double time, double tolerance) {
  const Json* found = find_evidence_near(result, time, tolerance);
  if (found == nullptr) return std::nullopt;
  return *found;
}

// Collects the probabilities of the suggestions that have evidence and takes the one ranked
// target_count from the top. With a target of 2 and probabilities 0.4, 0.9 and 0.7, the sorted
// order is 0.9, 0.7, 0.4 and the cut is 0.7, which lets two through. Equal probabilities at the
// cut all pass, so more than the target can remain.
double recovery_review_threshold(const Json& result, int target_count) {
  const std::vector<double> suggestions = suggestion_times(result);
  // The sign is tested first, because a negative target cast to size_t would become a huge number.
  if (target_count <= 0 || suggestions.size() <= static_cast<std::size_t>(target_count)) {
    return DEFAULT_RECOVERY_REVIEW_THRESHOLD;
  }
  std::vector<double> probabilities;
  for (const double time : suggestions) {
    if (const Json* evidence =
            find_evidence_near(result, time, DEFAULT_EVIDENCE_TOLERANCE_SECONDS)) {
      probabilities.push_back(probability_of(*evidence));
    }
  }
  // Suggestions without evidence add no probability, so the list can be shorter than the target.
  // The index below would then run past its end.
  if (probabilities.size() < static_cast<std::size_t>(target_count)) {
    return DEFAULT_RECOVERY_REVIEW_THRESHOLD;
  }
  std::sort(probabilities.begin(), probabilities.end(), std::greater<>());
  return std::clamp(probabilities[static_cast<std::size_t>(target_count) - 1], 0.0, 0.99);
}

std::vector<double> visible_shot_suggestions(const Json& result, double threshold) {
  std::vector<double> visible;
  for (const double time : suggestion_times(result)) {
    // Uses the same tolerance as recovery_review_threshold, so a suggestion is judged here by the
    // same evidence that helped set the cut.
    const Json* evidence = find_evidence_near(result, time, DEFAULT_EVIDENCE_TOLERANCE_SECONDS);
    // The comparison includes equality, so the suggestion that defined the cut stays visible. A
    // suggestion with no evidence is hidden even at a threshold of 0.
    if (evidence != nullptr && probability_of(*evidence) >= threshold) visible.push_back(time);
  }
  return visible;
}

NormalizedPoint flip_normalized_position(double x, double y, const std::string& flip_mode) {
  // Wrapping the coordinates as JSON numbers lets unit_value clamp them by the same rules as
  // stored hits.
  const Json x_value = x;
  const Json y_value = y;
  NormalizedPoint point{unit_value(&x_value, 0.5), unit_value(&y_value, 0.5)};
  if (!is_supported_flip_mode(flip_mode)) {
    throw HitEventError("Unsupported video flip mode: " + flip_mode + ".");
  }
  if (flip_mode == "horizontal" || flip_mode == "both") point.x = 1.0 - point.x;
  if (flip_mode == "vertical" || flip_mode == "both") point.y = 1.0 - point.y;
  return point;
}

// Keeps the full length of one side, less a pixel if odd, and derives the other from the aspect
// ratio. For 1920 by 1080 in "vertical" mode the height stays 1080 and the width is 1080 * 9 / 16
// = 607.5, rounded to 608.
CropSize center_crop_dimensions(int width, int height, const std::string& frame_mode) {
  if (width <= 0 || height <= 0) throw HitEventError("Video frame dimensions must be positive.");
  const auto make_even = [](long long side) { return side - side % 2; };
  if (frame_mode == "original") {
    // The H.264 encoders take only even sides in 4:2:0: an odd side loses its last pixel.
    return {static_cast<int>(std::max(2LL, make_even(width))),
            static_cast<int>(std::max(2LL, make_even(height)))};
  }
  long long target_width = 0;
  long long target_height = 0;
  if (frame_mode == "horizontal") {
    target_width = 16;
    target_height = 9;
  } else if (frame_mode == "vertical") {
    target_width = 9;
    target_height = 16;
  } else {
    throw HitEventError("Unsupported video frame mode: " + frame_mode + ".");
  }
  long long crop_width = 0;
  long long crop_height = 0;
  // Compares the aspect ratios by cross-multiplication, which avoids division; long long keeps the
  // products from overflowing int. True means the picture is at least as wide as the target, so
  // the sides are trimmed, not the top and bottom.
  if (static_cast<long long>(width) * target_height >=
      static_cast<long long>(height) * target_width) {
    crop_height = make_even(height);
    crop_width = make_even(static_cast<long long>(
        std::nearbyint(static_cast<double>(crop_height) * static_cast<double>(target_width) /
                       static_cast<double>(target_height))));
  } else {
    crop_width = make_even(width);
    crop_height = make_even(static_cast<long long>(
        std::nearbyint(static_cast<double>(crop_width) * static_cast<double>(target_height) /
                       static_cast<double>(target_width))));
  }
  // Rounding down to even can reach 0 on a tiny picture, and transform_hit_position divides by
  // these sides.
  return {static_cast<int>(std::max(2LL, crop_width)),
          static_cast<int>(std::max(2LL, crop_height))};
}

std::optional<NormalizedPoint> transform_hit_position(double x, double y, int width, int height,
                                                      const std::string& flip_mode,
                                                      const std::string& frame_mode) {
  if (width <= 0 || height <= 0) throw HitEventError("Video frame dimensions must be positive.");
  const NormalizedPoint corrected = flip_normalized_position(x, y, flip_mode);
  if (frame_mode == "original") return corrected;
  const CropSize crop = center_crop_dimensions(width, height, frame_mode);
  // The crop is centred, so half of the surplus lies on each side; the division is in floating
  // point because an odd surplus leaves half a pixel.
  const double left = (width - crop.width) / 2.0;
  const double top = (height - crop.height) / 2.0;
  const double pixel_x = corrected.x * width;
  const double pixel_y = corrected.y * height;
  // Points exactly on the crop's edge count as inside and map to 0 or 1. With 1920 by 1080 cropped
  // to 608 wide, left is 656: x = 0.5 is pixel 960 and maps to 304 / 608 = 0.5, while x = 0.25 is
  // pixel 480 and is left out.
  if (pixel_x < left || pixel_x > left + crop.width || pixel_y < top ||
      pixel_y > top + crop.height) {
    return std::nullopt;
  }
  return NormalizedPoint{(pixel_x - left) / crop.width, (pixel_y - top) / crop.height};
}

}  // namespace reradade_rador_uva
