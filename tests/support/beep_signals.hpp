#pragma once
// Synthetic soundtracks for start-beep tests: timer beeps (sine or square), strings of impulsive
// shots with decay, background noise and echoes, at 48000 Hz mono. Deterministic for a seed.

#include <cstdint>
#include <random>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vz_test {

enum class BeepWave { sine, square };

class SignalBuilder {
 public:
  explicit SignalBuilder(double seconds, unsigned seed = 1);

  // White noise with the given RMS level over the whole recording.
  SignalBuilder& noise(double level_dbfs);
  // A beep with 5 ms fades; level is the RMS level of the tone.
  SignalBuilder& beep(double at_seconds, double duration_seconds, double frequency_hz,
                      double level_dbfs, BeepWave wave = BeepWave::sine);
  // One shot: a broadband crack reaching the peak amplitude (of 1.0 = full scale) and decaying
  // with a 25 ms time constant over about 150 ms.
  SignalBuilder& shot(double at_seconds, double peak = 0.97);
  // count shots from first_seconds, split_seconds apart.
  SignalBuilder& shots(double first_seconds, int count, double split_seconds, double peak = 0.97);
  // Adds a delayed, attenuated copy of everything so far (a reflection).
  SignalBuilder& echo(double delay_seconds, double gain);

  vezureda_dederoza::detection::SampleArray samples() const;
  // Times (seconds) of every shot added, ascending.
  std::vector<double> shot_times() const;

 private:
  std::vector<double> signal_;  // +-1 scale
  std::vector<double> shot_times_;
  std::mt19937 random_;
};

// Exact times of the given seconds on the 48000 Hz grid (sample index = round(seconds x 48000)).
std::vector<vezureda_dederoza::Time> times_on_sample_grid(const std::vector<double>& seconds);

}  // namespace vz_test
