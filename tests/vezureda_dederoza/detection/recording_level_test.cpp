#include "vezureda_dederoza/detection/recording_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

namespace det = vezureda_dederoza::detection;

// A 3 kHz tone at `peak` for 0.2 s with a decaying impulse after it, then 0.3 s of silence.
det::SampleArray tone_and_impulse(double peak) {
  det::SampleArray samples(24000, 0);
  for (int i = 0; i < 9600; ++i) {
    samples[i] = static_cast<std::int16_t>(std::nearbyint(peak * std::sin(2 * std::numbers::pi * 3000.0 * i / 48000.0)));
  }
  for (int i = 0; i < 2000; ++i) samples[9600 + i] = static_cast<std::int16_t>(std::nearbyint(peak * std::exp(-i / 200.0)));
  return samples;
}

det::SampleArray scaled(const det::SampleArray& samples, double gain_db) {
  det::SampleArray out = samples;
  det::apply_recording_gain(out, gain_db);
  return out;
}

double rms_dbfs(const det::SampleArray& samples, std::size_t from, std::size_t to) {
  double squares = 0.0;
  for (std::size_t i = from; i < to; ++i) squares += static_cast<double>(samples[i]) * samples[i];
  return 20.0 * std::log10(std::sqrt(squares / static_cast<double>(to - from)) / 32767.0);
}

TEST(RecordingLevelTest, GainBringsTheLoudestSampleToFullScaleWithinItsLimit) {
  struct Case {
    double peak;
    double gain_db;
  };
  const Case table[] = {
      {32767.0, 0.0},                              // already at full scale
      {32767.0 * std::pow(10.0, -20.0 / 20.0), 20.0},
      {32767.0 * std::pow(10.0, -65.0 / 20.0), det::RECORDING_MAX_GAIN_DB},  // only noise that far down
  };
  for (const Case& c : table) {
    EXPECT_NEAR(det::recording_level_gain_db(tone_and_impulse(c.peak)), c.gain_db, 0.01) << c.peak;
  }
  EXPECT_EQ(det::recording_level_gain_db(det::SampleArray(480, 0)), 0.0);
  EXPECT_EQ(det::recording_level_gain_db(det::SampleArray{-32768, 0, 12}), 0.0);  // never turned down
}

// The same soundtrack turned down by up to 30 dB, exactly as 16-bit samples, reads the same after
// make_level_free: every sample within the rounding of the quietest copy, and the quiet stretch
// (the floor alone) of every copy identical sample for sample.
TEST(RecordingLevelTest, CopiesAtAnyGainReadTheSame) {
  const det::SampleArray original = tone_and_impulse(32767.0);
  det::SampleArray reference = original;
  det::make_level_free(reference);
  for (const double gain_db : {-6.0, -12.0, -24.0, -30.0}) {
    det::SampleArray copy = scaled(original, gain_db);
    det::make_level_free(copy);
    ASSERT_EQ(copy.size(), reference.size());
    // Half a step of the copy's rounding, and as much again on the loudest samples, whose own rounding
    // sets the gain that brings them back; the second rounding adds one more step.
    const double rounding = std::pow(10.0, -gain_db / 20.0) + 1.5;
    for (std::size_t i = 0; i < copy.size(); ++i) {
      ASSERT_LE(std::abs(copy[i] - reference[i]), rounding) << gain_db << " dB, sample " << i;
      if (i >= 12000) ASSERT_EQ(copy[i], reference[i]) << gain_db << " dB, sample " << i;
    }
  }
}

TEST(RecordingLevelTest, SilenceGetsTheFloorAndNoMore) {
  det::SampleArray silence(48000, 0);
  det::make_level_free(silence);
  EXPECT_NEAR(rms_dbfs(silence, 0, silence.size()), det::RECORDING_FLOOR_DBFS, 0.2);
  det::SampleArray again(48000, 0);
  det::add_recording_floor(again);
  EXPECT_EQ(again, silence);  // the same noise at the same index in every call
}

}  // namespace

namespace {

// make_level_free's one pass gives the int16 values of the gain pass followed by the floor pass, over
// several chunks of work, including samples that saturate on either side.
TEST(RecordingLevelTest, OnePassEqualsGainThenFloor) {
  for (const double peak : {32767.0, 32767.0 * std::pow(10.0, -17.3 / 20.0), 40.0}) {
    det::SampleArray samples(2'500'000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const double wave = std::sin(2 * std::numbers::pi * 997.0 * static_cast<double>(i) / 48000.0);
      samples[i] = static_cast<std::int16_t>(std::nearbyint(peak * wave));
    }
    det::SampleArray two_passes = samples;
    const double gain_db = det::recording_level_gain_db(two_passes);
    det::apply_recording_gain(two_passes, gain_db);
    det::add_recording_floor(two_passes);
    EXPECT_EQ(det::make_level_free(samples), gain_db);
    EXPECT_TRUE(samples == two_passes) << "peak " << peak;
  }
}

}  // namespace
