#include "vezureda_dederoza/detection/beep/buzzer_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/beep_signals.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr long long RATE = 48000;

Time at(double seconds) { return time_from_samples(std::llround(seconds * RATE), RATE); }

std::vector<Time> times(std::initializer_list<double> seconds) {
  std::vector<Time> out;
  for (double value : seconds) out.push_back(at(value));
  return out;
}

// Samples whose given 10 ms windows are loud (a -10 dBFS square level) and the rest silent.
SampleArray loud_windows(long long total_windows, long long first_loud, long long loud_count) {
  SampleArray samples(static_cast<std::size_t>(total_windows * 480), 0);
  for (long long index = first_loud * 480; index < (first_loud + loud_count) * 480; ++index) {
    samples[static_cast<std::size_t>(index)] = (index % 2 == 0) ? 10362 : -10362;
  }
  return samples;
}

TEST(PeakClustersTest, GroupsSortedPeaksByFiveSecondGaps) {
  // Unsorted input; a gap of exactly 5 s joins, a sample more splits; a pair is no cluster.
  const Time one_sample(1, 48000);
  const auto clusters = find_peak_clusters(
      {at(7.0), at(1.0), at(2.0), at(20.0), at(20.5), at(12.0) + one_sample, at(12.1)});
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0], times({1.0, 2.0, 7.0}));
  EXPECT_EQ(find_peak_clusters(times({7.0, 1.0, 2.0, 12.0})).at(0), times({1.0, 2.0, 7.0, 12.0}));
  EXPECT_TRUE(find_peak_clusters(times({1.0, 2.0})).empty());

  const auto two = find_peak_clusters(times({1, 2, 3, 20, 21, 22, 23}));
  EXPECT_EQ(find_peak_cluster_index_after(two, at(3.0)), 0u);
  EXPECT_EQ(find_peak_cluster_index_after(two, at(3.1)), 1u);
  EXPECT_EQ(find_peak_cluster_index_after(two, at(23.1)), std::nullopt);
  EXPECT_EQ(find_peak_cluster_start_after(times({1, 2, 3, 20, 21, 22, 23}), at(5.0)), at(20.0));
  EXPECT_EQ(find_peak_cluster_start_after(times({1, 2}), at(0.0)), std::nullopt);
}

TEST(RmsBuzzerRunsTest, NeedsTwelveLoudWindowsForDefaultMinimum) {
  EXPECT_TRUE(detect_rms_buzzer_runs(loud_windows(40, 5, 11), -23, 120, 10, 0).empty());
  EXPECT_EQ(detect_rms_buzzer_runs(loud_windows(40, 5, 12), -23, 120, 10, 0),
            (std::vector<SampleRun>{{5 * 480, 17 * 480}}));
}

TEST(RmsBuzzerRunsTest, OpenRunEndsAtStretchEndAndSearchLengthLimitsTheStretch) {
  // Loud from window 20 to the end of 5 s of audio.
  auto samples = loud_windows(500, 20, 480);
  EXPECT_EQ(detect_rms_buzzer_runs(samples, -23, 120, 10, 0),
            (std::vector<SampleRun>{{20 * 480, 500 * 480}}));
  // 2.0 s searches samples 0..95999 only.
  EXPECT_EQ(detect_rms_buzzer_runs(samples, -23, 120, 10, 2.0),
            (std::vector<SampleRun>{{20 * 480, 96000}}));
  // A stretch cut inside a window cuts the last window too.
  EXPECT_EQ(detect_rms_buzzer_runs(samples, -23, 120, 10, 1.0001),
            (std::vector<SampleRun>{{20 * 480, 48005}}));
}

