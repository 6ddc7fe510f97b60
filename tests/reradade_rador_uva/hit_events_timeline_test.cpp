// Absolute shot times, rebuilding timer data from timeline edits, and carrying hits across edits.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva {
namespace {

// With the start at 2.0 that most tests use, the splits 1.00 and 0.50 put the shots at 3.0 and
// 3.5, so these two times recur in the hits below.
const char* const kTwoShots = "S1: 1.00 0.50 (2) a.mp4";
const char* const kMismatchForReview =
    "The saved timer strings no longer match their video timing. Analyze the source video again "
    "before reviewing hits.";

// Sets identity and timing only. Position, value and review state are left out, so a test that
// needs them has to pass the hit through reviewed().
Json hit_at(const std::string& id, int string_index, int shot_index, double time) {
  return Json{{"id", id},
              {"string_index", string_index},
              {"shot_index", shot_index},
              {"timestamp", time},
              {"frame_timestamp", time}};
}

// Takes a callable so that the throwing call runs inside the try block. Only EditingError is
// caught, so another exception type fails the test, and a call that does not throw shows up as a
// message mismatch.
template <typename Function>
std::string error_of(Function function) {
  try {
    function();
  } catch (const EditingError& error) {
    return error.what();
  }
  return "(no error)";
}

std::vector<double> times_of(const HitEventList& hits) {
  std::vector<double> times;
  for (const Json& hit : hits) times.push_back(hit["timestamp"].get<double>());
  return times;
}

TEST(HitTimesTest, AddsRunningSplitsToEachStringStart) {
  EXPECT_EQ(hit_times_from_timer_data(kTwoShots, {2.0}),
            (std::vector<ShotTime>{{0, 0, 3.0}, {0, 1, 3.5}}));
  // Each string counts from its own start: 5.0 + 0.20 = 5.2, then 5.2 + 0.30 = 5.5. The annotation
  // R takes up no time.
  EXPECT_EQ(hit_times_from_timer_data("S1: 0.10 (1) a\nS2: R 0.20 0.30 (2) a", {1.0, 5.0}),
            (std::vector<ShotTime>{{0, 0, 1.1}, {1, 0, 5.2}, {1, 1, 5.5}}));
  // One string with two starts is refused, and so is one string with none. The two lists have to
  // be the same length.
  EXPECT_EQ(error_of([] { hit_times_from_timer_data(kTwoShots, {2.0, 9.0}); }), kMismatchForReview);
  EXPECT_EQ(error_of([] { reconcile_hit_events(kTwoShots, {}, {}); }), kMismatchForReview);
  // A parsing failure keeps the parser's sentence but has to arrive as an EditingError, or
  // error_of would not catch it.
  EXPECT_EQ(error_of([] { hit_times_from_timer_data("S1: x", {0.0}); }),
            "Annotation 'x' has no duration.");
}

TEST(TimelineEditTest, RebuildsStringsFromStartsAndShots) {
  const HitEventList before = {hit_at("s1-h1", 0, 0, 3.0), hit_at("s1-h2", 0, 1, 3.5)};

  // A new timer between the two shots splits the string.
  TimelineTiming timing = timer_data_from_timeline(kTwoShots, {2.0}, {3.2, 2.0}, before, before);
  // The starts were passed out of order and come back sorted. The second shot is now measured from
  // the new start, 3.5 - 3.2 = 0.30, and both strings get their own count and the same file name.
  EXPECT_EQ(timing.timer_data, "S1: 1.00 (1) a.mp4\nS2: 0.30 (1) a.mp4");
  EXPECT_EQ(timing.string_starts, (std::vector<double>{2.0, 3.2}));

  // A start with no shot before the next start disappears with its string.
  timing = timer_data_from_timeline(kTwoShots, {2.0}, {2.0, 2.5}, before,
                                    {hit_at("s1-h1", 0, 0, 3.0), hit_at("s1-h2", 0, 1, 3.5)});
  // No shot lies between 2.0 and 2.5, so 2.0 goes and both readings are taken from 2.5: 3.0 - 2.5
  // and 3.5 - 3.0.
  EXPECT_EQ(timing.timer_data, "S1: 0.50 0.50 (2) a.mp4");
  EXPECT_EQ(timing.string_starts, (std::vector<double>{2.5}));

  // Negative starts are ignored; starts equal after rounding to microseconds are one start.
  timing = timer_data_from_timeline(kTwoShots, {2.0}, {-1.0, 2.0, 2.0000001}, before, before);
  EXPECT_EQ(timing.string_starts, (std::vector<double>{2.0}));
  EXPECT_EQ(timing.timer_data, "S1: 1.00 0.50 (2) a.mp4");
}

TEST(TimelineEditTest, ShotsUnderACentisecondApartStayTwoReadings) {
  // The hits are out of time order and two share the time 3.004. Plain rounding would write 0.00
  // for both gaps, 0.4 and 0 centiseconds; the expected text holds 0.01 for each, so every shot
  // keeps a reading above zero.
  const HitEventList edited = {hit_at("b", 0, 1, 3.004), hit_at("a", 0, 0, 3.0),
                               hit_at("c", 0, 2, 3.004)};
  const TimelineTiming timing = timer_data_from_timeline(kTwoShots, {2.0}, {2.0}, {}, edited);
  EXPECT_EQ(timing.timer_data, "S1: 1.00 0.01 0.01 (3) a.mp4");
}

TEST(TimelineEditTest, AnnotationsFollowTheirHitWhereverItMoves) {
  const std::string timer_data = "S1: R 1.00 D 0.50 (2) a.mp4";
  // The ids link each hit to its old reading: s1-h1 owns R and s1-h2 owns D.
  const HitEventList before = {hit_at("s1-h1", 0, 0, 3.0), hit_at("s1-h2", 0, 1, 3.5)};
  // The reloaded shot now comes first and in a string of its own.
  const HitEventList edited = {hit_at("s1-h1", 0, 0, 4.6), hit_at("s1-h2", 0, 1, 2.4)};
  const TimelineTiming timing =
      timer_data_from_timeline(timer_data, {2.0}, {2.0, 4.0}, before, edited);
  // The annotation goes by id and the time by the new position: s1-h2 gives 2.4 - 2.0 = 0.40 with
  // D, s1-h1 gives 4.6 - 4.0 = 0.60 with R.
  EXPECT_EQ(timing.timer_data, "S1: D 0.40 (1) a.mp4\nS2: R 0.60 (1) a.mp4");

  // A new shot (unknown id) gets no annotation.
  const TimelineTiming added = timer_data_from_timeline(
      timer_data, {2.0}, {2.0}, before,
      {hit_at("s1-h1", 0, 0, 3.0), hit_at("new", -1, -1, 3.2), hit_at("s1-h2", 0, 1, 3.5)});
  EXPECT_EQ(added.timer_data, "S1: R 1.00 0.20 D 0.30 (3) a.mp4");
}

TEST(TimelineEditTest, RefusesEditsThatCannotFormTimerData) {
  const HitEventList hits = {hit_at("s1-h1", 0, 0, 3.0), hit_at("s1-h2", 0, 1, 3.5)};
  // Filling the array already runs the calls; the loop only compares messages. A start at 3.6
  // leaves both shots without a timer, and -2.0 is ignored as negative, which leaves no timer.
  const std::pair<std::string, std::string> cases[] = {
      {error_of([&] { timer_data_from_timeline(kTwoShots, {2.0}, {3.6}, hits, hits); }),
       "Every hit must occur after a timer marker."},
      {error_of([&] {
         timer_data_from_timeline(kTwoShots, {2.0}, {2.0, 3.0}, hits, hits);
       }),
       "Every hit must occur after a timer marker."},  // a shot exactly on a start
      {error_of([&] { timer_data_from_timeline(kTwoShots, {2.0}, {-2.0}, hits, hits); }),
       "Add at least one timer before applying timeline edits."},
      {error_of([&] { timer_data_from_timeline(kTwoShots, {2.0}, {2.0}, hits, {}); }),
       "Add at least one shot before applying timeline edits."},
      {error_of([&] { timer_data_from_timeline(kTwoShots, {}, {2.0}, hits, hits); }),
       "The saved timer strings no longer match their video timing."},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
}

// The values differ from the defaults of a fresh hit (0.5, A, not reviewed), so a kept hit can be
// told from a new one. A fresh record has no note, which shows that extra keys are carried along.
Json reviewed(Json hit, double x, const std::string& value) {
  hit["x"] = x;
  hit["y"] = 0.25;
  hit["value"] = value;
  hit["color"] = "#112233";
  hit["reviewed"] = true;
  hit["note"] = "kept";
  return hit;
}

TEST(ReconcileTest, SplitReadingKeepsHitsAtUnchangedTimesAndAddsADefaultHit) {
  const HitEventList existing = {reviewed(hit_at("s1-h1", 0, 0, 3.0), 0.1, "C"),
                                 reviewed(hit_at("s1-h2", 0, 1, 3.5), 0.2, "D")};
  const HitEventList copy = existing;
  // 1.00 0.50 became 1.00 0.20 0.30: a shot was added between the two.
  const HitEventList result = reconcile_hit_events("S1: 1.00 0.20 0.30 (3) a.mp4", {2.0}, existing);
  // The caller's list must stay as it was; the result is a separate list.
  EXPECT_EQ(existing, copy);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0]["x"], 0.1);
  EXPECT_EQ(result[0]["note"], "kept");
  // Ids are given out again by position. The fresh hit at 3.2 takes s1-h2, and the old owner of
  // that id, still at 3.5, becomes s1-h3 with its position, value and note.
  EXPECT_EQ(result[1]["id"], "s1-h2");
  EXPECT_EQ(result[1]["reviewed"], false);
  EXPECT_EQ(result[1]["value"], "A");
  EXPECT_EQ(result[1]["x"], 0.5);
  EXPECT_EQ(result[2]["id"], "s1-h3");
  EXPECT_EQ(result[2]["shot_index"], 2);
  EXPECT_EQ(result[2]["x"], 0.2);
  EXPECT_EQ(result[2]["value"], "D");
  EXPECT_EQ(result[2]["note"], "kept");
  EXPECT_EQ(times_of(result), (std::vector<double>{3.0, 3.2, 3.5}));
  for (const Json& hit : result) EXPECT_EQ(hit["frame_timestamp"], hit["timestamp"]);
}

