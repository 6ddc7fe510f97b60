/*
 * Checks how a buzzer is picked by the clearness of its spectrum: the percentile that makes up a
 * crest score, the timing that makes a run plausible for a cluster of shots, and the scoring and
 * choice built on both. Runs are given in samples and shots in seconds, joined by one sample rate.
 * The crest values come from a fake, so the sample argument can stay empty and each score is known
 * beforehand.
 */
#include "vezureda_dederoza/detection/beep/spectral_buzzer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/fake_tone_measurements.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr long long RATE = 48000;

// Rounds each value to the nearest sample, so limits can be tested exactly: 2.25 s becomes sample
// 108000, precisely a quarter second after a run that ends at sample 96000.
std::vector<Time> times(std::initializer_list<double> seconds) {
  std::vector<Time> out;
  for (double value : seconds) out.push_back(time_from_samples(std::llround(value * RATE), RATE));
  return out;
}

// The rank is 0.75 x (n - 1) into the sorted values. Seven values give 4.5, which goes to the even
// index 4 and so to 5.0, where rounding half up would give 6.0. The result is one of the inputs
// and not an interpolation, hence the exact comparison.
TEST(SpectralCrestScoreTest, SeventyFifthPercentileByNearestRankHalfToEven) {
  const struct {
    std::vector<double> values;
    double expected;
  } cases[] = {
      {{}, 0.0},
      {{7.0}, 7.0},
      {{2.0, 1.0}, 2.0},                 // round(0.75) = 1
      {{3.0, 1.0, 2.0}, 3.0},            // round(1.5) = 2
      {{4.0, 1.0, 3.0, 2.0}, 3.0},       // round(2.25) = 2
      {{5.0, 1.0, 4.0, 2.0, 3.0}, 4.0},  // round(3.0) = 3
      {{1, 2, 3, 4, 5, 6, 7}, 5.0},      // round(4.5) = 4 (half to even)
  };
  for (const auto& c : cases) EXPECT_EQ(crest_percentile(c.values), c.expected);
}

TEST(PlausibleSpectralRunsTest, NeedsAFirstShotBetweenAQuarterAndFourSecondsAndAtMostOnePeakInside) {
  // The gap to the first shot counts from the run's end at 2.0 s. In the last case the peak at 2.1
  // s is passed over and 2.3 s gives a gap of 0.3 s, while a peak at 2.2 s does count and is too
  // close.
  const SampleRun run{RATE, 2 * RATE};  // 1.0 s to 2.0 s
  const struct {
    const char* name;
    std::vector<Time> peaks;
    bool plausible;
  } cases[] = {
      {"first shot 0.2 s after the end", times({2.2, 2.5, 3.0}), false},
      {"first shot 0.25 s after the end", times({2.25, 2.5, 3.0}), true},
      {"first shot 4.0 s after", times({6.0, 6.5, 7.0}), true},
      {"first shot 4.01 s after", times({6.01, 6.5, 7.0}), false},
      {"one cluster peak inside the run", times({1.5, 2.5, 3.0, 3.5}), true},
      {"two cluster peaks inside the run", times({1.2, 1.5, 2.5, 3.0}), false},
      {"a peak inside the grace does not count as first shot", times({2.1, 2.3, 2.6}), true},
  };
  for (const auto& c : cases) {
    const auto clusters = find_peak_clusters(c.peaks);
    EXPECT_EQ(plausible_spectral_runs_for_cluster({run}, clusters, 0).size(), c.plausible ? 1u : 0u)
        << c.name;
  }
  EXPECT_TRUE(plausible_spectral_runs_for_cluster({run}, find_peak_clusters(times({3, 4, 5})), 1)
                  .empty());
}

TEST(SpectralSelectionTest, ScoresOnlyPlausibleRunsAndChoosesTheClearestCrest) {
  const auto clusters = find_peak_clusters(times({5, 5.5, 6, 30, 30.5, 31}));
  const SampleRun far{RATE, 2 * RATE};                        // 3 s before the first shot
  const SampleRun near{3 * RATE, 4 * RATE};                   // 1 s before
  // All three peaks of the first cluster, at 5, 5.5 and 6 s, lie in this run, and one is the most
  // allowed.
  const SampleRun inside{5 * RATE, 7 * RATE};                 // over the shots: not plausible
  const SampleRun second{27 * RATE, 28 * RATE};               // before the second cluster
  const std::vector<SampleRun> runs{far, near, inside, second};
  // The first two runs tie on purpose, so that only their distance to the shots can decide. The
  // run over the shots has no segment here, as it should never be measured.
  const vz_test::FakeToneMeasurements fake({{RATE, 2 * RATE, -20, 0.125, 250.0},
                                            {3 * RATE, 4 * RATE, -20, 0.125, 250.0},
                                            {27 * RATE, 28 * RATE, -20, 0.125, 179.9}});

  // No list of clusters means all of them, an empty list means none, and {1} limits the scoring to
  // the second cluster.
  const auto scores = score_spectral_buzzer_runs({}, runs, clusters, std::nullopt,
                                                 fake.measurements());
  EXPECT_EQ(scores, (SpectralScores{{far, 250.0}, {near, 250.0}, {second, 179.9}}));
  // One measurement for each plausible run. The count is read before the later scoring calls,
  // which could add to it.
  EXPECT_EQ(fake.crest_calls(), 3);
  EXPECT_TRUE(score_spectral_buzzer_runs({}, runs, clusters, std::vector<std::size_t>{},
                                         fake.measurements())
                  .empty());
  EXPECT_EQ(score_spectral_buzzer_runs({}, runs, clusters, std::vector<std::size_t>{1},
                                       fake.measurements())
                .size(),
            1u);

  // Equal scores: the run closer to the first shot. 179.9 is never enough.
  EXPECT_EQ(select_spectral_buzzer_run_for_cluster(runs, clusters, 0, scores), near);
  EXPECT_EQ(select_spectral_buzzer_run_for_cluster(runs, clusters, 1, scores), std::nullopt);
  // A higher score beats closeness; missing scores count as 0.
  EXPECT_EQ(select_spectral_buzzer_run_for_cluster(runs, clusters, 0,
                                                   {{far, 400.0}, {near, 250.0}}),
            far);
  EXPECT_EQ(select_spectral_buzzer_run_for_cluster(runs, clusters, 0, {}), std::nullopt);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
