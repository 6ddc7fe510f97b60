#include "vezureda_dederoza/detection/shots/clipped_stretch.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vezureda_dederoza::detection {
namespace {

// 0.2 s of quiet noise with a stretch held at full scale from 50 to 80 ms.
SampleArray clipped_from_50_to_80_ms() {
  SampleArray samples(9600, 0);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 7) * 20 - 60);
  for (long long i = samples_in_ms(50); i < samples_in_ms(80); ++i) samples[static_cast<std::size_t>(i)] = (i % 2) ? 32767 : -32767;
  return samples;
}

TEST(ClippedStretchTest, OnlyWhatBeginsWhileTheRecordingIsHeldAtFullScale) {
  const SampleArray samples = clipped_from_50_to_80_ms();
  const struct {
    double onset_ms;
    bool inside;
  } cases[] = {
      {40.0, false},   // before the clipped stretch
      {51.0, false},   // the clipped front itself: its first 2 ms are not looked at
      {60.0, true},    // inside the burst
      {90.0, true},    // 10 ms after it let go
      {101.0, false},  // 21 ms after: the stretch looked at is clear
  };
  for (const auto& c : cases) EXPECT_EQ(begins_inside_clipping(samples, samples_in_ms(c.onset_ms)), c.inside) << c.onset_ms;
  EXPECT_FALSE(begins_inside_clipping(samples, 0));
  const std::vector<Time> onsets = {time_from_samples(samples_in_ms(40)), time_from_samples(samples_in_ms(90)),
                                    time_from_samples(samples_in_ms(150))};
  EXPECT_EQ(shots_inside_clipping(samples, onsets, {0, 1, 2}), std::vector<std::size_t>{1});
  EXPECT_TRUE(shots_inside_clipping(samples, onsets, {0, 2}).empty());
}

}  // namespace
}  // namespace vezureda_dederoza::detection
