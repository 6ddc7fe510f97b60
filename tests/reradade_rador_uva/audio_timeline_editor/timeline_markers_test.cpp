/*
 * Checks the functions behind the timeline without opening a window: building a sorted marker list
 * from timers, hits, candidates and reloads, turning edited markers back into hits, and the
 * arithmetic for waveform height, zoom, tick spacing and time labels. The first two are a round
 * trip in which the marker id links a marker to the hit it came from. The numeric tests are tables
 * whose rows pin down limits, ties and invalid input.
 */
#include "reradade_rador_uva/audio_timeline_editor/timeline_markers.hpp"

#include <gtest/gtest.h>

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

std::vector<std::string> ids(const MarkerList& markers) {
  std::vector<std::string> out;
  for (const TimelineMarker& marker : markers) out.push_back(marker.marker_id);
  return out;
}

// Ids show how each marker is named: a hit keeps its own id, while the second hit has none and
// becomes "shot:1" from its index in the input. Timers and reloads combine index and time,
// candidates use the time alone.
TEST(TimelineMarkers, BuildsEveryKindSortedByTimeThenId) {
  const HitEventList hits = {Json{{"id", "s1-h1"}, {"timestamp", 1.0}, {"x", 0.2}},
                             Json{{"timestamp", 2.5}}};
  const std::vector<Json> timer_candidates = {
      Json{{"timestamp", 4.0}, {"confidence", 0.75}, {"replaces_timestamp", 1.0}}};
  const MarkerList markers =
      build_timeline_markers({1.0}, hits, {3.25}, timer_candidates, {2.0});

  // The hit at 1.0 s sorts before the timer at 1.0 s: "s1-h1" < "timer:0:1.000000".
  EXPECT_EQ(ids(markers),
            (std::vector<std::string>{"s1-h1", "timer:0:1.000000", "reload:0:2.000000", "shot:1",
                                      "shot-candidate:3.250000", "timer-candidate:4.000000"}));
  EXPECT_EQ(markers[0].payload["hit"]["x"], 0.2);
  EXPECT_EQ(markers[0].payload["hit_index"], 0);
  // The marker is fourth in time order but its hit was second in the input; hit_index refers to
  // the input list.
  EXPECT_EQ(markers[3].payload["hit_index"], 1);
  EXPECT_EQ(markers[5].confidence, 0.75);
  EXPECT_EQ(markers[5].payload["replaces_timestamp"], 1.0);
  EXPECT_FALSE(markers[1].confidence.has_value());

  struct Expect {
    const char* label;
    const char* color;
    bool editable;
  };
  // Row i describes markers[i] in the sorted order above, so a change to the inputs needs a
  // matching change here.
  const Expect expected[] = {{"Shot", SHOT_COLOR, true},
                             {"Timer", TIMER_COLOR, true},
                             {"Reload", RELOAD_COLOR, true},
                             {"Shot", SHOT_COLOR, true},
                             {"Possible shot", CANDIDATE_COLOR, false},
                             {"Possible timer", CANDIDATE_COLOR, false}};
  for (std::size_t i = 0; i < markers.size(); ++i) {
    SCOPED_TRACE(markers[i].marker_id);
    EXPECT_EQ(markers[i].label(), expected[i].label);
    EXPECT_STREQ(markers[i].color(), expected[i].color);
    EXPECT_EQ(markers[i].editable(), expected[i].editable);
  }
}

