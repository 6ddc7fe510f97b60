// libFuzzer target: hit-event normalisation, reconciliation, timeline rebuilds, the suggestion
// cut and the frame geometry on arbitrary JSON documents (as a hand-edited manifest could hold).
//
// The input is one JSON document; its members (when it is an object) feed every function:
// "hits", "edited", "timer_data", "string_starts", "new_starts", "value", "target", "time", "x",
// "y", "width", "height", "flip", "frame", "shot_suggestions", "candidate_evidence". Properties:
// no function crashes or modifies its input, refusals carry the module's sentences, normalised
// hits are within range, and every successful rebuild reads back consistently.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/hit_events.hpp"

using namespace reradade_rador_uva;

namespace {

// Aborts instead of throwing, so no catch clause below can swallow a failed property and libFuzzer
// records the input as a crash.
void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

// A missing key or a wrong type makes at() or get() throw a JSON exception, which nothing here
// catches, so that ends the run just as a failed check does.
void check_normalized(const Json& hit) {
  for (const char* key : {"x", "y", "suggested_x", "suggested_y"}) {
    const double value = hit.at(key).get<double>();
    // Both comparisons are false for NaN, so a NaN position fails as well.
    check(value >= 0.0 && value <= 1.0, "position out of range");
  }
  check(hit.at("value").is_string() && !hit.at("value").get<std::string>().empty(), "empty value");
  check(is_valid_color(&hit.at("color")), "invalid colour");
  check(hit.at("reviewed").is_boolean(), "reviewed is not a flag");
}

// An entry that is no number becomes 0.0 instead of being skipped, so the result is as long as the
// array. A missing member or one that is not an array gives an empty list.
std::vector<double> numbers(const Json* value) {
  std::vector<double> result;
  if (value == nullptr || !value->is_array()) return result;
  for (const Json& entry : *value) result.push_back(lenient_number(&entry, 0.0));
  return result;
}

std::string text_member(const Json& document, const char* key, const std::string& fallback) {
  const Json* value = member(document, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
}

// Returning normally and throwing EditingError both pass, the latter only with a message that ends
// in a period. Any other exception type leaves this function and ends the run.
template <typename Function>
void expect_success_or_sentence(Function function) {
  try {
    function();
  } catch (const EditingError& error) {
    const std::string message = error.what();
    check(!message.empty() && message.back() == '.', "refusal is not a sentence");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Json document;
  try {
    // The fuzzer's bytes have no terminating NUL and may contain NULs, so the string is built with
    // an explicit size.
    document =
        foundation::json_text::parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const nlohmann::json::exception&) {
    return 0;
  }
  // Copied before the first call, as the reference for the comparison at the very end.
  const Json original = document;

  check_normalized(normalize_hit_event(document));
  // Without a "hits" member the whole document serves as the hit list, so a top-level array
  // reaches hit_event_list too.
  const Json* hits_member = member(document, "hits");
  const HitEventList hits =
      hits_member != nullptr ? hit_event_list(*hits_member) : hit_event_list(document);
  // Without "edited" the unedited hits stand in, which is a timeline whose hits did not change.
  const Json* edited_member = member(document, "edited");
  const HitEventList edited = edited_member != nullptr ? hit_event_list(*edited_member) : hits;
  for (const Json& hit : apply_default_hit_value(hits, text_member(document, "value", "0"))) {
    check_normalized(hit);
  }

  // The fallback text holds one string with the readings 1.00 and 0.50, matching the single
  // fallback start of 2.0 below. An input without these members therefore still gets into the
  // rebuild code.
  const std::string timer_data = text_member(document, "timer_data", "S1: 1.00 0.50 (2) a.mp4");
  std::vector<double> starts = numbers(member(document, "string_starts"));
  // Only a missing member gets the fallback start. One that is present but not an array leaves the
  // list empty, so a mismatch between strings and starts is tried too.
  if (member(document, "string_starts") == nullptr) starts = {2.0};
  expect_success_or_sentence([&] {
    const HitEventList reconciled = reconcile_hit_events(timer_data, starts, hits);
    // The expected count comes from the timer text alone, however many hits went in.
    check(reconciled.size() == TimerDataDocument::parse(timer_data).shot_count(),
          "one hit per reading");
    for (const Json& hit : reconciled) check_normalized(hit);
  });
  expect_success_or_sentence([&] {
    const TimelineTiming timing = timer_data_from_timeline(
        timer_data, starts, numbers(member(document, "new_starts")), hits, edited);
    // The rebuilt text is parsed again, so the checks below see what a later reader would see.
    // Equal neighbouring starts pass as sorted.
    const TimerDataDocument rebuilt = TimerDataDocument::parse(timing.timer_data);
    check(rebuilt.strings.size() == timing.string_starts.size(), "one start per string");
    check(std::is_sorted(timing.string_starts.begin(), timing.string_starts.end()),
          "starts not ascending");
    const std::vector<ShotTime> times =
        hit_times_from_timer_data(timing.timer_data, timing.string_starts);
    check(times.size() == rebuilt.shot_count(), "shot times differ from readings");
  });

  const double time = lenient_number(member(document, "time"), 1.0);
  if (const std::optional<Json> evidence = evidence_near(document, time)) {
    check(evidence->is_object(), "evidence is not an object");
  }
  const double target = lenient_number(member(document, "target"), 18.0);
  // Converting a double outside the int range is undefined behaviour, so the value is clamped
  // first, and NaN, which clamp would let through, is caught by isfinite. For example 1e300
  // becomes 1000, -7 becomes -5 and NaN becomes 18.
  const int target_count =
      std::isfinite(target) ? static_cast<int>(std::clamp(target, -5.0, 1000.0)) : 18;
  const double threshold = recovery_review_threshold(document, target_count);
  check(threshold >= 0.0 && threshold <= 0.99, "threshold out of range");
  // The result is not examined; the call is made for crashes and sanitizer reports.
  visible_shot_suggestions(document, threshold);

  const double width = lenient_number(member(document, "width"), 1920.0);
  const double height = lenient_number(member(document, "height"), 1080.0);
  // Guards the conversion to int in the same way, with 0 for non-finite values. Zero and negative
  // sizes stay possible on purpose, so that the geometry functions must refuse them or cope.
  const auto to_dimension = [](double value) {
    return std::isfinite(value) ? static_cast<int>(std::clamp(value, -10.0, 100000.0)) : 0;
  };
  const int w = to_dimension(width);
  const int h = to_dimension(height);
  const std::string flip = text_member(document, "flip", "auto");
  const std::string frame = text_member(document, "frame", "vertical");
  const double x = lenient_number(member(document, "x"), 0.5);
  const double y = lenient_number(member(document, "y"), 0.5);
  expect_success_or_sentence([&] {
    const CropSize crop = center_crop_dimensions(w, h, frame);
    check(crop.width >= 2 && crop.height >= 2, "crop below two pixels");
    check(crop.width % 2 == 0, "odd crop width");
    check(crop.height % 2 == 0, "odd crop height");
    // A crop has at least 2 pixels per side, so it can only be expected to fit in a frame that is
    // itself that large.
    if (w >= 2 && h >= 2) check(crop.width <= w && crop.height <= h, "crop larger than frame");
  });
  expect_success_or_sentence([&] {
    // An empty result passes: the function may report no point, but a point it does report must
    // lie in the frame.
    if (const auto point = transform_hit_position(x, y, w, h, flip, frame)) {
      check(point->x >= 0.0 && point->x <= 1.0 && point->y >= 0.0 && point->y <= 1.0,
            "transformed point out of range");
    }
  });
  expect_success_or_sentence([&] {
    const NormalizedPoint once = flip_normalized_position(x, y, flip);
    const NormalizedPoint twice = flip_normalized_position(once.x, once.y, flip);
    // The double flip is compared with the "auto" result and not with raw x and y, so any change
    // the function makes to raw coordinates is on both sides. The tolerance covers rounding: 1 -
    // (1 - 0.1) gives 0.09999999999999998.
    const NormalizedPoint plain = flip_normalized_position(x, y, "auto");
    check(std::fabs(twice.x - plain.x) < 1e-12 && std::fabs(twice.y - plain.y) < 1e-12,
          "mirror is not its own inverse");
  });

  // Compared as text: not-a-number members never compare equal as values.
  const auto text_of = [](const Json& value) {
    // The replace handler keeps dump from throwing on strings with invalid UTF-8. Non-finite
    // numbers are written as null on both sides.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  // Has to stay after all the calls above, since it covers every one that was given the document
  // or a part of it.
  check(text_of(document) == text_of(original), "input was modified");
  return 0;
}
