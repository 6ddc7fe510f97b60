// Overlay states: the split stack over time, the hit marker states, the trim range, and the sizes
// and colours that depend on the video height or a split's length.

#include "reradade_rador_uva/video_overlay_states.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace reradade_rador_uva {
namespace {

// Pins down what is shown at which moment of a rendered video, as values computed from timer text,
// string start times and a duration. The timer text holds a first shot time and then splits, so a
// shot's moment is its string's start plus the sum of the times up to it. From those moments come
// the split states, the hit states and the trim range, and the expected numbers below can be
// recomputed by hand. Refused input has to raise std::invalid_argument: error_of catches that type
// alone, and another exception fails the test.
std::string error_of(const std::function<void()>& function) {
  try {
    function();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  // Matches none of the expected messages, so input that is accepted by mistake fails the
  // comparison.
  return "(no error)";
}

// "[start-end] text,text" per state, hidden states as "[start-end] -", for readable comparisons.
std::vector<std::string> describe(const std::vector<OverlayState>& states) {
  std::vector<std::string> out;
  for (const OverlayState& state : states) {
    char range[64];
    // Two decimals hide the rounding noise of summed times; tests that need the exact bound
    // compare the double itself.
    std::snprintf(range, sizeof range, "[%.2f-%.2f]", state.start, state.end);
    std::string text = range;
    if (!state.visible) {
      text += " -";
    } else {
      for (std::size_t i = 0; i < state.lines.size(); ++i) {
        // The number after "#" is the shot's place in its string, so "+0.30#2" is the second shot.
        // It tells equal splits apart.
        text += (i == 0 ? " " : ",") + state.lines[i].text + "#" +
                std::to_string(state.lines[i].hit_number);
      }
    }
    out.push_back(text);
  }
  return out;
}

// Shots fall at 2.0 + 1.5 = 3.5, then 3.8 and 4.05. After the last one the full stack stays for
// 0.5 s and then loses its oldest line every 0.5 s, so three lines are gone at 5.55.
TEST(OverlayStatesTest, OneStringGrowsThenDismissesLineByLine) {
  const auto states = build_overlay_states("S1: 1.50 0.30 0.25 (3) clip.mp4", {2.0}, 10.0);
  EXPECT_EQ(describe(states), (std::vector<std::string>{
                                  "[0.00-3.50] -",
                                  "[3.50-3.80] 1.50#1",
                                  "[3.80-4.05] 1.50#1,+0.30#2",
                                  "[4.05-4.55] 1.50#1,+0.30#2,+0.25#3",
                                  "[4.55-5.05] +0.30#2,+0.25#3",
                                  "[5.05-5.55] +0.25#3",
                                  "[5.55-10.00] -",
                              }));
  // The line also carries its length as a whole number, the form in which the colour functions
  // take it.
  EXPECT_EQ(states[1].lines[0].centiseconds, 150);
  // The states cover the video without a gap, so the last one has to reach the full duration.
  EXPECT_DOUBLE_EQ(states.back().end, 10.0);
}

TEST(OverlayStatesTest, StackKeepsTheLastFourShotsWithTheirNumbers) {
  // State 0 is the hidden lead-in, so state n begins with shot n as long as no line has been
  // dismissed; index 6 is the sixth shot.
  const auto states = build_overlay_states("S1: 1.00 0.20 0.20 0.20 0.20 0.20", {0.5}, 30.0);
  // After the sixth shot (0.5 + 2.0 s) the stack holds shots 3 to 6.
  const OverlayState& sixth = states[6];
  EXPECT_DOUBLE_EQ(sixth.start, 2.5);
  EXPECT_EQ(describe({sixth}).front(), "[2.50-3.00] +0.20#3,+0.20#4,+0.20#5,+0.20#6");

  // With a limit of two, the third shot at 1.0 + 0.2 + 0.2 = 1.4 pushes out the first. The numbers
  // keep counting from the start of the string, not of the stack.
  const auto two_lines = build_overlay_states("S1: 1.00 0.20 0.20", {0.0}, 30.0, 2);
  EXPECT_EQ(describe({two_lines[3]}).front(), "[1.40-1.90] +0.20#2,+0.20#3");
}

TEST(OverlayStatesTest, ShotsAndStringsAtOrPastTheEndAreNotShown) {
  // The second shot lands exactly on the end; it and every later shot of the string are cut.
  // The second string starts after the end and is skipped entirely.
  const auto states = build_overlay_states("S1: 1.00 1.00 0.10\nS2: 0.50", {1.0, 4.0}, 3.0);
  // Shots would fall at 2.0, 3.0 and 3.1 in a video of 3.0 s. The one that remains counts as the
  // last, so its line leaves after the usual 0.5 s.
  EXPECT_EQ(describe(states),
            (std::vector<std::string>{"[0.00-2.00] -", "[2.00-2.50] 1.00#1", "[2.50-3.00] -"}));
}

TEST(OverlayStatesTest, AStringsStackStaysUntilTheNextStringStarts) {
  // The first string ends at 1.6 but is not dismissed line by line, because another string
  // follows. Its stack goes at 5.0, the start of that string, and not at the first shot at 5.8.
  const auto states = build_overlay_states("S1: 1.00 0.60\nS2: 0.80", {0.0, 5.0}, 8.0);
  EXPECT_EQ(describe(states), (std::vector<std::string>{
                                  "[0.00-1.00] -",
                                  "[1.00-1.60] 1.00#1",
                                  "[1.60-5.00] 1.00#1,+0.60#2",
                                  "[5.00-5.80] -",
                                  "[5.80-6.30] 0.80#1",
                                  "[6.30-8.00] -",
                              }));
}

TEST(OverlayStatesTest, EachStateNamesItsStringAndItsTimeSoFar) {
  // The total is the sum of the splits so far: 100 + 60 = 160, and for the second string 80 + 25 =
  // 105. Hidden states carry zero for both values.
  const auto states = build_overlay_states("S1: 1.00 0.60\nS2: 0.80 0.25", {0.0, 5.0}, 8.0);
  std::vector<std::pair<int, long long>> headers;
  for (const OverlayState& state : states) {
    headers.emplace_back(state.string_number, state.total_centiseconds);
  }
  // Hidden until a shot, then string 1 at 1.00 and 1.60; string 2 at 0.80 and 1.05, which stays
  // on while its lines leave one by one.
  EXPECT_EQ(headers, (std::vector<std::pair<int, long long>>{
                         {0, 0}, {1, 100}, {1, 160}, {0, 0}, {2, 80}, {2, 105}, {2, 105}, {0, 0}}));
}

TEST(OverlayStatesTest, RefusesUnusableInput) {
  const std::string data = "S1: 1.00 (1) a.mp4";
  const std::string mismatch =
      "The saved timer strings no longer match their video timing. Analyze the source video "
      "again before generating it.";
  EXPECT_EQ(error_of([&] { build_overlay_states(data, {0.0}, 0.0); }),
            "The source video has no usable duration.");
  EXPECT_EQ(error_of([&] { build_overlay_states(data, {0.0}, 5.0, 0); }),
            "At least one split line must be visible.");
  // Two start times for one string: the counts must agree, since starts and strings are paired by
  // position.
  EXPECT_EQ(error_of([&] { build_overlay_states(data, {0.0, 1.0}, 5.0); }), mismatch);
  EXPECT_EQ(error_of([&] { build_overlay_states(data, {-0.5}, 5.0); }),
            "Timer string start times cannot be negative.");
  // NaN gets a message of its own, separate from the one for negative times.
  EXPECT_EQ(error_of([&] { build_overlay_states(data, {std::nan("")}, 5.0); }),
            "Timer string start times must be finite numbers.");
  // An annotation is accepted as a shot only if it has a time, because later moments are sums over
  // it.
  EXPECT_EQ(error_of([&] { build_overlay_states("S1: R", {0.0}, 5.0); }),
            "Annotation 'R' has no duration.");
}

// A hit with nothing but an id and a time; the remaining fields are left to be filled in by the
// code under test.
Json hit_at(double time, const std::string& id) { return {{"id", id}, {"timestamp", time}}; }

TEST(HitOverlayStatesTest, ARapidNextHitReplacesTheMarker) {
  // The second argument is the excerpt's length and the third its start in the source, so the hit
  // at 12.0 appears at 2.0.
  const auto states = build_hit_overlay_states({hit_at(12.0, "a"), hit_at(12.1, "b")}, 10.0, 10.0);
  ASSERT_EQ(states.size(), 4u);
  EXPECT_FALSE(states[0].hit);
  EXPECT_DOUBLE_EQ(states[1].start, 2.0);
  // Cut short at 2.1 by the next hit instead of lasting the usual 0.25 s. The tolerance is needed
  // because 12.1 - 10.0 is not exactly 2.1 in binary.
  EXPECT_NEAR(states[1].end, 2.1, 1e-12);
  EXPECT_EQ((*states[1].hit)["id"], "a");
  EXPECT_NEAR(states[2].end - states[2].start, 0.25, 1e-12);
  EXPECT_EQ((*states[2].hit)["id"], "b");
  EXPECT_EQ((*states[2].hit)["value"], "A");  // normalised
  EXPECT_FALSE(states[3].hit);
  EXPECT_DOUBLE_EQ(states[3].end, 10.0);
}

TEST(HitOverlayStatesTest, KeepsOnlyHitsInsideTheExcerptWithUsableTimes) {
  // The start of the excerpt is included and its end is not. Times that are a word or null drop
  // the hit, while the text "2.0" is read as a number.
  const auto states = build_hit_overlay_states({hit_at(5.0, "at-end"),
                                                hit_at(0.0, "at-start"),
                                                hit_at(-0.1, "before"),
                                                {{"id", "words"}, {"timestamp", "soon"}},
                                                {{"id", "null"}, {"timestamp", nullptr}},
                                                {{"id", "text"}, {"timestamp", "2.0"}}},
                                               5.0);
  ASSERT_EQ(states.size(), 4u);
  // A hit at 0 s leaves no room for a hidden lead-in, so the list begins with the marker itself.
  EXPECT_EQ((*states[0].hit)["id"], "at-start");
  EXPECT_DOUBLE_EQ(states[0].end, 0.25);
  EXPECT_FALSE(states[1].hit);
  EXPECT_EQ((*states[2].hit)["id"], "text");
  EXPECT_FALSE(states[3].hit);

  // A hit without a timestamp counts as one at 0 s; equal starts keep their input order.
  const auto tied = build_hit_overlay_states({{{"id", "first"}}, hit_at(0.0, "second")}, 1.0);
  EXPECT_EQ((*tied[0].hit)["id"], "first");

  // No hits still give one hidden state over the whole length, never an empty list.
  const auto none = build_hit_overlay_states({}, 4.0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].hit);
  EXPECT_EQ(error_of([] { build_hit_overlay_states({}, 0.0); }),
            "The source video has no usable duration.");
}

TEST(TrimRangeTest, PadsAroundTheRunAndClampsToTheSource) {
  // First start 1.2 s, last shot 40 s, source 41 s.
  EXPECT_EQ(calculate_trim_range("S1: 38.80 (1) a.mp4", {1.2}, 41.0), (TrimRange{0.0, 41.0}));
  // The last shot over all strings, wherever its string starts.
  const TrimRange range = calculate_trim_range("S1: 1.00 2.00\nS2: 0.50", {10.0, 20.0}, 100.0);
  // The start is 10 - 3 = 7. The last shots of the strings fall at 13.0 and 20.5, and the later
  // one plus 3 gives 23.5.
  EXPECT_DOUBLE_EQ(range.start, 7.0);
  EXPECT_DOUBLE_EQ(range.end, 23.5);
  EXPECT_DOUBLE_EQ(range.duration(), 16.5);
  // A margin of zero is allowed and leaves exactly the span from the start signal to the last
  // shot.
  EXPECT_EQ(calculate_trim_range("S1: 1.00", {10.0}, 100.0, 0.0), (TrimRange{10.0, 11.0}));
}

TEST(TrimRangeTest, TheShootersChoiceOfExcerpt) {
  const std::string data = "S1: 1.00 2.00\nS2: 0.50";
  const std::vector<double> starts = {10.0, 20.0};
  // The run lasts from 10.0 to 20.5. Margins of 1 and 0 give 9.0 to 20.5; margins of 15 and 90
  // would give -5.0 to 110.5 and are clamped to the source.
  const struct {
    TrimChoice choice;
    TrimRange range;
  } cases[] = {
      {TrimChoice{}, {7.0, 23.5}},                     // 3 s around the run
      {TrimChoice{TRIM_AROUND_SHOTS, 1.0, 0.0}, {9.0, 20.5}},
      {TrimChoice{TRIM_AROUND_SHOTS, 15.0, 90.0}, {0.0, 100.0}},  // clamped to the source
      {TrimChoice{TRIM_WHOLE_VIDEO, 1.0, 1.0}, {0.0, 100.0}},     // margins do not apply
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice.mode + " " + std::to_string(c.choice.before_seconds));
    EXPECT_EQ(trim_range_for(c.choice, data, starts, 100.0), c.range);
  }
  EXPECT_EQ(error_of([&] { trim_range_for({"sideways", 3.0, 3.0}, data, starts, 100.0); }),
            "Unsupported video trim: sideways.");
  EXPECT_EQ(error_of([&] { trim_range_for({TRIM_AROUND_SHOTS, 3.0, -0.5}, data, starts, 100.0); }),
            "Video padding cannot be negative.");
  // NaN is refused like a negative margin. It compares false with every number, so a plain "less
  // than zero" check would let it through.
  EXPECT_EQ(
      error_of([&] { trim_range_for({TRIM_AROUND_SHOTS, std::nan(""), 3.0}, data, starts, 1e2); }),
      "Video padding cannot be negative.");
  // The whole video still needs timing that fits the timer data.
  EXPECT_NE(error_of([&] { trim_range_for({TRIM_WHOLE_VIDEO}, data, {10.0}, 100.0); })
                .find("no longer match"),
            std::string::npos);
}

