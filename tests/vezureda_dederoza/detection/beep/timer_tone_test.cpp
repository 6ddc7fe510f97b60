/*
 * Checks the choice of a timer tone at the level of bursts and strings: rating a run, choosing
 * between runs, dropping weak competitors, and searching before dense or sparse bursts. The tests
 * describe tones as segments and let a fake answer the crest and frame requests, so the audio
 * passed in is plain silence that sets the bounds. The last tests cover the memo placed in front
 * of such measurements, using the fake's call counts to show when a stretch is measured again.
 */
#include "vezureda_dederoza/detection/beep/timer_tone.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_tone_measurements.hpp"
#include "vezureda_dederoza/detection/media/bounded_pool.hpp"

namespace vezureda_dederoza::detection {
namespace {

using vz_test::FakeToneMeasurements;
using vz_test::ToneSegment;

constexpr long long RATE = 48000;

long long samples_at(double seconds) { return std::llround(seconds * RATE); }
Time at(double seconds) { return time_from_samples(samples_at(seconds), RATE); }
std::vector<Time> times(std::initializer_list<double> seconds) {
  std::vector<Time> out;
  for (double value : seconds) out.push_back(at(value));
  return out;
}
// A tone segment aligned to whole frames from 0. The fake lays frames from each analysed start, so a
// stretch that starts off that grid sees the tone up to one frame later.
ToneSegment tone(double from, double to, double crest = 200.0, double rate = 0.125) {
  // The integer division rounds down to a frame edge: 8.5 s is sample 408000, which becomes 796 x
  // 512 = 407552. 8.0 s is already on an edge at 384000.
  return {samples_at(from) / 512 * 512, samples_at(to) / 512 * 512, -20.0, rate, crest};
}

// 30 s of silence: the fakes ignore the samples, but their count bounds the analyses.
const SampleArray& silence() {
  // Built once and shared by the tests, including the one that reads it from several threads; it
  // must stay const for that.
  static const SampleArray samples(30 * RATE, 0);
  return samples;
}

// A steady tone scores 200 x 0.125 = 25. In the unsteady cases the 48 frames split evenly around
// 0.2, so the variation is 0.11 / 0.2 = 0.55, which needs a crest of 100, or 0.13 / 0.2 = 0.65,
// which no crest makes up for.
TEST(ToneQualityTest, CrestTimesMedianRateWhenTheRateIsSteady) {
  const struct {
    const char* name;
    ToneSegment segment;
    double expected;
  } cases[] = {
      {"steady", {48128, 72704, -20, 0.125, 200.0}, 25.0},
      {"no eligible frame", {48128, 72704, -40, 0.125, 200.0}, 0.0},
      {"variation 0.55 with a crest of 99", {48128, 72704, -20, 0.2, 99.0, 0.11}, 0.0},
      {"variation 0.55 with a crest of 100", {48128, 72704, -20, 0.2, 100.0, 0.11}, 20.0},
      {"variation above 0.6 whatever the crest", {48128, 72704, -20, 0.2, 900.0, 0.13}, 0.0},
  };
  for (const auto& c : cases) {
    const FakeToneMeasurements fake({c.segment});
    EXPECT_NEAR(timer_tone_quality_score(silence(), 48128, 72704, fake.measurements()), c.expected,
                1e-9)
        << c.name;
  }
  const FakeToneMeasurements quiet({{48128, 72704, -40}});
  // With no eligible frame the variation is infinite rather than 0, so a check for steadiness
  // cannot take an absence of tone for a perfectly steady one.
  EXPECT_EQ(timer_tone_zero_crossing_cv(silence(), 48128, 72704, quiet.measurements()),
            std::numeric_limits<double>::infinity());
}

TEST(ToneRunChoiceTest, QualityTiesGoToTheLaterRunAndCrestMustDominateTheLatest) {
  const SampleRun early{48128, 72704};
  const SampleRun late{144384, 168960};
  const FakeToneMeasurements equal({{48128, 72704}, {144384, 168960}});
  // The late run is listed first on purpose: a tie is settled by position in the recording, not by
  // position in the list.
  EXPECT_EQ(select_tone_run_by_quality(silence(), {late, early}, equal.measurements()), late);
  EXPECT_EQ(select_tone_run_by_quality(silence(), {}, equal.measurements()), std::nullopt);

  const FakeToneMeasurements single({});
  EXPECT_EQ(select_tone_run_by_crest(silence(), {early}, single.measurements()), early);
  EXPECT_EQ(single.crest_calls() + single.frame_calls(), 0);  // one run is taken as is

  // The latest run has a crest of 200, so an earlier one needs 1.5 x 200 = 300 to replace it, and
  // reaching that value exactly is enough.
  for (const auto& [early_crest, expected] :
       {std::pair{299.0, late}, std::pair{300.0, early}}) {
    const FakeToneMeasurements fake(
        {{48128, 72704, -20, 0.125, early_crest}, {144384, 168960, -20, 0.125, 200.0}});
    EXPECT_EQ(select_tone_run_by_crest(silence(), {early, late}, fake.measurements()), expected);
  }
}

// The result holds the indices of the runs to drop. A weak run is dropped only if it is near
// enough to a stronger one and that stronger one is itself clear: with a best crest of 99 there is
// nothing reliable to compare with, and both runs stay.
TEST(ToneSuppressionTest, DropsWeakTonesWithinTwentySecondsOfAClearOne) {
  const auto run_at = [](double seconds) {
    return SampleRun{samples_at(seconds), samples_at(seconds + 0.5)};
  };
  const struct {
    const char* name;
    double weak_start;
    double strong_crest;
    std::set<std::size_t> expected;
  } cases[] = {
      {"15 s apart", 16.0, 150.0, {2}},
      {"25 s apart", 26.0, 150.0, {}},
      {"strongest below 100", 16.0, 99.0, {}},
  };
  for (const auto& c : cases) {
    const FakeToneMeasurements fake({tone(1.0, 1.5, c.strong_crest), tone(c.weak_start, c.weak_start + 0.5, 60.0)});
    // The empty middle entry stands for a position without a tone. It is skipped but keeps its
    // index, so the weak run is reported as 2, not 1.
    const ToneRunMap runs{run_at(1.0), std::nullopt, run_at(c.weak_start)};
    EXPECT_EQ(suppress_weak_competing_tone_runs(silence(), runs, fake.measurements()), c.expected)
        << c.name;
  }
  const FakeToneMeasurements fake({tone(1.0, 1.5, 300.0)});
  EXPECT_TRUE(suppress_weak_competing_tone_runs(silence(), {run_at(1.0)}, fake.measurements()).empty());
}

TEST(TimerToneForBurstTest, FindsTheToneBeforeTheBurst) {
  const FakeToneMeasurements fake({tone(8.0, 8.5)});
  const auto run = detect_timer_tone_for_burst(silence(), at(10.0), fake.measurements());
  ASSERT_TRUE(run);
  // Exact equality is possible because the stretch analysed for a burst at 10 s starts on the
  // 512-sample grid; the sparse and alternate tests below allow one frame of difference instead.
  EXPECT_EQ(*run, (SampleRun{tone(8.0, 8.5).start, tone(8.0, 8.5).stop}));
}

TEST(TimerToneForBurstTest, IgnoresATrueStartOfTheRecordingAndLongRunsAcrossTheBurst) {
  // Burst at 3 s: the stretch starts at sample 0, a tone in its first 0.1 s is ignored.
  const FakeToneMeasurements early({{2048, 2048 + 512 * 40}});
  EXPECT_EQ(detect_timer_tone_for_burst(silence(), at(3.0), early.measurements()), std::nullopt);
  const FakeToneMeasurements later({{5120, 5120 + 512 * 40}});
  EXPECT_TRUE(detect_timer_tone_for_burst(silence(), at(3.0), later.measurements()));

  // A run reaching past the burst start: 1.4 s is discarded, 1.3 s kept (crest 90: not trimmed).
  for (const auto& [length, kept] : {std::pair{1.4, false}, std::pair{1.3, true}}) {
    // Rounded down to a frame edge, 937 x 512 = 479744, so that the tone laid before it begins on
    // an edge as well.
    const long long burst = samples_at(10.0) / 512 * 512;
    const long long start = burst - 512 * 48;  // 0.512 s before the burst
    // Whole frames bring the lengths to 131 frames, 1.397 s, and 122 frames, 1.301 s, one on each
    // side of the limit for a run that crosses the burst start.
    const long long frames = std::llround(length * RATE / 512);
    const FakeToneMeasurements fake({{start, start + frames * 512, -20, 0.125, 90.0}});
    const auto run = detect_timer_tone_for_burst(silence(), time_from_samples(burst, RATE),
                                                 fake.measurements());
    EXPECT_EQ(run.has_value(), kept) << length;
  }
}

TEST(SparseTimerToneTest, NeedsTwoSparseBurstsAgreeingOnTheTone) {
  const FakeToneMeasurements fake({tone(8.0, 8.5)});
  // Five peaks 2 s apart: two sparse bursts, both find the tone before the first peak.
  const auto run = detect_sustained_timer_tone_run(silence(), times({10, 12, 14, 16, 18}),
                                                   fake.measurements());
  ASSERT_TRUE(run);
  EXPECT_NEAR(run->start, tone(8.0, 8.5).start, 512);
  EXPECT_NEAR(run->stop, tone(8.0, 8.5).stop, 512);
  // Three peaks 2 s apart and one 3 s later: one sparse burst never confirms.
  EXPECT_EQ(detect_sustained_timer_tone_run(silence(), times({10, 12, 14, 17}), fake.measurements()),
            std::nullopt);
}

TEST(SustainedTimerToneTest, AnAlternateBurstMustClearlyBeatTheBaselineTone) {
  // Burst one at 10 s with its tone at 8 s; burst two at 14.5 s with a clear tone at 13 s.
  const auto cluster = times({10, 10.5, 11, 11.5, 12, 14.5, 15, 15.5, 16, 16.5});
  const auto first_tone = tone(8.0, 8.5);
  const auto second_tone = tone(13.0, 13.5, 200.0);  // quality 25
  // The baseline quality is the first crest x 0.125. The alternate has to pass a fixed minimum and
  // a ratio: 25 beats 2.5 x 6.25 = 15.6 and 1.5 x 11.25 = 16.9, but not 1.5 x 18.75 = 28.1. The
  // stronger the baseline, the later tone needs a smaller ratio but a higher minimum.
  const struct {
    double first_crest;
    bool alternate;
  } cases[] = {
      {50.0, true},    // 25 >= 8 and >= 2.5 x 6.25
      {90.0, true},    // 25 >= 10 and >= 1.5 x 11.25
      {150.0, false},  // 25 < 1.5 x 18.75
  };
  for (const auto& c : cases) {
    auto weak = first_tone;
    weak.crest = c.first_crest;
    const FakeToneMeasurements fake({weak, second_tone});
    const auto run = detect_sustained_timer_tone_run(silence(), cluster, fake.measurements());
    ASSERT_TRUE(run) << c.first_crest;
    EXPECT_NEAR(run->start, c.alternate ? second_tone.start : first_tone.start, 512)
        << c.first_crest;
  }
}

TEST(MeasurementMemoTest, MeasuresEachStretchOnceAcrossThreads) {
  const FakeToneMeasurements fake({tone(1.0, 1.5)});
  const MeasurementMemo memo(fake.measurements());
  // The values are never used; the size sets how many identical requests are made, 16 here.
  const std::vector<int> requests(16, 0);
  const auto crests = map_bounded(requests, [&](int) {
    memo.measurements().zero_crossing_frames(silence(), 0, 96000);
    return memo.measurements().crest_score(silence(), tone(1.0, 1.5).start, tone(1.0, 1.5).stop);
  });
  for (const double crest : crests) EXPECT_EQ(crest, 200.0);
  // Exactly one call is required even when requests overlap, so a thread asking for a stretch that
  // is still being measured has to share that result. Storing results only after measuring would
  // let several threads measure the same stretch.
  EXPECT_EQ(fake.crest_calls(), 1);
  EXPECT_EQ(fake.frame_calls(), 1);
}

TEST(MeasurementMemoTest, CutsFramesOnTheGridOfAnAnalysedStretch) {
  const FakeToneMeasurements fake({tone(1.0, 1.5)});
  const MeasurementMemo memo(fake.measurements());
  const auto& measured = memo.measurements();
  // This longest request comes first because the following ones are cut from it; asked for in the
  // reverse order, the short stretches could not supply the long one.
  const auto whole = measured.zero_crossing_frames(silence(), 1000, 1000 + 512 * 300);
  const auto head = measured.zero_crossing_frames(silence(), 1000, 1000 + 512 * 200);
  const auto slice = measured.zero_crossing_frames(silence(), 1000 + 512 * 50, 1000 + 512 * 120);
  const auto tail = measured.zero_crossing_frames(silence(), 1000 + 512 * 250, 1000 + 512 * 300);
  // All four requests so far cost one measurement: each starts a multiple of 512 after 1000 and
  // ends on a frame edge inside the analysed stretch.
  EXPECT_EQ(fake.frame_calls(), 1);
  EXPECT_EQ(head, std::vector(whole.begin(), whole.begin() + 200));
  EXPECT_EQ(slice, std::vector(whole.begin() + 50, whole.begin() + 120));
  EXPECT_EQ(tail, std::vector(whole.begin() + 250, whole.end()));
  // Off the grid, or reaching beyond the analysed stretch: measured anew.
  measured.zero_crossing_frames(silence(), 1100, 1100 + 512 * 10);
  // Frames 290 to 299 are known but 300 to 309 are not, and a partial overlap is measured as a
  // whole instead of being pieced together.
  measured.zero_crossing_frames(silence(), 1000 + 512 * 290, 1000 + 512 * 310);
  // The start fits, but the stop lies 7 samples into the eleventh frame. The stored frame there
  // covers a full 512 samples, so it would include audio beyond the stop.
  measured.zero_crossing_frames(silence(), 1000, 1000 + 512 * 10 + 7);
  EXPECT_EQ(fake.frame_calls(), 4);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
