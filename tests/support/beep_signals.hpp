#pragma once
// Synthetic soundtracks for start-beep tests: timer beeps (sine or square, dry or heard through a
// far room), strings of impulsive shots with decay, rings of steel, voiced speech, background
// noise and echoes, at 48000 Hz mono. Deterministic for a seed.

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
  // A beep heard from another bay: its direct sound 12 dB under a diffuse tail of 300 reflections
  // over the room's reverberation time; level is the RMS level of the dry tone before the room.
  SignalBuilder& far_beep(double at_seconds, double duration_seconds, double frequency_hz,
                          double level_dbfs, double reverberation_seconds);
  // A plate hit: a 2 ms click, then four inharmonic modes (the strongest at ring_hz) that decay by
  // 60 dB over decay_seconds; level is the peak of the ring.
  SignalBuilder& steel(double at_seconds, double ring_hz, double level_dbfs, double decay_seconds);
  // A voiced sound: the harmonics of a fundamental gliding from f0_start to f0_end, shaped by
  // formants (centre Hz, bandwidth Hz, gain) and falling with frequency; level is its peak.
  struct Formant {
    double centre_hz;
    double bandwidth_hz;
    double gain;
  };
  SignalBuilder& voice(double at_seconds, double duration_seconds, double f0_start_hz, double f0_end_hz,
                       const std::vector<Formant>& formants, double level_dbfs);
  // Mixes samples (16-bit scale) in at a time, scaled so that their peak lies at level_dbfs.
  SignalBuilder& mix(double at_seconds, const vezureda_dederoza::detection::SampleArray& sound, double level_dbfs);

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