TEST(TrimRangeTest, RefusesUnusableInput) {
  EXPECT_EQ(error_of([] { calculate_trim_range("S1: 1.00", {1.0}, 0.0); }),
            "The source video has no usable duration.");
  EXPECT_EQ(error_of([] { calculate_trim_range("S1: 1.00", {1.0}, 10.0, -1.0); }),
            "Video padding cannot be negative.");
  EXPECT_EQ(error_of([] {
              calculate_trim_range("S1: 1.00\nS2: 1.00\nS3: 1.00", {1.0, 2.0}, 10.0);
            }),
            "The saved timer strings no longer match their video timing. Analyze the source "
            "video again before generating it.");
  // The string starts at 20 s, so even with the 3 s margin the range would begin at 17 s, after
  // the end of a 10 s source.
  EXPECT_EQ(error_of([] { calculate_trim_range("S1: 1.00", {20.0}, 10.0); }),
            "The detected buzzer and shots are outside the source video.");
  EXPECT_EQ(error_of([] { calculate_trim_range("  ", {}, 10.0); }),
            "Timer data does not contain any strings.");
}

TEST(OverlayStyleTest, ColoursBySplitLength) {
  // The rows sit on both sides of each limit: 29 is still in the fastest class and 30 is not, 49
  // is in the middle one and 50 is not. Accent and background change together.
  const struct {
    long long centiseconds;
    std::string accent;
    RgbColor background;
  } cases[] = {{0, "#FF4D2E", {43, 17, 12}},  {29, "#FF4D2E", {43, 17, 12}},
               {30, "#FFB02E", {35, 25, 11}}, {49, "#FFB02E", {35, 25, 11}},
               {50, "#5B9BB5", {13, 23, 29}}, {500, "#5B9BB5", {13, 23, 29}}};
  for (const auto& c : cases) {
    EXPECT_EQ(split_accent_color(c.centiseconds), c.accent) << c.centiseconds;
    EXPECT_EQ(split_chip_background(c.centiseconds), c.background) << c.centiseconds;
  }
}