TEST(RmsBuzzerRunsTest, RejectsUnusableParametersInOrderOnlyWithSamples) {
  const SampleArray samples(4800, 0);
  const struct {
    double min_duration_ms, window_ms, search_seconds;
    const char* message;
  } cases[] = {
      {0, 0, -1, "--buzzer-min-duration-ms must be greater than zero."},
      {120, -1, -1, "--buzzer-analysis-window-ms must be greater than zero."},
      {120, 10, -0.5, "--buzzer-search-seconds cannot be negative."},
  };
  for (const auto& c : cases) {
    try {
      detect_rms_buzzer_runs(samples, -23, c.min_duration_ms, c.window_ms, c.search_seconds);
      ADD_FAILURE() << c.message;
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
    EXPECT_TRUE(detect_rms_buzzer_runs({}, -23, c.min_duration_ms, c.window_ms, c.search_seconds)
                    .empty());
  }
}

TEST(GoertzelTest, PowerOfAWholeCycleToneIsItsSquaredHalfAmplitudeSum) {
  // 500 Hz over 1920 samples is 20 whole cycles: power = (A x N / 2)^2.
  SampleArray samples(1920);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(
        std::lround(1000.0 * std::cos(2.0 * std::numbers::pi * 500.0 * i / 48000.0)));
  }
  const double expected = std::pow(1000.0 * 1920 / 2.0, 2);
  EXPECT_NEAR(goertzel_power(samples, 0, 1920, 500.0), expected, expected * 1e-3);
  EXPECT_LT(goertzel_power(samples, 0, 1920, 1500.0), expected * 1e-4);
  const double band[] = {500.0, 1500.0};
  EXPECT_NEAR(band_power(samples, 0, 1920, band),
              goertzel_power(samples, 0, 1920, 500.0) + goertzel_power(samples, 0, 1920, 1500.0),
              1.0);
}

TEST(TonalBuzzerRunsTest, FindsLowBandToneAndRefinesItsOnset) {
  // A 450 Hz tone from 1.0 s to 1.6 s; a 2.2 kHz tone (high band) from 3.0 s is no band-power run.
  const auto samples = vz_test::SignalBuilder(5.0)
                           .beep(1.0, 0.6, 450.0, -12.0)
                           .beep(3.0, 0.6, 2200.0, -12.0)
                           .samples();
  const auto runs = detect_tonal_buzzer_runs(samples, 120, 0);
  ASSERT_EQ(runs.size(), 1u);
  // A steady tone's low-band energy reaches 30 % about 0.18 s into the tone.
  EXPECT_NEAR(runs[0].start, (1.0 + 0.3 * 0.6) * 48000, 1920);
  EXPECT_NEAR(runs[0].stop, 1.6 * 48000, 1920);
  // Below the RMS floor nothing qualifies; a search of 0.5 s never reaches the tone.
  EXPECT_TRUE(detect_tonal_buzzer_runs(vz_test::SignalBuilder(3.0).beep(1.0, 0.6, 450, -40).samples(),
                                       120, 0)
                  .empty());
  EXPECT_TRUE(detect_tonal_buzzer_runs(samples, 120, 0.5).empty());
  EXPECT_TRUE(detect_tonal_buzzer_runs({}, 120, 0).empty());
  // Longer than the tone: the minimum length rules it out.
  EXPECT_TRUE(detect_tonal_buzzer_runs(samples, 700, 0).empty());
}

TEST(TonalBuzzerRunsTest, RefinedStartIsWhereThirtyPercentOfLowPowerIsReached) {
  const std::vector<TonalCandidateWindow> windows{
      {0, 1920, 0.1, 5.0},      // outside the run
      {960, 2880, 0.1, 1.0},    {1920, 3840, 0.1, 1.0}, {2880, 4800, 0.1, 4.0},
      {3840, 5760, 0.1, 4.0},
  };
  // Inside 960..5760: total 10, 30 % = 3 is reached at the third window.
  EXPECT_EQ(refine_tonal_run_start(windows, 960, 5760), 2880);
  EXPECT_EQ(refine_tonal_run_start(windows, 100000, 200000), 100000);
  EXPECT_EQ(refine_tonal_run_start({{0, 1920, 0.1, 0.0}}, 0, 1920), 0);
}

struct WholeRecordingCase {
  const char* name;
  std::vector<SampleRun> runs;
  std::vector<Time> peaks;
  std::optional<SampleRun> expected;
};

