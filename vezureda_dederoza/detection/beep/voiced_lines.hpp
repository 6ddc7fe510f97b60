#pragma once
// Whether a narrow line belongs to a voice. A voice is a comb of harmonics of one fundamental
// (80-400 Hz); where a formant narrows around one of its harmonics at 1.5-5 kHz (a high voice,
// harmonics 200-400 Hz apart), that harmonic can clear its neighbours as a timer's line does. It
// is still a harmonic: its frequency is a whole multiple of a fundamental that the voice's first
// formant region (100-1500 Hz) carries, periodic and louder than the line (a voice's spectrum
// falls towards its high harmonics). A beep heard over a voice is not a multiple of it, except by
// chance. A pure function over the read-only sample array; safe on any thread.

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// The band whose periodicity reveals a voice: its first formant region, above the rumble of wind
// and traffic and the high-pass of small microphones.
inline constexpr double VOICE_BAND_LOWEST_HZ = 100.0;
inline constexpr double VOICE_BAND_HIGHEST_HZ = 1500.0;
// Fundamentals of speaking voices, from a low male voice to a child's.
inline constexpr double VOICE_LOWEST_FUNDAMENTAL_HZ = 80.0;
inline constexpr double VOICE_HIGHEST_FUNDAMENTAL_HZ = 400.0;
// A voiced frame's band repeats itself after one period: its normalised autocorrelation there is
// 0.7-0.95 for a vowel, under 0.3 for noise; 0.5 lies between.
inline constexpr double VOICE_MIN_PERIODICITY = 0.5;
// A line is a harmonic when its frequency lies within a tenth of the fundamental of a whole
// multiple of it (the fundamental read from the same 43 ms as the line).
inline constexpr double VOICE_HARMONIC_TOLERANCE = 0.1;

// Whether the line of `line_hz` in the frame (tone_lines.hpp) is a harmonic of a voice sounding in
// the same frame. False for a frame not wholly inside the recording.
bool line_is_voice_harmonic(SampleView samples, long long frame, double line_hz);

}  // namespace vezureda_dederoza::detection
