#pragma once
// The nine per-frame measurements of a 1.2 s stretch of audio that the timer classifiers read:
// level, zero crossings, crest, peak fraction, entropy, flatness, bandwidth, dominant-bin motion
// and spectral flux. A pure function over the read-only sample array; safe on any thread.

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double TIMER_AUDIO_WINDOW_SECONDS = 1.2;
inline constexpr int TIMER_AUDIO_WINDOW_SAMPLES = 57600;  // round(1.2 * 48000)
inline constexpr int TIMER_AUDIO_FFT_SIZE = 1024;
inline constexpr int TIMER_AUDIO_FFT_HOP = 480;
inline constexpr double TIMER_AUDIO_MIN_FREQUENCY = 150.0;
inline constexpr double TIMER_AUDIO_MAX_FREQUENCY = 6000.0;
inline constexpr int TIMER_AUDIO_MIN_BIN = 4;    // ceiling(150 * 1024 / 48000)
inline constexpr int TIMER_AUDIO_MAX_BIN = 129;  // floor(6000 * 1024 / 48000) + 1, exclusive
inline constexpr int TIMER_AUDIO_FEATURE_CHANNELS = 9;
inline constexpr int TIMER_AUDIO_FRAMES =
    (TIMER_AUDIO_WINDOW_SAMPLES - TIMER_AUDIO_FFT_SIZE) / TIMER_AUDIO_FFT_HOP + 1;  // 118
inline constexpr int TIMER_AUDIO_FEATURE_VALUES = TIMER_AUDIO_FEATURE_CHANNELS * TIMER_AUDIO_FRAMES;

// Channel rows of the feature tensor, in the order the models expect.
enum TimerAudioChannel {
  TIMER_CHANNEL_LEVEL = 0,        // ln(1 + 100 RMS)
  TIMER_CHANNEL_ZERO_CROSSING,    // share of adjacent sample pairs whose sign bits differ
  TIMER_CHANNEL_CREST,            // ln(1 + max / mean magnitude)
  TIMER_CHANNEL_PEAK_FRACTION,    // largest share of the band power in one bin
  TIMER_CHANNEL_ENTROPY,          // power entropy over ln(125)
  TIMER_CHANNEL_FLATNESS,         // geometric over arithmetic mean magnitude
  TIMER_CHANNEL_BANDWIDTH,        // spread of the power around its centroid (0..1 axis)
  TIMER_CHANNEL_DOMINANT_DELTA,   // move of the strongest bin since the previous frame (0..1)
  TIMER_CHANNEL_SPECTRAL_FLUX,    // L1 change of the sum-normalised magnitudes
};

// 9 channel rows x 118 frame columns, row-major, single precision: the measurements of the 57600
// samples from round(window_start_seconds * 48000) on (scaled by 1/32768; samples outside the
// recording read as zero), framed at 1024 samples every 480, over the FFT bins 4..128.
std::vector<float> timer_audio_features(SampleView samples, double window_start_seconds);

}  // namespace vezureda_dederoza::detection