TEST(TimelineMarkers, EditedHitsKeepTheirPositionValueAndColourWhenRetimed) {
  const HitEventList hits = {
      Json{{"id", "s1-h1"}, {"timestamp", 1.5}, {"x", 0.2}, {"y", 0.7}, {"value", "C"},
           {"color", "#FF0000"}, {"reviewed", true}, {"note", "kept"}},
      Json{{"id", "s1-h2"}, {"timestamp", 2.0}, {"x", 0.9}, {"y", 0.1}}};
  MarkerList markers = build_timeline_markers({1.0}, hits, {}, {});
  // Move the first shot after the second and add a shot in the editor.
  for (TimelineMarker& marker : markers) {
    // The marker list is deliberately left out of time order: 2.4 now stands before 2.0. The
    // function has to sort the hits itself.
    if (marker.marker_id == "s1-h1") marker.timestamp = 2.4;
  }
  TimelineMarker added;
  added.marker_id = "manual:shot:abc";
  added.kind = KIND_SHOT;
  added.timestamp = 3.0;
  markers.push_back(added);

  // The timer marker at 1.0 s is skipped, leaving two original hits and the added one. Retiming
  // also writes frame_timestamp, which the input lacked, and keys the editor does not use, such as
  // "note", survive.
  const HitEventList edited = edited_hits_from_markers(hits, markers);
  ASSERT_EQ(edited.size(), 3u);
  EXPECT_EQ(edited[0]["id"], "s1-h2");
  EXPECT_EQ(edited[1]["id"], "s1-h1");
  EXPECT_EQ(edited[1]["timestamp"], 2.4);
  EXPECT_EQ(edited[1]["frame_timestamp"], 2.4);
  EXPECT_EQ(edited[1]["x"], 0.2);
  EXPECT_EQ(edited[1]["y"], 0.7);
  EXPECT_EQ(edited[1]["value"], "C");
  EXPECT_EQ(edited[1]["color"], "#FF0000");
  EXPECT_EQ(edited[1]["reviewed"], true);
  EXPECT_EQ(edited[1]["note"], "kept");

  // A marker whose id matches no original hit gets default values: the centre position 0.5, 0.5,
  // value "A", a fixed colour and reviewed set to false.
  const Json& made = edited[2];
  EXPECT_EQ(made["id"], "manual:shot:abc");
  EXPECT_EQ(made["timestamp"], 3.0);
  EXPECT_EQ(made["x"], 0.5);
  EXPECT_EQ(made["y"], 0.5);
  EXPECT_EQ(made["value"], "A");
  EXPECT_EQ(made["color"], "#2ECF73");
  EXPECT_EQ(made["reviewed"], false);
}

// Hits are looked up by id, so with a repeated id the later entry supplies the data for both
// markers. The number of hits stays 3, though both "same" entries now carry value "D".
TEST(TimelineMarkers, EditedHitsTakeTheLaterOfTwoHitsWithOneIdAndKeepTieOrder) {
  const HitEventList hits = {Json{{"id", "same"}, {"timestamp", 1.0}, {"value", "C"}},
                             Json{{"id", "same"}, {"timestamp", 1.0}, {"value", "D"}},
                             Json{{"id", "other"}, {"timestamp", 1.0}}};
  MarkerList markers = build_timeline_markers({}, hits, {}, {});
  const HitEventList edited = edited_hits_from_markers(hits, markers);
  ASSERT_EQ(edited.size(), 3u);
  EXPECT_EQ(edited[0]["id"], "other");  // sorted by id at equal times, list order kept after
  EXPECT_EQ(edited[1]["value"], "D");
  EXPECT_EQ(edited[2]["value"], "D");
}

// The decibel column follows (dB + 60) / 60, clamped to 0..1. For 0.251, 20 * log10(0.251) is
// about -12, giving 48 / 60 = 0.8. Negative and NaN amplitudes count as silence, and those above 1
// as full height.
TEST(TimelineMarkers, WaveformHeightInProportionOrByLevel) {
  const struct {
    double amplitude;
    double linear;
    double decibels;
  } cases[] = {
      {0.0, 0.0, 0.0},      {1.0, 1.0, 1.0},
      {0.891, 0.891, 0.9833},  // a shot at -1 dBFS
      {0.251, 0.251, 0.8000},  // a beep at -12 dBFS: a quarter of the shot's height, linearly
      {0.001, 0.001, 0.0},     // -60 dBFS, the floor
      {1e-5, 1e-5, 0.0},    {-2.0, 0.0, 0.0}, {5.0, 1.0, 1.0}, {std::nan(""), 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amplitude);
    EXPECT_NEAR(waveform_display_height(c.amplitude, WaveformScale::linear), c.linear, 1e-12);
    // The tolerance is wider than for the linear scale because the expected values in the table
    // are rounded to four digits.
    EXPECT_NEAR(waveform_display_height(c.amplitude, WaveformScale::decibels), c.decibels, 1e-3);
  }
}