TEST(OverlayStyleTest, SizesFollowTheVideoHeight) {
  // Sizes grow in step with the height, 28 to 56 from 1080 to 2160, but stop shrinking at 18 and
  // 16: a height of 360 gets the same values as 711.
  const struct {
    int height;
    int font;
    int watermark;
  } cases[] = {{360, 18, 16},  {711, 18, 16},  {720, 19, 17},
               {1080, 28, 25}, {1920, 50, 45}, {2160, 56, 50}};
  for (const auto& c : cases) {
    EXPECT_EQ(overlay_font_size(c.height), c.font) << c.height;
    EXPECT_EQ(overlay_watermark_offset(c.height), c.watermark) << c.height;
  }
  // Bounds are left edge and width, here (288 - 200) / 2 = 44. A text wider than the panel is cut
  // to 288, and a negative width counts as 1, which gives (288 - 1) / 2 = 143.5.
  EXPECT_EQ(centered_watermark_bounds(288, 200), (WatermarkBounds{44.0, 200.0}));
  EXPECT_EQ(centered_watermark_bounds(288, 400), (WatermarkBounds{0.0, 288.0}));
  EXPECT_EQ(centered_watermark_bounds(288, -5), (WatermarkBounds{143.5, 1.0}));
}

}  // namespace
}  // namespace reradade_rador_uva
