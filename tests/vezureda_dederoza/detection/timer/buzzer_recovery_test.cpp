/*
 * Checks how missing timer beeps are recovered from loud runs in the recording. Each case turns
 * tone spans into samples, passes them on with shot times and the beeps already found, and
 * compares the resulting ranges and the count of recovered ones. Times are exact fractions, so
 * ranges can be compared for equality without a tolerance. A second test covers the paths that
 * return early and the rejected duration.
 */
#include "vezureda_dederoza/detection/timer/buzzer_recovery.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Reduces the fraction to lowest terms, so that t(240, 100) and t(12, 5) have the same numerator
// and denominator when ranges are compared.
Time t(long numerator, long denominator = 1) {
  Time time(numerator, denominator);
  time.canonicalize();
  return time;
}

// Silence with loud 2 kHz tones (0.3 of full scale, far above -23 dBFS) over [from, to) seconds.
SampleArray tones(double seconds, const std::vector<std::pair<double, double>>& spans) {
  SampleArray samples(static_cast<std::size_t>(seconds * 48000), 0);
  for (const auto& [from, to] : spans) {
    // Rounding matters because a product such as 2.55 * 48000 can land just below 122400, and
    // truncation would start the tone one sample early. Spans must end within the recording, as
    // the index is not checked.
    for (auto n = std::lround(from * 48000); n < std::lround(to * 48000); ++n) {
      // A 2 kHz period is 24 samples, so a 10 ms window of 480 samples holds 20 whole periods and
      // every window inside a tone has the same level.
      samples[n] = static_cast<std::int16_t>(std::lround(9830.0 * std::sin(2.0 * std::numbers::pi * 2000.0 * n / 48000.0)));
    }
  }
  return samples;
}

// Shots more than 5 s apart form separate stages: 3 s and 8.2 s are two, 3 s and 3.3 s are one.
// The distance to another stage's beep is taken from start to start, so a run from 3.2 s,
// recovered as 3.21 s, is 0.71 s from a beep at 2.5 s. In the last case the tone follows all the
// shots and cannot be recovered; it only keeps the call from returning early for lack of runs.
TEST(BuzzerRecoveryTest, LatestSuitableRunBeforeEachStage) {
  // Level windows are 10 ms; a recovered beep starts one window after its run.
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> tones;
    std::vector<Time> shots;
    std::vector<BuzzerRange> ranges;
    std::vector<BuzzerRange> expected;
    int recovered;
    // The one-window case lowers this to 5 ms, since its 10 ms run is far shorter than 120 ms.
    double min_duration_ms = 120.0;
  } cases[] = {
      {"the latest-ending run wins", {{1.0, 1.5}, {2.0, 2.4}}, {t(3), t(33, 10)}, {}, {{t(201, 100), t(12, 5)}}, 1},
      {"a stage with a beep keeps it", {{1.0, 1.5}, {2.0, 2.4}}, {t(3), t(33, 10)}, {{t(5, 2), t(13, 5)}},
       {{t(5, 2), t(13, 5)}}, 0},
      {"a stray beep is dropped without being counted", {{1.0, 1.5}, {2.0, 2.4}}, {t(3)}, {{t(7, 2), t(18, 5)}},
       {{t(201, 100), t(12, 5)}}, 1},
      {"runs 0.1 s apart merge", {{2.0, 2.4}, {2.5, 2.8}}, {t(3)}, {}, {{t(201, 100), t(14, 5)}}, 1},
      {"runs 0.15 s apart do not", {{2.0, 2.4}, {2.55, 2.8}}, {t(3)}, {}, {{t(64, 25), t(14, 5)}}, 1},
      {"a run of 2.5 s is a beep", {{0.5, 3.0}}, {t(7, 2)}, {}, {{t(51, 100), t(3)}}, 1},
      {"a run of 2.6 s is not", {{0.5, 3.1}}, {t(7, 2)}, {}, {}, 0},
      {"a run after the previous stage counts", {{1.0, 1.5}}, {t(9, 10), t(63, 10)}, {}, {{t(101, 100), t(3, 2)}}, 1},
      {"a run from before its last shot does not", {{1.0, 1.5}}, {t(6, 5), t(63, 10)}, {}, {}, 0},
      {"a one-window run starts at its stop", {{2.0, 2.01}}, {t(3)}, {}, {{t(201, 100), t(201, 100)}}, 1, 5.0},
      {"0.71 s from another stage's beep: skipped", {{3.2, 3.5}}, {t(3), t(41, 5)}, {{t(5, 2), t(13, 5)}},
       {{t(5, 2), t(13, 5)}}, 0},
      {"1.11 s from it: recovered", {{3.2, 3.5}}, {t(3), t(41, 5)}, {{t(21, 10), t(11, 5)}},
       {{t(21, 10), t(11, 5)}, {t(321, 100), t(7, 2)}}, 1},
      {"a beep in the pause after a neighbour's shot starts the stage", {{6.0, 6.3}}, {t(1, 2), t(4), t(9, 2)},
       {{t(2), t(5, 2)}}, {{t(2), t(5, 2)}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BuzzerRecovery result =
        recover_buzzer_ranges_from_rms(tones(9.0, c.tones), c.shots, c.ranges, -23.0, c.min_duration_ms, 10.0, 0.0);
    EXPECT_EQ(result.ranges, c.expected);
    EXPECT_EQ(result.recovered, c.recovered);
  }
}

// The given beep at 3.5 s lies after the only shot at 3 s and would be dropped as stray in a full
// pass; here it must survive, moved behind the one at 1 s.
TEST(BuzzerRecoveryTest, EarlyReturnsKeepEveryGivenRangeSorted) {
  const std::vector<BuzzerRange> given{{t(7, 2), t(18, 5)}, {t(1), t(11, 10)}};
  const std::vector<BuzzerRange> sorted{{t(1), t(11, 10)}, {t(7, 2), t(18, 5)}};
  const auto loud = tones(5.0, {{2.0, 2.4}});
  EXPECT_EQ(recover_buzzer_ranges_from_rms(loud, {}, given).ranges, sorted);                        // no shots
  EXPECT_EQ(recover_buzzer_ranges_from_rms(tones(5.0, {}), {t(3)}, given).ranges, sorted);          // no runs
  EXPECT_EQ(recover_buzzer_ranges_from_rms(tones(5.0, {}), {t(3)}, given).recovered, 0);
  try {
    // Zero itself is already refused. Shots and a loud run are both present, so neither early
    // return can mask the check.
    recover_buzzer_ranges_from_rms(loud, {t(3)}, given, -23.0, 0.0);
    FAIL() << "no failure";
  } catch (const AnalysisError& error) {
    EXPECT_STREQ(error.what(), "--buzzer-min-duration-ms must be greater than zero.");
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