// A zoom multiplies the width by the factor, limits it, and keeps the anchor at the same fraction
// of the view. For 50..60 with factor 3 and anchor 59, the width is 30 and the fraction 0.9,
// giving 32..62, which is then shifted back to 30..60.
TEST(TimelineMarkers, ZoomStopsAtTheNarrowestAndFullSpanAndStaysInsideTheVideo) {
  struct Case {
    double start, end, duration, anchor, factor;
    double want_start, want_end;
  };
  const Case cases[] = {
      {0, 60, 60, 30, 0.5, 15, 45},             // around the anchor, relative position held
      {0, 60, 60, 0, 0.5, 0, 30},               // anchor at the start stays at the start
      {10, 10.3, 60, 10.1, 0.5, 10.1 - 0.25 / 3, 10.35 - 0.25 / 3},  // stops at 0.25 s
      {0, 40, 60, 20, 4.0, 0, 60},              // stops at the full duration
      {0, 1, 0.4, 0.2, 4.0, 0, 1},              // short video: the full span is 1 s
      {50, 60, 60, 59, 3.0, 30, 60},            // never ends after the duration
      {0, 10, 60, -30, 0.5, 0, 5},              // anchor clamped into the view
      {0, 10, 60, 5, 0.0, 4.875, 5.125},        // factor below 0.01 counts as 0.01
  };
  for (const Case& c : cases) {
    const auto [start, end] = zoomed_time_range(c.start, c.end, c.duration, c.anchor, c.factor);
    EXPECT_NEAR(start, c.want_start, 1e-9) << c.start << ".." << c.end << " x" << c.factor;
    EXPECT_NEAR(end, c.want_end, 1e-9) << c.start << ".." << c.end << " x" << c.factor;
  }

  double start = 0, end = 600;
  // Twelve halvings already take 600 s below 0.25 s, so the remaining rounds check that the limit
  // holds without drift.
  for (int i = 0; i < 40; ++i) std::tie(start, end) = zoomed_time_range(start, end, 600, 300, 0.5);
  EXPECT_NEAR(end - start, MIN_TIMELINE_VIEW_SECONDS, 1e-12);
  // The anchor 590 lies outside the narrow view around 300 and is clamped into it; zooming out
  // must still end at exactly the full range.
  for (int i = 0; i < 40; ++i) std::tie(start, end) = zoomed_time_range(start, end, 600, 590, 2.0);
  EXPECT_EQ(start, 0.0);
  EXPECT_EQ(end, 600.0);
}

// The target is an eighth of the span. For 3600 it is 450, nearest to 500; for 0.25 it is 0.03125,
// nearer to 0.02 than to 0.05. A zero span yields the smallest step, 0.001, instead of zero.
TEST(TimelineMarkers, TickStepIsTheNearestOneTwoFiveOrTen) {
  const std::pair<double, double> cases[] = {
      {8, 1},   {16, 2},   {40, 5}, {80, 10}, {0.25, 0.02}, {3600, 500}, {24, 2}, {0, 0.001},
      {12, 1},  // target 1.5: 1 and 2 tie, the smaller wins
      {28, 2},  // target 3.5: 2 and 5 tie
  };
  for (const auto& [span, step] : cases) {
    EXPECT_NEAR(tick_step_seconds(span), step, 1e-12) << span;
  }
}

// Rounding to hundredths happens before the split into minutes and seconds, so 59.999 carries over
// to 01:00.00 instead of showing 60 seconds. Negative and NaN times print as zero.
TEST(TimelineMarkers, FormatTimePadsMinutesAndSecondsAndLeavesHoursUnpadded) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "00:00.00"},        {-3.0, "00:00.00"},      {5.5, "00:05.50"},
      {65.25, "01:05.25"},      {3725.5, "1:02:05.50"},  {59.999, "01:00.00"},
      {36000.0, "10:00:00.00"}, {std::nan(""), "00:00.00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(format_time(seconds), text) << seconds;
}

}  // namespace
}  // namespace reradade_rador_uva::audio_timeline_editor
