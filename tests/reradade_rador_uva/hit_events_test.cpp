// Hit-event normalisation, the shot-suggestion review cut, and the mirror and crop geometry.

#include "reradade_rador_uva/hit_events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace reradade_rador_uva {
namespace {

// Turns a thrown `EditingError` into its message, so that error texts can be compared like values.
// Any other exception type passes through and fails the test, and the text for no error matches
// none of the expected messages.
template <typename Function>
std::string error_of(Function function) {
  try {
    function();
  } catch (const EditingError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST(NormalizeHitEventTest, ClampsPositionsAndFillsDefaultsKeepingOtherKeys) {
  // x is a number written as text and is parsed; y = 4 lies outside 0..1 and is clamped to 1.0.
  const Json hit = {{"id", "s1-h1"}, {"x", "0.7"}, {"y", 4}, {"extra", {{"k", 1}}}};
  const Json copy = hit;
  const Json normalized = normalize_hit_event(hit);
  EXPECT_EQ(hit, copy);
  // Comparing the dumped text fixes the key order as well: existing keys keep their places and
  // missing ones are appended. The suggested position is copied from the normalised one, hence 1.0
  // and not 4.
  EXPECT_EQ(normalized.dump(),
            R"({"id":"s1-h1","x":0.7,"y":1.0,"extra":{"k":1},"suggested_x":0.7,)"
            R"("suggested_y":1.0,"value":"A","color":"#2ECF73","reviewed":false})");

  // Not-a-number becomes 0.0, " -inf " is trimmed, parsed and clamped to 0.0, and `true` counts as
  // 1.
  const Json odd = normalize_hit_event(
      {{"x", std::nan("")}, {"y", " -inf "}, {"suggested_x", "abc"}, {"suggested_y", true}});
  EXPECT_EQ(odd["x"], 0.0);
  EXPECT_EQ(odd["y"], 0.0);
  EXPECT_EQ(odd["suggested_x"], 0.0);  // falls back to the normalised x
  EXPECT_EQ(odd["suggested_y"], 1.0);

  // Something that is not an object is handled like a hit without members, whose x defaults to the
  // middle of the picture.
  EXPECT_EQ(normalize_hit_event(Json("not an object"))["x"], 0.5);
}

TEST(NormalizeHitEventTest, ValuesColoursAndReviewedFlags) {
  // Values are trimmed, including the no-break space (bytes C2 A0), and numbers become text.
  // Whatever is blank or null falls back to "A".
  const std::pair<Json, std::string> values[] = {
      {"  C ", "C"}, {"", "A"},    {"   ", "A"},       {nullptr, "A"},
      {5, "5"},      {1.5, "1.5"}, {"M\xc2\xa0", "M"},
  };
  for (const auto& [value, expected] : values) {
    EXPECT_EQ(normalize_hit_event({{"value", value}})["value"], expected) << value.dump();
  }
  EXPECT_EQ(normalize_hit_event(Json::object())["value"], "A");

  // Only "#" followed by exactly six hexadecimal digits is kept, with its letter case as given.
  // The rejected ones have a G, one digit too few, or seven characters without the "#".
  const std::pair<Json, std::string> colours[] = {
      {"#abcdef", "#abcdef"}, {"#ABCDEG", "#2ECF73"}, {"#ABCDE", "#2ECF73"},
      {"ABCDEF1", "#2ECF73"}, {12, "#2ECF73"},        {nullptr, "#2ECF73"},
  };
  for (const auto& [colour, expected] : colours) {
    EXPECT_EQ(normalize_hit_event({{"color", colour}})["color"], expected) << colour.dump();
  }

  // Flags follow truthiness, not meaning: zero, null and empty containers or texts are false. "no"
  // is true because it is not empty, and [0] is true because it has an element.
  const std::pair<Json, bool> flags[] = {
      {true, true},
      {false, false},
      {0, false},
      {2, true},
      {0.0, false},
      {"", false},
      {"no", true},
      {Json::array(), false},
      {Json::array({0}), true},
      {Json::object(), false},
      {nullptr, false},
  };
  for (const auto& [flag, expected] : flags) {
    EXPECT_EQ(normalize_hit_event({{"reviewed", flag}})["reviewed"], expected) << flag.dump();
  }
}

TEST(NormalizeHitEventTest, DefaultValueAppliesToUnreviewedHitsOnly) {
  // The first hit has no "reviewed" key and so counts as unreviewed; the second is reviewed and
  // must keep both its value and its colour.
  const HitEventList hits = {{{"value", "C"}, {"color", "#000000"}},
                             {{"value", "D"}, {"color", "#111111"}, {"reviewed", true}}};
  const HitEventList zero = apply_default_hit_value(hits, "0");
  EXPECT_EQ(zero[0]["value"], "0");
  // The colour is replaced along with the value; #000000 does not survive on an unreviewed hit.
  EXPECT_EQ(zero[0]["color"], "#2ECF73");
  EXPECT_EQ(zero[1]["value"], "D");
  EXPECT_EQ(zero[1]["color"], "#111111");
  // Lower-case "b" and "a" both end as "A".
  EXPECT_EQ(apply_default_hit_value(hits, "b")[0]["value"], "A");
  EXPECT_EQ(apply_default_hit_value(hits, "a")[0]["value"], "A");
  EXPECT_EQ(hits[0]["value"], "C");
}

TEST(LenientValueTest, NumbersIndexesAndColours) {
  const Json text = " 2.5 ";
  const Json word = "two";
  const Json flag = true;
  const Json nan_text = "nan";
  const Json negative = -2.7;
  const Json huge = 1e300;
  EXPECT_EQ(lenient_number(&text, -1), 2.5);
  EXPECT_EQ(lenient_number(&word, -1), -1);
  EXPECT_EQ(lenient_number(&flag, -1), 1.0);
  // A null pointer stands for a missing member and gives the fallback.
  EXPECT_EQ(lenient_number(nullptr, 7), 7);
  // "nan" parses as a number, so the result is NaN and not the fallback; callers have to expect
  // it.
  EXPECT_TRUE(std::isnan(lenient_number(&nan_text, 0)));
  // Overflow gives infinity and underflow gives 0.0, while the smallest subnormal, 5e-324, is
  // kept. Hexadecimal, a decimal comma and an exponent without digits are not numbers and give the
  // fallback -1.
  const std::pair<const char*, double> texts[] = {
      {"1e400", HUGE_VAL}, {"-Infinity", -HUGE_VAL},
      {"5e-324", 5e-324},  {"1e-400", 0.0},
      {" +.5e1 ", 5.0},    {"0x10", -1},
      {"1,5", -1},         {"1e", -1},
  };
  for (const auto& [number_text, expected] : texts) {
    const Json value = number_text;
    EXPECT_EQ(lenient_number(&value, -1), expected) << number_text;
  }
  // The fraction is cut off towards zero: -2.7 gives -2, where rounding down would give -3.
  EXPECT_EQ(lenient_index(&negative), -2);
  EXPECT_EQ(lenient_index(&text), 2);
  // 1e300 and NaN fit no integer, and converting them directly would be undefined in C++, so -1 is
  // returned.
  EXPECT_EQ(lenient_index(&huge), -1);
  EXPECT_EQ(lenient_index(&nan_text), -1);
}

// Builds `count` suggestions at 1.0, 2.0 and so on, each with evidence 0.05 seconds later. The
// one-second spacing keeps every piece of evidence close to its own suggestion only.
Json video_with_suggestions(int count, double first_probability) {
  Json result = {{"shot_suggestions", Json::array()}, {"candidate_evidence", Json::array()}};
  for (int i = 0; i < count; ++i) {
    const double time = 1.0 + i;
    result["shot_suggestions"].push_back(time);
    // Evidence slightly off the suggestion time, probabilities falling by 0.02 per suggestion.
    result["candidate_evidence"].push_back(
        {{"timestamp", time + 0.05}, {"enhanced_probability", first_probability - 0.02 * i}});
  }
  return result;
}

TEST(ShotSuggestionTest, ThresholdLetsTheTargetNumberThrough) {
  // Eighteen suggestions do not exceed the default target, so nothing has to be held back; a
  // target of 0 also gives 0.0.
  EXPECT_EQ(recovery_review_threshold(video_with_suggestions(18, 0.9)), 0.0);
  EXPECT_EQ(recovery_review_threshold(video_with_suggestions(25, 0.9), 0), 0.0);

  const Json many = video_with_suggestions(25, 0.9);
  const double threshold = recovery_review_threshold(many);
  // The threshold is the 18th highest probability: index 17 has 0.9 - 0.34 = 0.56. The comparison
  // has to include equality, or only 17 suggestions would be visible.
  EXPECT_DOUBLE_EQ(threshold, 0.9 - 0.02 * 17);
  EXPECT_EQ(visible_shot_suggestions(many, threshold).size(), 18u);
  // Here the 18th probability is 5.0 - 0.34 = 4.66, and the threshold is capped at 0.99.
  EXPECT_EQ(recovery_review_threshold(video_with_suggestions(25, 5.0)), 0.99);

  // Suggestions without evidence are neither counted nor ever shown.
  Json sparse = video_with_suggestions(25, 0.9);
  // Together with the loop this removes eight entries, leaving 17 of 25 suggestions with evidence.
  // That is below the target, so the threshold is 0.0, yet the other eight stay hidden even then.
  sparse["candidate_evidence"].erase(0);
  for (int i = 0; i < 7; ++i) sparse["candidate_evidence"].erase(0);
  EXPECT_EQ(recovery_review_threshold(sparse), 0.0);
  EXPECT_EQ(visible_shot_suggestions(sparse, 0.0).size(), 17u);
}

TEST(ShotSuggestionTest, EvidenceNearIsTheNearestWithinTolerance) {
  // The timestamps are multiples of 1/32, which binary floating point holds exactly, so the
  // distances from 1.0 tie exactly. Entries that are no object or have no timestamp are passed
  // over.
  const Json result = {{"candidate_evidence",
                        {{{"timestamp", 1.0625}, {"id", 1}},
                         {{"timestamp", 0.9375}, {"id", 2}},
                         {{"timestamp", 1.03125}, {"id", 3}},
                         {{"timestamp", 0.96875}, {"id", 4}},
                         "not evidence",
                         {{"id", 5}}}}};
  EXPECT_EQ((*evidence_near(result, 1.0))["id"], 3);  // 1/32 either side: the earlier entry
  EXPECT_EQ((*evidence_near(result, 1.14))["id"], 1);
  // The nearest entry, 1.0625, is 0.1375 away: too far for the default tolerance and for 0.1, but
  // within 0.15.
  EXPECT_FALSE(evidence_near(result, 1.2).has_value());
  EXPECT_FALSE(evidence_near(result, 1.2, 0.1).has_value());
  EXPECT_TRUE(evidence_near(result, 1.2, 0.15).has_value());
  // A member or a result of the wrong type means no evidence, not an error.
  EXPECT_FALSE(evidence_near({{"candidate_evidence", "none"}}, 1.0).has_value());
  EXPECT_FALSE(evidence_near(Json::array(), 1.0).has_value());
}

TEST(FrameGeometryTest, CentreCropSizes) {
  struct Case {
    int width, height;
    const char* mode;
    CropSize crop;
  };
  // Vertical is 9:16 and horizontal 16:9, with even sides: 1080 * 9 / 16 = 607.5 gives 608, and
  // 720 * 9 / 16 = 405 gives 404. A side never falls below 2, even where the source has a single
  // pixel.
  const Case cases[] = {
      {1920, 1080, "vertical", {608, 1080}},
      {1080, 1920, "horizontal", {1080, 608}},
      {1920, 1080, "horizontal", {1920, 1080}},
      {1280, 720, "vertical", {404, 720}},
      {641, 361, "vertical", {202, 360}},
      {3, 3, "vertical", {2, 2}},
      {1, 1, "horizontal", {2, 2}},
      // An odd side loses its last pixel: H.264 in 4:2:0 takes only even sides.
      {1921, 1081, "original", {1920, 1080}},
      {1920, 1, "original", {1920, 2}},
      {2048, 1152, "vertical", {648, 1152}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(center_crop_dimensions(c.width, c.height, c.mode), c.crop)
        << c.width << "x" << c.height << " " << c.mode;
  }
  EXPECT_EQ(error_of([] { center_crop_dimensions(0, 10, "vertical"); }),
            "Video frame dimensions must be positive.");
  EXPECT_EQ(error_of([] { center_crop_dimensions(10, 10, "square"); }),
            "Unsupported video frame mode: square.");
}

TEST(FrameGeometryTest, MirrorsAndCropsHitPositions) {
  const std::pair<const char*, NormalizedPoint> flips[] = {{"auto", {0.2, 0.3}},
                                                           {"horizontal", {0.8, 0.3}},
                                                           {"vertical", {0.2, 0.7}},
                                                           {"both", {0.8, 0.7}}};
  for (const auto& [mode, expected] : flips) {
    const NormalizedPoint flipped = flip_normalized_position(0.2, 0.3, mode);
    // 1 - 0.3 need not be the exact double nearest to 0.7, so the mirrored values are compared
    // with a small tolerance.
    EXPECT_DOUBLE_EQ(flipped.x, expected.x) << mode;
    EXPECT_DOUBLE_EQ(flipped.y, expected.y) << mode;
  }
  // Positions are clamped here too: not-a-number becomes 0.0 and 7 becomes 1.0.
  EXPECT_EQ(flip_normalized_position(std::nan(""), 7, "auto"), (NormalizedPoint{0.0, 1.0}));

  EXPECT_EQ(transform_hit_position(0.5, 0.5, 1920, 1080, "auto", "vertical"),
            (NormalizedPoint{0.5, 0.5}));
  // The 648-pixel crop of a 2048 by 1152 picture spans x = 700..1348, bounds included.
  EXPECT_FALSE(transform_hit_position(699.0 / 2048, 0.5, 2048, 1152, "auto", "vertical"));
  // The left edge is (2048 - 648) / 2 = 700. Dividing by 2048, a power of two, is exact, so the
  // test meets the bound itself and not a rounded neighbour.
  EXPECT_EQ(transform_hit_position(700.0 / 2048, 0.5, 2048, 1152, "auto", "vertical"),
            (NormalizedPoint{0.0, 0.5}));
  EXPECT_EQ(transform_hit_position(1348.0 / 2048, 1.0, 2048, 1152, "auto", "vertical"),
            (NormalizedPoint{1.0, 1.0}));
  EXPECT_FALSE(transform_hit_position(1349.0 / 2048, 0.0, 2048, 1152, "auto", "vertical"));
  // Mirroring happens before cropping.
  EXPECT_FALSE(transform_hit_position(0.9, 0.5, 1920, 1080, "auto", "vertical"));
  // The 608-pixel crop spans 656..1264. Mirrored, 0.6 becomes 0.4, which is pixel 768 and inside;
  // 0.9 above is pixel 1728 and outside.
  EXPECT_TRUE(transform_hit_position(0.6, 0.5, 1920, 1080, "horizontal", "vertical"));
  // Without a frame mode nothing is cropped, and only the mirroring shows.
  EXPECT_EQ(transform_hit_position(0.25, 0.75, 640, 480, "both"), (NormalizedPoint{0.75, 0.25}));

  // Mode names are case-sensitive: "Auto" is refused although "auto" is valid.
  const std::pair<std::string, std::string> errors[] = {
      {error_of([] { transform_hit_position(0.5, 0.5, 1920, -1); }),
       "Video frame dimensions must be positive."},
      {error_of([] { transform_hit_position(0.5, 0.5, 1920, 1080, "sideways"); }),
       "Unsupported video flip mode: sideways."},
      {error_of([] { flip_normalized_position(0.5, 0.5, "Auto"); }),
       "Unsupported video flip mode: Auto."},
      {error_of([] { transform_hit_position(0.5, 0.5, 1920, 1080, "auto", "square"); }),
       "Unsupported video frame mode: square."},
  };
  for (const auto& [actual, expected] : errors) EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace reradade_rador_uva
