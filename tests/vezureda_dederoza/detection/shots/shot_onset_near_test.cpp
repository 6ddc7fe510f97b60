#include "vezureda_dederoza/detection/shots/shot_onset_near.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/shot_scenes.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr long long kOnset = 24960;  // 0.520 s

struct NearCase {
  std::string name;
  double level;                    // the shot's peak, full scale 1.0 (0: no shot at all)
  long long from;                  // the moment the shooter stopped at, samples
  std::optional<long long> onset;  // expected snap
};

TEST(ShotOnsetNear, SnapsToAShotThatBeganWithinAFrameOfTheMoment) {
  const NearCase cases[] = {
      {"a frame after the shot began (0.533 s)", 0.8, 25584, kOnset},
      {"a frame before it (0.500 s)", 0.8, 24000, kOnset},
      {"a clipped shot", 20.0, 25584, kOnset},
      {"80 ms after it: no longer near", 0.8, kOnset + 3840, std::nullopt},
      {"in the quiet before it", 0.8, kOnset - 4800, std::nullopt},
      {"a shot too faint to be one (-40 dBFS)", 0.01, 25584, std::nullopt},
      {"no shot at all", 0.0, 25584, std::nullopt},
  };
  for (const NearCase& c : cases) {
    vz_test::ShotScene scene(1.0);
    if (c.level > 0.0) scene.blast(kOnset, c.level);
    const auto samples = scene.samples();
    const std::optional<long long> onset = shot_onset_near(samples, c.from);
    ASSERT_EQ(onset.has_value(), c.onset.has_value()) << c.name;
    if (onset) {
      EXPECT_NEAR(static_cast<double>(*onset), static_cast<double>(*c.onset), 24.0) << c.name;
    }
  }
}

TEST(ShotOnsetNear, TakesTheShotThatBeganNearRatherThanTheEarlierOnesBody) {
  // Two shots 60 ms apart, the first one's body still loud when the second begins; the moment
  // lies 20 ms after the second began. The earlier shot's body at the window's start is no front.
  vz_test::ShotScene scene(1.0);
  scene.blast(kOnset, 0.8, 0.3, 0.3, 40.0);
  scene.blast(kOnset + 2880, 0.6, 0.3, 0.15, 20.0, 17);
  const auto samples = scene.samples();
  const std::optional<long long> onset = shot_onset_near(samples, kOnset + 2880 + 960);
  ASSERT_TRUE(onset.has_value());
  EXPECT_NEAR(static_cast<double>(*onset), static_cast<double>(kOnset + 2880), 24.0);

  // Alone, the first shot's body 60 ms after it began holds no onset.
  vz_test::ShotScene alone(1.0);
  alone.blast(kOnset, 0.8, 0.3, 0.3, 40.0);
  EXPECT_FALSE(shot_onset_near(alone.samples(), kOnset + 2880).has_value());
}

TEST(ShotOnsetNear, OutsideTheSoundtrackThereIsNoOnset) {
  const auto samples = vz_test::ShotScene(0.1).samples();
  EXPECT_FALSE(shot_onset_near(samples, -1).has_value());
  EXPECT_FALSE(shot_onset_near(samples, static_cast<long long>(samples.size())).has_value());
  EXPECT_FALSE(shot_onset_near(SampleView(), 0).has_value());
}

}  // namespace
}  // namespace vezureda_dederoza::detection
