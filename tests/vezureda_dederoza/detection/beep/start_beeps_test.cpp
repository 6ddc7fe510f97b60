// Start beeps found on their own evidence, and the strings taken from them, on generated
// soundtracks: quiet and loud beeps beside clipped and quiet strings, a beep inside and right after
// a spoken range command, rings of steel, voices, a fan's whine, a far bay's beep.

#include "vezureda_dederoza/detection/beep/start_beeps.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/beep_signals.hpp"
#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"
#include "vezureda_dederoza/detection/beep/string_beeps.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"

namespace vezureda_dederoza::detection {
namespace {

using vz_test::BeepWave;
using vz_test::SignalBuilder;

// A range command spoken by espeak-ng, at 48000 Hz.
SampleArray spoken(const std::string& text) {
  QTemporaryDir dir;
  const QString path = dir.filePath("speech.wav");
  QProcess espeak;
  espeak.start("espeak-ng", {"-w", path, QString::fromStdString(text)});
  EXPECT_TRUE(espeak.waitForFinished(60000)) << "espeak-ng did not finish";
  EXPECT_EQ(espeak.exitCode(), 0) << espeak.readAllStandardError().toStdString();
  return decode_audio_samples(path.toStdString());
}

// Seconds from a sound's first sample to its last one within 40 dB of its peak.
double sounding_seconds(const SampleArray& sound) {
  int peak = 1;
  for (const std::int16_t v : sound) peak = std::max(peak, std::abs(static_cast<int>(v)));
  std::size_t last = 0;
  for (std::size_t i = 0; i < sound.size(); ++i) {
    if (std::abs(static_cast<int>(sound[i])) * 100 >= peak) last = i;
  }
  return static_cast<double>(last) / 48000.0;
}

struct Scene {
  std::string name;
  SampleArray samples;
  std::vector<double> shooter_shots;  // what the shot decision accepted
  std::vector<double> beeps;          // onsets of every beep there is (the shooter's and others')
  std::vector<double> string_starts;  // onsets of the beeps that start the shooter's strings
};

// A high voice's vowel: its first formant on its 2nd harmonic (560 Hz), a narrow third formant on
// its 8th (2240 Hz), which then stands more than 10 dB over the harmonics beside it.
std::vector<SignalBuilder::Formant> high_vowel() { return {{560.0, 90.0, 1.0}, {1400.0, 150.0, 0.2}, {2240.0, 40.0, 1.5}}; }

std::vector<Scene> scenes() {
  std::vector<Scene> all;
  {
    // The shots driven 6 dB past full scale; the beep's square wave 30 dB under full scale.
    SignalBuilder s(7.0, 11);
    s.noise(-66.0).beep(1.5, 0.35, 2800.0, -30.0, BeepWave::square).shots(3.2, 5, 0.31, 2.0).echo(0.045, 0.3);
    all.push_back({"beep 30 dB under clipped shots", s.samples(), s.shot_times(), {1.5}, {1.5}});
  }
  {
    SignalBuilder s(7.0, 12);
    s.noise(-70.0).beep(1.2, 0.5, 3100.0, -4.0).shots(2.6, 4, 0.4, 0.25);
    all.push_back({"beep louder than its string", s.samples(), s.shot_times(), {1.2}, {1.2}});
  }
  const SampleArray command = spoken("Are you ready? Standby.");
  const double command_seconds = sounding_seconds(command);
  {
    // The beep begins 0.3 s before the command's last sound: inside "Standby".
    const double beep = 0.5 + command_seconds - 0.3;
    SignalBuilder s(beep + 5.0, 13);
    s.noise(-66.0).mix(0.5, command, -6.0).beep(beep, 0.4, 2300.0, -16.0).shots(beep + 2.2, 4, 0.35, 0.9);
    all.push_back({"beep inside a range command", s.samples(), s.shot_times(), {beep}, {beep}});
  }
  {
    const double beep = 0.5 + command_seconds + 0.15;
    SignalBuilder s(beep + 5.0, 14);
    s.noise(-66.0).mix(0.5, command, -3.0).beep(beep, 0.25, 3400.0, -30.0).shots(beep + 1.6, 4, 0.3, 0.9);
    all.push_back({"beep right after a range command", s.samples(), s.shot_times(), {beep}, {beep}});
  }
  {
    // A ring after every shot, 80 ms on, its main mode at 2.6 kHz; the last one of a slow plate.
    SignalBuilder s(7.0, 15);
    s.noise(-66.0).beep(1.0, 0.3, 3300.0, -20.0).shots(2.5, 4, 0.6, 0.9);
    for (const double shot : {2.5, 3.1, 3.7}) s.steel(shot + 0.08, 2600.0, -12.0, 1.2);
    s.steel(4.3 + 0.08, 2600.0, -10.0, 3.0);
    all.push_back({"steel rings after shots", s.samples(), s.shot_times(), {1.0}, {1.0}});
  }
  {
    // Another bay's beep through a hall, 20 dB under the shooter's, and that bay's quiet string;
    // then the shooter's beep and string.
    SignalBuilder s(11.0, 16);
    s.noise(-66.0).far_beep(2.0, 0.5, 2600.0, -34.0, 1.5).shots(3.5, 3, 0.4, 0.03);
    const std::vector<double> neighbour = s.shot_times();
    s.beep(7.0, 0.4, 3200.0, -14.0).shots(8.6, 4, 0.35, 0.9);
    std::vector<double> shooter;
    for (const double shot : s.shot_times()) {
      if (shot > 5.0) shooter.push_back(shot);
    }
    all.push_back({"far beep of another bay", s.samples(), shooter, {2.0, 7.0}, {7.0}});
  }
  {
    // A voice gliding from 140 to 220 Hz, and a high steady one (280 Hz) whose narrow third formant
    // singles out its 8th harmonic (2240 Hz), before the beep.
    const std::vector<SignalBuilder::Formant> gliding{{700.0, 120.0, 1.0}, {1200.0, 150.0, 0.5}, {2500.0, 200.0, 0.3}};
    SignalBuilder s(7.0, 17);
    s.noise(-66.0).voice(0.5, 0.8, 140.0, 220.0, gliding, -6.0).voice(1.6, 0.4, 280.0, 280.0, high_vowel(), -6.0);
    s.beep(3.0, 0.2, 1900.0, -26.0).shots(4.4, 4, 0.3, 0.9);
    all.push_back({"voiced sounds before the beep", s.samples(), s.shot_times(), {3.0}, {3.0}});
  }
  {
    // A fan's steady 2.5 kHz whine for 4 s is no beep; the beep after it is.
    SignalBuilder s(9.0, 20);
    s.noise(-66.0).beep(0.5, 4.0, 2500.0, -30.0).beep(6.0, 0.3, 2500.0, -20.0).shots(7.5, 3, 0.3, 0.9);
    all.push_back({"a steady whine", s.samples(), s.shot_times(), {6.0}, {6.0}});
  }
  return all;
}

// An exact copy of the soundtrack at gain_db, as a quieter recording of it gives (16-bit PCM),
// read at its own level.
SampleArray as_analysed(const SampleArray& samples, double gain_db) {
  SampleArray copy(samples);
  const double factor = std::pow(10.0, gain_db / 20.0);
  for (std::int16_t& v : copy) v = static_cast<std::int16_t>(std::nearbyint(v * factor));
  make_level_free(copy);
  return copy;
}

std::vector<double> onsets_of(SampleView samples, const std::vector<StartBeep>& beeps) {
  std::vector<double> onsets;
  for (const StartBeep& beep : beeps) onsets.push_back(to_seconds(beep_onset(samples, beep.range.first, beep.frequency_hz)));
  return onsets;
}

// The found onsets at the expected ones: each within -1..+3 ms (the tones fade in over 5 ms),
// widened by `grid_ms` for times on a grid.
void expect_onsets(const std::vector<double>& found, const std::vector<double>& expected, const std::string& what,
                   double grid_ms = 0.0) {
  ASSERT_EQ(found.size(), expected.size()) << what;
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_GE((found[i] - expected[i]) * 1000.0, -1.0 - grid_ms) << what << " " << i;
    EXPECT_LE((found[i] - expected[i]) * 1000.0, 3.0 + grid_ms) << what << " " << i;
  }
}

TEST(StartBeepsTest, BeepsAreFoundOnTheirOwnAndStartTheStringsThatFollowThem) {
  for (const Scene& scene : scenes()) {
    SCOPED_TRACE(scene.name);
    const std::vector<Time> shots = vz_test::times_on_sample_grid(scene.shooter_shots);
    std::vector<Time> reference;
    for (const double gain_db : {0.0, -24.0}) {
      const SampleArray samples = as_analysed(scene.samples, gain_db);
      const std::vector<StartBeep> beeps = find_start_beeps(samples);
      expect_onsets(onsets_of(samples, beeps), scene.beeps, "beeps at " + std::to_string(gain_db) + " dB");
      std::vector<Time> starts;
      for (const StartBeep& beep : string_start_beeps(beeps, shots).starts) {
        starts.push_back(string_start_of_beep(samples, beep.range.first, beep.frequency_hz));
      }
      std::vector<double> seconds;
      for (const Time& start : starts) seconds.push_back(to_seconds(start));
      expect_onsets(seconds, scene.string_starts, "string starts at " + std::to_string(gain_db) + " dB", 0.5);
      // The same starts, exactly, whatever the recording's gain.
      if (gain_db == 0.0) reference = starts;
      EXPECT_EQ(starts, reference);
    }
  }
}

TEST(StartBeepsTest, AHighVoicesSteadyHarmonicIsToldApartByItsVoice) {
  // Alone, the singled-out harmonic clears its neighbours and keeps its pitch like a beep; what
  // gives it away is the periodic first formant region it is a whole multiple of.
  SignalBuilder s(2.0, 18);
  s.noise(-66.0).voice(0.5, 0.4, 280.0, 280.0, high_vowel(), -6.0);
  const SampleArray samples = as_analysed(s.samples(), 0.0);
  bool judged_voice = false;
  for (const ToneTrack& track : link_tone_tracks(find_tone_lines(samples, static_cast<long long>(samples.size())))) {
    const ToneJudgement judgement = judge_tone_track(samples, track);
    EXPECT_NE(judgement.verdict, ToneVerdict::beep);
    if (judgement.verdict == ToneVerdict::voice) {
      judged_voice = true;
      EXPECT_NEAR(judgement.beep.frequency_hz, 2240.0, 12.0);
    }
  }
  EXPECT_TRUE(judged_voice);
}

TEST(StartBeepsTest, ABeepsFrequencyLevelAndLength) {
  // A -20 dBFS sine (peak -17 dBFS) of 0.3 s in a recording whose loudest sound is a full-scale
  // shot: level within the window's scalloping (1.4 dB), length within two frames.
  SignalBuilder s(3.0, 19);
  s.noise(-70.0).beep(1.0, 0.3, 2917.0, -20.0).shot(2.0, 1.0);
  const SampleArray samples = as_analysed(s.samples(), 0.0);
  const std::vector<StartBeep> beeps = find_start_beeps(samples);
  ASSERT_EQ(beeps.size(), 1u);
  EXPECT_NEAR(beeps[0].frequency_hz, 2917.0, 3.0);
  EXPECT_NEAR(beeps[0].level_db, -17.0 - 0.7, 0.8);
  EXPECT_NEAR(to_seconds(beeps[0].range.second - beeps[0].range.first), 0.3, 0.02);
  // A search limit ending before the beep finds none.
  EXPECT_TRUE(find_start_beeps(samples, 0.9).empty());
  EXPECT_TRUE(find_start_beeps(SampleArray{}).empty());
}

}  // namespace
}  // namespace vezureda_dederoza::detection