TEST(ReconcileTest, SmallCorrectionKeepsEveryHitByTime) {
  const HitEventList existing = {reviewed(hit_at("s1-h1", 0, 0, 3.0), 0.1, "C"),
                                 reviewed(hit_at("s1-h2", 0, 1, 3.5), 0.2, "D")};
  const HitEventList result = reconcile_hit_events("S1: 1.01 0.49 (2) a.mp4", {2.0}, existing);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0]["x"], 0.1);
  // The first shot moves from 3.0 to 3.01, and the kept hit takes the time from the timer text.
  // The second stays at 2.0 + 1.01 + 0.49 = 3.5.
  EXPECT_DOUBLE_EQ(result[0]["timestamp"].get<double>(), 3.01);
  EXPECT_EQ(result[1]["x"], 0.2);
}

TEST(ReconcileTest, StringThatKeepsItsShotCountKeepsHitsByIndex) {
  const HitEventList existing = {reviewed(hit_at("s1-h1", 0, 0, 3.0), 0.1, "C"),
                                 reviewed(hit_at("s1-h2", 0, 1, 3.5), 0.2, "D")};
  // The timer moved by a second: no time matches, but the string still has two shots.
  const HitEventList result = reconcile_hit_events(kTwoShots, {3.0}, existing);
  EXPECT_EQ(result[0]["value"], "C");
  EXPECT_EQ(result[1]["value"], "D");
  EXPECT_EQ(times_of(result), (std::vector<double>{4.0, 4.5}));

  // With one shot fewer, index matching is off and the moved shot gets a fresh hit.
  const HitEventList fewer = reconcile_hit_events("S1: 1.00 (1) a.mp4", {3.0}, existing);
  ASSERT_EQ(fewer.size(), 1u);
  // The shot is now at 4.0, half a second from the nearest old hit at 3.5, which is too far for a
  // match by time.
  EXPECT_EQ(fewer[0]["value"], "A");
  EXPECT_EQ(fewer[0]["reviewed"], false);
}

