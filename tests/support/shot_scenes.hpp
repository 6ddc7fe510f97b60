#pragma once
// Synthetic shot soundtracks for onset and candidate tests, built in floating point (full scale
// 1.0) and turned into 16-bit samples with hard clipping, as a phone's converter does: muzzle
// blasts with a noise body, a rifle's crack, diffuse reverberation. Deterministic for its seeds.

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vz_test {

class ShotScene {
 public:
  // Gaussian background noise at the given RMS level.
  explicit ShotScene(double seconds, double noise_dbfs = -62.0, unsigned seed = 7);
  // Muzzle blast starting exactly at sample `onset`: a Friedlander pulse (time constant in ms) of
  // peak `level` followed by a noise body of `body` times that level, decaying over `body_ms`.
  ShotScene& blast(long long onset, double level, double tau_ms = 0.3, double body = 0.15,
                   double body_ms = 20.0, unsigned seed = 11);
  // A bullet's N-wave: a bipolar pulse `length` samples long from `onset`.
  ShotScene& crack(long long onset, double level, int length = 10);
  // A ringing plate: a sine of peak `level` at `hz` from `onset`, `length` samples long.
  ShotScene& ring(long long onset, double level, double hz, int length);
  // Diffuse reverberation from `start`: noise of RMS `level` decaying 60 dB over `rt60` seconds.
  ShotScene& reverberation(long long start, double level, double rt60, unsigned seed = 13);
  // 16-bit samples: the sound clipped at full scale, as recorded, then turned down by the given
  // linear gain (at most 1), as an edited video's soundtrack is.
  vezureda_dederoza::detection::SampleArray samples(double gain = 1.0) const;

 private:
  std::vector<double> audio_;
};

// A phone's limiter on recorded samples: instant attack down to `threshold` (of full scale),
// recovery with time constant `release_ms`, then `makeup` gain (clipped at full scale). Behind it
// a shot and the reverberant tail that follows it reach the same ceiling.
vezureda_dederoza::detection::SampleArray limited(
    const vezureda_dederoza::detection::SampleArray& samples, double threshold, double release_ms,
    double makeup);

// The window peak the peak detectors report for a burst starting at `onset` (8 ms windows laid
// from sample 0): the last sample holding the largest |value| of the 48 ms from the burst's window.
long long burst_window_peak(const vezureda_dederoza::detection::SampleArray& samples, long long onset);

}  // namespace vz_test
