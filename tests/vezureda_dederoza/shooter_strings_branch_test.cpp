// The shooter's strings through the classifier branch with the bundled models, on soundtracks made
// here: a gun the models were never trained on (a sound of another spectrum and decay than any
// shot they heard) after a timer's beep, at the recording's level and far under its loudest sound,
// with its echoes and a steel plate's ring, and a neighbouring bay's quieter, duller string.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "vezureda_dederoza/analysis_classifier.hpp"
#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/models/model_loading.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"
#include "vezureda_dederoza/resources.hpp"

namespace vezureda_dederoza {
namespace {

constexpr double kRate = 48000.0;

double from_db(double db) { return std::pow(10.0, db / 20.0); }

// A soundtrack in floating point (full scale 1.0), clipped into 16 bits as a converter does.
class Soundtrack {
 public:
  Soundtrack(double seconds, double noise_dbfs) : audio_(static_cast<std::size_t>(seconds * kRate)) {
    std::mt19937 random(3);
    std::normal_distribution<double> normal(0.0, from_db(noise_dbfs));
    for (double& value : audio_) value = normal(random);
  }
  // A timer's beep: a steady 3.1 kHz tone.
  void beep(double at, double seconds, double level_db) {
    for (long long i = 0; i < static_cast<long long>(seconds * kRate); ++i) {
      add(at, i, from_db(level_db) * std::sin(2.0 * M_PI * 3100.0 * i / kRate));
    }
  }
  // The unheard gun: damped resonances at 420, 1150 and 2600 Hz and a noise burst, all decaying
  // within about 10 ms, low-passed at `cutoff_hz` (the air's toll on a far shot). Peak `level_db`.
  void shot(double at, double level_db, unsigned seed, double cutoff_hz = 9000.0) {
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * M_PI);
    const double phases[3] = {phase(random), phase(random), phase(random)};
    std::vector<double> sound(static_cast<std::size_t>(0.08 * kRate));
    const double smoothing = std::exp(-2.0 * M_PI * cutoff_hz / kRate);
    double low = 0.0, peak = 0.0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      double value = 0.6 * normal(random) * std::exp(-t / 0.004);
      const double hz[3] = {420.0, 1150.0, 2600.0};
      for (int k = 0; k < 3; ++k) value += std::sin(2.0 * M_PI * hz[k] * t + phases[k]) * std::exp(-t / 0.009);
      low = smoothing * low + (1.0 - smoothing) * value;
      sound[i] = low;
      peak = std::max(peak, std::abs(low));
    }
    for (std::size_t i = 0; i < sound.size(); ++i) add(at, static_cast<long long>(i), from_db(level_db) * sound[i] / peak);
  }
  // A steel plate: a 1.7 kHz line ringing down over about a quarter of a second.
  void ring(double at, double level_db) {
    for (long long i = 0; i < static_cast<long long>(0.4 * kRate); ++i) {
      const double t = static_cast<double>(i) / kRate;
      add(at, i, from_db(level_db) * std::sin(2.0 * M_PI * 1730.0 * t) * std::exp(-t / 0.05));
    }
  }
  // The level-free samples every detector reads.
  detection::SampleArray samples() const {
    detection::SampleArray out(audio_.size());
    for (std::size_t i = 0; i < audio_.size(); ++i) {
      out[i] = static_cast<std::int16_t>(std::lround(std::clamp(audio_[i], -1.0, 1.0) * 32767.0));
    }
    detection::make_level_free(out);
    return out;
  }

 private:
  void add(double at, long long i, double value) {
    const auto index = static_cast<std::size_t>(std::llround(at * kRate) + i);
    if (index < audio_.size()) audio_[index] += value;
  }
  std::vector<double> audio_;
};

const ClassifierModels& bundled_models() {
  static const ClassifierModels models = [] {
    ClassifierModels m;
    m.shot = detection::load_shot_audio_model();
    m.recovery = detection::load_shot_audio_model_path(resources::SHOT_AUDIO_RECOVERY_MODEL_PATH());
    m.prominence = detection::load_shot_audio_model_path(resources::SHOT_AUDIO_PROMINENCE_MODEL_PATH());
    return m;
  }();
  return models;
}

std::vector<double> shots_found(const detection::SampleArray& samples) {
  AnalysisSettings settings;
  settings.adaptive_shot_candidates = true;
  settings.enhanced_sensitivity = true;
  settings.collect_correction_evidence = true;
  const ClassifierBranchResult result = run_classifier_branch(ClassifierBranchInput{
      .samples = samples,
      .settings = settings,
      .models = bundled_models(),
      .beeps = detection::find_start_beeps(samples),
      .name = "run",
      .on_status = {},
  });
  std::vector<double> seconds;
  for (const Time& shot : result.final_shots) seconds.push_back(shot.get_d());
  return seconds;
}

// The string's shots: the first 1.6 s after the beep's end, then splits of a practical string with
// a reload.
const std::vector<double> kSplits = {0.0, 0.27, 0.31, 0.24, 2.6, 0.29, 0.33, 0.26};

std::vector<double> string_at(double first) {
  std::vector<double> times;
  double at = first;
  for (double split : kSplits) times.push_back(at += split);
  return times;
}

bool found_near(const std::vector<double>& found, double at) {
  return std::any_of(found.begin(), found.end(), [&](double t) { return std::abs(t - at) <= 0.015; });
}

TEST(ShooterStringsBranchTest, TheShootersStringOfAnUnheardGunIsFoundWholeAndNothingElse) {
  struct Case {
    const char* name;
    double string_db;      // the string's peak level
    double loudest_db;     // another sound 6 s before the beep (none below -90)
    bool echoes_and_steel; // each shot's echo 40 ms later (-5 dB) and a plate's ring 150 ms later (-4 dB)
    bool neighbour;        // a neighbour's quieter, duller string after the shooter's, no beep of its own
  };
  const Case cases[] = {
      {"at the recording's level", -3.0, -100.0, false, false},
      {"20 dB under the loudest sound", -22.0, -2.0, false, false},
      {"with echoes and a steel plate", -3.0, -100.0, true, false},
      {"beside a neighbour's string", -3.0, -100.0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Soundtrack track(26.0, -58.0);
    if (c.loudest_db > -90.0) track.shot(2.0, c.loudest_db, 99, 20000.0);
    track.beep(8.0, 0.4, c.string_db - 12.0);
    const std::vector<double> own = string_at(8.4 + 1.6);
    unsigned seed = 1;
    for (double t : own) {
      track.shot(t, c.string_db, seed++);
      if (c.echoes_and_steel) {
        track.shot(t + 0.04, c.string_db - 5.0, seed++, 4000.0);
        track.ring(t + 0.15, c.string_db - 4.0);
      }
    }
    const std::vector<double> neighbour = string_at(19.0);
    if (c.neighbour) {
      for (double t : neighbour) track.shot(t, c.string_db - 14.0, seed++, 2500.0);
    }
    const std::vector<double> found = shots_found(track.samples());
    for (double t : own) EXPECT_TRUE(found_near(found, t)) << "own shot at " << t;
    for (double t : found) EXPECT_TRUE(found_near(own, t)) << "not an own shot: " << t;
  }
}

}  // namespace
}  // namespace vezureda_dederoza