TEST(ReconcileTest, DroppedTimerMergesStringsAndKeepsHitsByTime) {
  const std::string timer_data = "S1: 1.00 (1) a.mp4\nS2: 0.50 0.50 (2) a.mp4";
  const std::vector<double> starts = {2.0, 5.0};
  // With no earlier hits this gives three default ones, at 3.0, 5.5 and 6.0. Index 2 is the second
  // shot of S2, the one followed through the merge.
  HitEventList hits = reconcile_hit_events(timer_data, starts, {});
  hits[2] = reviewed(hits[2], 0.9, "B");

  // The user deletes the second timer on the timeline; the shots stay where they are.
  const TimelineTiming timing = timer_data_from_timeline(timer_data, starts, {2.0}, hits, hits);
  // The first shot of the former S2 is now measured from the shot before it: 5.5 - 3.0 = 2.50.
  EXPECT_EQ(timing.timer_data, "S1: 1.00 2.50 0.50 (3) a.mp4");
  EXPECT_EQ(timing.string_starts, (std::vector<double>{2.0}));
  const HitEventList result = reconcile_hit_events(timing.timer_data, timing.string_starts, hits);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[2]["id"], "s1-h3");
  // The hit moved from string 1, shot 1 to string 0, shot 2, so its indexes could not have found
  // it; the unchanged time 6.0 does.
  EXPECT_EQ(result[2]["string_index"], 0);
  EXPECT_EQ(result[2]["value"], "B");
  EXPECT_EQ(result[2]["x"], 0.9);
  EXPECT_EQ(times_of(result), (std::vector<double>{3.0, 5.5, 6.0}));
}

TEST(ReconcileTest, NewHitsHaveTheDefaultRecordAndBadEntriesAreLeftOut) {
  // Entries that are not JSON objects are skipped without an error, and both shots get fresh hits.
  const HitEventList result =
      reconcile_hit_events(kTwoShots, {2.0}, {Json("not a hit"), Json::array({1, 2})});
  ASSERT_EQ(result.size(), 2u);
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(result[0].dump(),
            R"({"id":"s1-h1","string_index":0,"shot_index":0,"timestamp":3.0,)"
            R"("frame_timestamp":3.0,"x":0.5,"y":0.5,"suggested_x":0.5,"suggested_y":0.5,)"
            R"("value":"A","color":"#2ECF73","reviewed":false})");
}

}  // namespace
}  // namespace reradade_rador_uva
