#pragma once
// Sample buffers and the small DSP pieces the synthesiser is built from. All buffers are mono
// floating-point audio at 48000 Hz with full scale at 1.0.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vz_synth {

inline constexpr int kSampleRate = 48000;

using Signal = std::vector<float>;

double db_to_gain(double db);
double gain_to_db(double gain);
std::int64_t seconds_to_samples(double seconds);

// Adds `source` times `gain` into `target` starting at sample `offset` (which may be negative);
// what falls outside `target` is dropped.
void mix_into(Signal& target, const Signal& source, std::int64_t offset, double gain = 1.0);
double peak_amplitude(const Signal& signal);
double rms(const Signal& signal, std::size_t begin, std::size_t end);
// Scales so that the largest absolute sample is `peak`; a silent signal stays silent.
void normalise_peak(Signal& signal, double peak);

// Second-order section (RBJ cookbook), run in direct form I in double precision.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  static Biquad lowpass(double cutoff_hz, double q = 0.7071);
  static Biquad highpass(double cutoff_hz, double q = 0.7071);
  static Biquad bandpass(double centre_hz, double q);
  static Biquad peaking(double centre_hz, double q, double gain_db);
  void apply(Signal& signal) const;
};

void lowpass(Signal& signal, double cutoff_hz);
void highpass(Signal& signal, double cutoff_hz);

// Linear fade-in and fade-out of the given lengths (clamped to the signal).
void fade(Signal& signal, double in_seconds, double out_seconds);

// Convolution through the discrete Fourier transform; the result has a.size() + b.size() - 1
// samples.
Signal convolve(const Signal& a, const Signal& b);

// Resamples by linear interpolation with a preceding low-pass (used for pitch and speed variety of
// recorded voices, not for the camera path).
Signal resample_linear(const Signal& signal, double ratio);

}  // namespace vz_synth
