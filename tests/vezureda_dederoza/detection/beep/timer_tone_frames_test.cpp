/*
 * Checks how frames of level and zero-crossing rate are joined into runs and how one run is chosen
 * as the timer's tone. A fake turns tone segments into frames and also answers the crest
 * measurements, so each case states its tones and the run expected from them. Segment limits are
 * multiples of 512 samples, the frame step, so expected runs begin and end exactly on frames
 * unless they are cut or trimmed.
 */
#include "vezureda_dederoza/detection/beep/timer_tone_frames.hpp"

#include <gtest/gtest.h>

#include "support/fake_tone_measurements.hpp"

namespace vezureda_dederoza::detection {
namespace {

using vz_test::FakeToneMeasurements;
using vz_test::ToneSegment;

// The spread is taken around the median, not the mean: only 0.2 differs from 0.1, which gives
// sqrt(0.01 / 4) = 0.05, or half the median. Around the mean of 0.125 it would be smaller. An even
// count takes the mean of the two middle values.
TEST(ZeroCrossingFramesTest, MedianAndVariationOfRates) {
  EXPECT_DOUBLE_EQ(median({3.0, 1.0, 2.0}), 2.0);
  EXPECT_DOUBLE_EQ(median({4.0, 1.0, 2.0, 3.0}), 2.5);
  const auto stats = zero_crossing_stats({0.1, 0.1, 0.1, 0.2});
  EXPECT_DOUBLE_EQ(stats.median_rate, 0.1);
  EXPECT_NEAR(stats.coefficient_of_variation, 0.5, 1e-12);  // sqrt(0.01 / 4) / 0.1
}

// Frames of a recording from 0 to stop, measured by the fake.
std::vector<ZeroCrossingFrame> frames_of(const FakeToneMeasurements& fake, long long stop,
                                         long long start = 0) {
  return fake.measurements().zero_crossing_frames({}, start, stop);
}

// One row of the table below. An empty maximum_start sets no limit, and an empty expected means
// that no run may be chosen.
struct SelectionCase {
  const char* name;
  std::vector<ToneSegment> tones;
  ToneFrameSelection selection;
  std::optional<long long> maximum_start;
  std::optional<SampleRun> expected;
};

TEST(SustainedToneFramesTest, KeepsSteadyLoudRunsWithinTheLimits) {
  // Ten seconds lie beyond the end of every tone in the table, so no run is cut at the stop.
  const long long stop = 10 * 48000;
  ToneFrameSelection short_runs;
  short_runs.minimum_duration_seconds = 0.2;
  // Lengths follow from 512 samples a frame at 48000 Hz: 11264 samples are 0.235 s, and 240 frames
  // are 2.56 s, just over the limit. Gaps of 2048 and 2560 samples are four and five frames. The
  // split parts last 0.256 and 0.245 s, so that case uses the 0.2 s minimum to let both qualify.
  const SelectionCase cases[] = {
      {"a 0.5 s tone", {{48128, 72192}}, {}, std::nullopt, SampleRun{48128, 72192}},
      {"a run starting 4608 samples into the stretch is ignored, 5120 is not",
       {{4608, 30208}}, {}, std::nullopt, std::nullopt},
      {"5120 samples in", {{5120, 30208}}, {}, std::nullopt, SampleRun{5120, 30208}},
      {"start beyond the maximum", {{48128, 72192}}, {}, 48127, std::nullopt},
      {"start at the maximum", {{48128, 72192}}, {}, 48128, SampleRun{48128, 72192}},
      {"0.24 s is too short normally", {{48128, 48128 + 11264}}, {}, std::nullopt, std::nullopt},
      {"0.24 s passes the short selection", {{48128, 48128 + 11264}}, short_runs, std::nullopt,
       SampleRun{48128, 48128 + 11264}},
      {"longer than 2.5 s", {{48128, 48128 + 512 * 240}}, {}, std::nullopt, std::nullopt},
      {"below -38 dBFS", {{48128, 72192, -38.5}}, {}, std::nullopt, std::nullopt},
      {"rate below the floor", {{48128, 72192, -20.0, 0.039}}, {}, std::nullopt, std::nullopt},
      {"score below the minimum: 0.5 s x 0.05 x max(1, 38 - 30)", {{48128, 72192, -30.0, 0.05}},
       {}, std::nullopt, std::nullopt},
      {"rates varying by more than 0.6", {{48128, 72192, -20.0, 0.2, 200.0, 0.13}}, {},
       std::nullopt, std::nullopt},
      {"four missing frames are bridged", {{48128, 60416}, {60416 + 2048, 72192}}, {},
       std::nullopt, SampleRun{48128, 72192}},
      {"five missing frames split the run; the later part is latest",
       {{48128, 60416}, {60416 + 2560, 72192 + 2560}}, short_runs, std::nullopt,
       SampleRun{60416 + 2560, 72192 + 2560}},
  };
  for (const auto& c : cases) {
    const FakeToneMeasurements fake(c.tones);
    // The empty SampleView still counts as samples given, so crests are measured through the fake.
    // Leaving the argument out turns that measurement off.
    EXPECT_EQ(select_sustained_timer_tone_frames(frames_of(fake, stop), stop, c.maximum_start,
                                                 SampleView{}, c.selection, fake.measurements()),
              c.expected)
        << c.name;
  }
}

// The tone goes on past the stop. Uncut, the last frame would end at 71680 + 512 = 72192, which is
// 192 samples too far.
TEST(SustainedToneFramesTest, RunEndIsCutAtTheAnalysisStop) {
  const FakeToneMeasurements fake({{48128, 96256}});
  // Frames up to the analysis stop 72000; the last frame starts at 71680 and is cut at 72000.
  EXPECT_EQ(select_sustained_timer_tone_frames(frames_of(fake, 72000), 72000),
            (SampleRun{48128, 72000}));
}

TEST(SustainedToneFramesTest, LatestRunWinsUnlessAnEarlierOneIsClearlyMoreTonal) {
  const long long stop = 10 * 48000;
  // Both runs have 47 frames with the same level and rate, so only their crests and their order
  // can decide.
  auto pick = [&](double early_crest, double late_crest) {
    const FakeToneMeasurements fake(
        {{48128, 72192, -20, 0.125, early_crest}, {144384, 168448, -20, 0.125, late_crest}});
    return select_sustained_timer_tone_frames(frames_of(fake, stop), stop, std::nullopt,
                                              SampleView{}, {}, fake.measurements());
  };
  // With the later crest a hair over 200, the ratio stays just under 1.5 and the later run is
  // kept.
  EXPECT_EQ(pick(300.0, 200.0 + 1e-9), (SampleRun{144384, 168448}));
  EXPECT_EQ(pick(300.0, 200.0), (SampleRun{48128, 72192}));  // 1.5 x reached
  // Without samples no crest is measured: the latest.
  const FakeToneMeasurements fake({{48128, 72192, -20, 0.125, 900}, {144384, 168448}});
  EXPECT_EQ(select_sustained_timer_tone_frames(frames_of(fake, stop), stop),
            (SampleRun{144384, 168448}));
  // The count proves that the crest of 900 was never asked for, rather than measured and then
  // outweighed.
  EXPECT_EQ(fake.crest_calls(), 0);
}

TEST(SustainedToneFramesTest, SomewhatUnstableRatesNeedAHighCrest) {
  const long long stop = 10 * 48000;
  // 48 frames alternating 0.09 and 0.31: coefficient of variation 0.55, eligible only with a
  // crest of at least 100.
  for (const auto& [crest, found] : {std::pair{99.0, false}, std::pair{100.0, true}}) {
    // The count of 48 frames has to be even. With 24 frames at each rate the median lies midway at
    // 0.2 and every frame is 0.11 away from it, giving 0.11 / 0.2 = 0.55. An odd count would put
    // the median on 0.09 or 0.31 and change the result.
    const FakeToneMeasurements fake({{48128, 48128 + 48 * 512, -20, 0.2, crest, 0.11}});
    EXPECT_EQ(select_sustained_timer_tone_frames(frames_of(fake, stop), stop, std::nullopt,
                                                 SampleView{}, {}, fake.measurements())
                  .has_value(),
              found)
        << crest;
  }
}

TEST(SustainedToneFramesTest, TrimsLongClearRunsToTheirLastPartOfASecond) {
  const long long stop = 20 * 48000;
  const long long start = 48128;
  const long long one_second = 512 * 94;    // 1.0027 s
  const long long eight_tenths = 512 * 75;  // 0.8 s
  // The crest needed depends on the length: at about 1 s it lies above 90 and at most 120, at 0.8
  // s above 50 and at most 70. At 0.747 s even a crest of 500 trims nothing.
  const struct {
    long long length;
    double crest;
    bool trimmed;
  } cases[] = {
      {one_second, 120.0, true},  {one_second, 90.0, false},   {eight_tenths, 70.0, true},
      {eight_tenths, 50.0, false}, {512 * 70, 500.0, false},  // 0.747 s: never trimmed
  };
  for (const auto& c : cases) {
    const FakeToneMeasurements fake({{start, start + c.length, -20, 0.125, c.crest}});
    const auto run = select_sustained_timer_tone_frames(frames_of(fake, stop), stop, std::nullopt,
                                                        SampleView{}, {}, fake.measurements());
    // The checks below dereference the run, so a missing one has to end the test here.
    ASSERT_TRUE(run) << c.length;
    EXPECT_EQ(run->stop, start + c.length);
    // 31200 samples are 0.65 s, counted back from an end that stays put. The one-second run ends
    // at 96256, so it then starts at 65056, which is not on a frame limit.
    EXPECT_EQ(run->start, c.trimmed ? start + c.length - 31200 : start)
        << c.length << " " << c.crest;
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