TEST(SelectBuzzerRunTest, PrefersRunsFollowedWithinFourSecondsByAShotCluster) {
  const SampleRun early{0, 48000};             // ends at 1.0 s
  const SampleRun late{10 * RATE, 11 * RATE};  // ends at 11.0 s
  const WholeRecordingCase cases[] = {
      {"no runs", {}, times({1, 2, 3}), std::nullopt},
      {"fewer than three peaks: earliest run", {late, early}, times({12, 13}), early},
      {"gap of exactly 4.0 s qualifies", {early, late}, times({15, 15.5, 16}), late},
      {"gap of 4.01 s does not", {early, late}, times({15.01, 15.5, 16}), early},
      {"cluster straddling the run's end uses its first peak",
       {early, late}, times({10.5, 11.1, 11.5}), late},
      {"earliest qualifying run wins", {late, early}, times({2, 3, 4, 12, 13, 14}), early},
  };
  for (const auto& c : cases) EXPECT_EQ(select_buzzer_run(c.runs, c.peaks), c.expected) << c.name;

  // Equal starts: the smaller gap, then the longer run.
  const SampleRun short_run{RATE, 2 * RATE};
  const SampleRun long_run{RATE, 3 * RATE};
  EXPECT_EQ(select_buzzer_run({short_run, long_run}, times({3.5, 4, 5})), long_run);
  EXPECT_EQ(select_buzzer_run({short_run, long_run}, times({2.0, 2.1, 2.2, 2.3})), short_run);
}

TEST(SelectBuzzerRunForClusterTest, IgnoresPeaksInsideTheGraceAndRunsOfOtherClusters) {
  const SampleRun run{0, RATE};  // ends at 1.0 s
  // The peak 0.1 s after the end lies inside the 120 ms grace: the gap is measured to 5.1 s.
  const auto clusters = find_peak_clusters(times({1.1, 5.1, 5.5, 6.0}));
  EXPECT_EQ(select_buzzer_run_for_cluster({run}, clusters, 0), std::nullopt);  // gap 4.1 s
  const auto near = find_peak_clusters(times({1.1, 4.9, 5.5, 6.0}));
  EXPECT_EQ(select_buzzer_run_for_cluster({run}, near, 0), run);  // gap 3.9 s
  // The whole-recording choice measures to the cluster's first peak, 0.1 s.
  EXPECT_EQ(select_buzzer_run({run, {100 * RATE, 101 * RATE}}, times({1.1, 5.1, 5.5, 6.0})), run);

  // Two clusters: each run belongs to the first cluster whose last peak follows it.
  const auto both = find_peak_clusters(times({2, 3, 4, 20, 21, 22}));
  const SampleRun second{18 * RATE, 19 * RATE};
  EXPECT_EQ(select_buzzer_run_for_cluster({run, second}, both, 0), run);
  EXPECT_EQ(select_buzzer_run_for_cluster({run, second}, both, 1), second);
  EXPECT_EQ(select_buzzer_run_for_cluster({run, second}, both, 2), std::nullopt);
  EXPECT_EQ(select_buzzer_run_for_cluster({}, both, 0), std::nullopt);
  // Earliest start first.
  const SampleRun earlier{RATE / 2, RATE};
  EXPECT_EQ(select_buzzer_run_for_cluster({earlier, run}, both, 0), run);
}

TEST(RmsBuzzerRangeTest, MakesAnExactRangeFromTheChosenRun) {
  const auto samples = loud_windows(1000, 100, 30);  // 1.0 s to 1.3 s
  const auto range = detect_rms_buzzer_range(samples, -23, 120, 10, 0, times({3, 3.5, 4}));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->first, Time(1));
  EXPECT_EQ(range->second, Time(13, 10));
  EXPECT_FALSE(detect_rms_buzzer_range({}, -23, 120, 10, 0, {}));
}

}  // namespace
}  // namespace vezureda_dederoza::detection
