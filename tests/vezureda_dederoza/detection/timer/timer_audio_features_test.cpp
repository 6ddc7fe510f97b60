#include "vezureda_dederoza/detection/timer/timer_audio_features.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace vezureda_dederoza::detection {
namespace {

float at(const std::vector<float>& features, TimerAudioChannel channel, int frame) {
  return features[static_cast<std::size_t>(channel) * TIMER_AUDIO_FRAMES + frame];
}

// A tone of `hz` at amplitude `amplitude` (of full scale) over samples [from, to).
void add_tone(SampleArray& samples, long long from, long long to, double hz, double amplitude) {
  for (long long n = from; n < to; ++n) {
    samples[n] = static_cast<std::int16_t>(
        std::lround(amplitude * 32768.0 * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0 + 0.3)));
  }
}

// Expected values of a frame of a steady tone that sits exactly on an FFT bin, from the Hann
// window's known response: the tone's bin holds A N / 4, its two neighbours A N / 8 each, the
// other bins almost nothing. So the magnitudes sum to A N / 2 over 125 bins, and the power splits
// 1/6, 2/3, 1/6 over the three bins.
void expect_steady_tone_frame(const std::vector<float>& features, int frame, double hz, double amplitude) {
  SCOPED_TRACE(frame);
  EXPECT_NEAR(at(features, TIMER_CHANNEL_LEVEL, frame), std::log(1.0 + 100.0 * amplitude / std::sqrt(2.0)), 1e-3);
  // Two sign changes per period, give or take one over the frame.
  EXPECT_NEAR(at(features, TIMER_CHANNEL_ZERO_CROSSING, frame), 2.0 * hz / 48000.0, 1.0 / 1023.0);
  EXPECT_NEAR(at(features, TIMER_CHANNEL_CREST, frame), std::log(1.0 + 125.0 / 2.0), 0.005);
  EXPECT_NEAR(at(features, TIMER_CHANNEL_PEAK_FRACTION, frame), 2.0 / 3.0, 0.002);
  const double entropy = -(2.0 / 6.0 * std::log(1.0 / 6.0) + 2.0 / 3.0 * std::log(2.0 / 3.0)) / std::log(125.0);
  EXPECT_NEAR(at(features, TIMER_CHANNEL_ENTROPY, frame), entropy, 0.001);
  EXPECT_NEAR(at(features, TIMER_CHANNEL_BANDWIDTH, frame), std::sqrt(1.0 / 3.0) / 124.0, 2e-5);
  EXPECT_LT(at(features, TIMER_CHANNEL_FLATNESS, frame), 0.01);  // one line, no noise floor
}

void expect_silent_frame(const std::vector<float>& features, int frame) {
  SCOPED_TRACE(frame);
  for (const auto channel :
       {TIMER_CHANNEL_LEVEL, TIMER_CHANNEL_ZERO_CROSSING, TIMER_CHANNEL_CREST, TIMER_CHANNEL_PEAK_FRACTION,
        TIMER_CHANNEL_ENTROPY, TIMER_CHANNEL_BANDWIDTH, TIMER_CHANNEL_DOMINANT_DELTA, TIMER_CHANNEL_SPECTRAL_FLUX}) {
    EXPECT_EQ(at(features, channel, frame), 0.0f) << channel;
  }
  // Every magnitude sits at the 1e-12 floor, so geometric and arithmetic means agree.
  EXPECT_NEAR(at(features, TIMER_CHANNEL_FLATNESS, frame), 1.0f, 1e-6);
}

TEST(TimerAudioFeaturesTest, PureTonesAndTheSwitchBetweenThem) {
  // 1500 Hz (bin 32) for the first second, 3000 Hz (bin 64) for the next. The window from 0.4 s
  // switches at sample 28800 = frame 60; frames up to 57 hold only the first tone.
  SampleArray samples(96000, 0);
  add_tone(samples, 0, 48000, 1500.0, 0.25);
  add_tone(samples, 48000, 96000, 3000.0, 0.5);
  const std::vector<float> features = timer_audio_features(samples, 0.4);
  ASSERT_EQ(features.size(), 9u * 118u);

  for (const int frame : {0, 30, 57}) expect_steady_tone_frame(features, frame, 1500.0, 0.25);
  for (const int frame : {60, 90, 117}) expect_steady_tone_frame(features, frame, 3000.0, 0.5);

  // The strongest bin moves once, from bin 32 to bin 64: 32 of the 124 steps of the 0..1 axis.
  double moves = 0.0;
  for (int frame = 0; frame < TIMER_AUDIO_FRAMES; ++frame) {
    const float delta = at(features, TIMER_CHANNEL_DOMINANT_DELTA, frame);
    EXPECT_TRUE(delta == 0.0f || std::abs(delta - 32.0 / 124.0) < 1e-6) << frame;
    moves += delta;
  }
  EXPECT_NEAR(moves, 32.0 / 124.0, 1e-6);

  // Both tones repeat exactly every hop (15 and 30 periods), so nothing changes between frames
  // of one tone; across the switch the normalised spectrum changes almost completely.
  for (const int frame : {0, 1, 57, 61, 117}) EXPECT_EQ(at(features, TIMER_CHANNEL_SPECTRAL_FLUX, frame), 0.0f);
  double switch_flux = 0.0;
  for (int frame = 58; frame <= 60; ++frame) switch_flux += at(features, TIMER_CHANNEL_SPECTRAL_FLUX, frame);
  EXPECT_GT(switch_flux, 1.5);
}

TEST(TimerAudioFeaturesTest, OutsideTheRecordingReadsAsSilence) {
  SampleArray samples(96000, 0);
  add_tone(samples, 0, 96000, 1500.0, 0.25);

  // From -0.6 s: frames 0..57 end before sample 0; frame 60 on lies inside the recording.
  const std::vector<float> early = timer_audio_features(samples, -0.6);
  for (const int frame : {0, 57}) expect_silent_frame(early, frame);
  for (const int frame : {60, 117}) expect_steady_tone_frame(early, frame, 1500.0, 0.25);

  // From 1.5 s on a 2 s recording: frame 50 starts at the end of the recording (and still moves
  // away from the tone's spectrum); from frame 51 on nothing changes.
  const std::vector<float> late = timer_audio_features(samples, 1.5);
  expect_steady_tone_frame(late, 0, 1500.0, 0.25);
  for (const int frame : {51, 117}) expect_silent_frame(late, frame);

  // A recording shorter than one window is padded, never an error.
  const std::vector<float> tiny = timer_audio_features(SampleArray(100, 1000), 0.0);
  EXPECT_EQ(tiny.size(), 9u * 118u);
  expect_silent_frame(tiny, 2);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
