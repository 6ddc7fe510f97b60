/*
 * Checks that scoring shot candidates with an ONNX network gives one value per candidate, in
 * candidate order, and that a run that goes wrong ends in an AnalysisError. The fixture networks
 * compute simple known functions of their inputs, so the expected values are worked out here from
 * shot_candidate_level and shot_audio_spectrogram. Recordings and candidate times come from
 * separate helpers that must agree on the impulse positions.
 */
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

const std::filesystem::path kModels = std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models";

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Impulses of rising height at 0.1 s, 0.2 s, ... so that every candidate has its own level.
SampleArray rising_impulses(int count) {
  SampleArray samples(48000 * (count + 1) / 10 + 48000, 0);
  for (int i = 0; i < count; ++i) {
    const std::size_t at = 4800 * (i + 1);
    // With 40 impulses the heights run 1000, 1750, ... 30250, and with 10 they end at 28000, so
    // they fit 16 bits. Beyond 30000 impulses the step would be 0 and the levels equal.
    samples[at] = static_cast<std::int16_t>(1000 + i * (30000 / count));
    samples[at + 1] = static_cast<std::int16_t>(-samples[at] / 2);
  }
  return samples;
}

std::vector<Time> impulse_times(int count) {
  std::vector<Time> times;
  for (int i = 0; i < count; ++i) times.push_back(time_from_samples(4800LL * (i + 1)));
  return times;
}

// At 6 dB a height of 16000 becomes about 31900, but 16750 and up saturate at level 1, so among
// the tallest impulses only the 0 dB pass can reveal swapped results.
TEST(ShotScoringTest, OneProbabilityPerCandidateInOrderFromOneBatch) {
  const int count = 40;
  const SampleArray samples = rising_impulses(count);
  const std::vector<Time> candidates = impulse_times(count);
  const auto model = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  for (double gain : {0.0, 6.0}) {
    const std::vector<double> probabilities = score_shot_candidates(samples, candidates, *model, gain);
    ASSERT_EQ(probabilities.size(), candidates.size());
    for (int i = 0; i < count; ++i) {
      const double level = shot_candidate_level(samples, candidates[i], gain);
      EXPECT_NEAR(probabilities[i], sigmoid(20.0 * level - 8.0), 1e-5) << i << " @ " << gain;
    }
  }
}

TEST(ShotScoringTest, SpectrumReachesTheModelRowByRow) {
  // The probe model returns spectrum[40][10] + 100 * level: a transposed or shifted layout would
  // hand it another value.
  SampleArray samples(96000);
  for (std::size_t n = 0; n < samples.size(); ++n) {
    // The phase grows with the cube of n, so the spectrum changes from frame to frame; a steady
    // tone would hide a shift in time.
    samples[n] = static_cast<std::int16_t>(6000 * std::sin(0.002 * n * n / 96000.0 * n));
  }
  const std::vector<Time> candidates = {Time(1, 4), Time(1, 2), Time(3, 4), Time(3, 2)};
  const auto model = OnnxModel::load(kModels / "spectrum-probe-shot.onnx");
  const std::vector<double> values = score_shot_candidates(samples, candidates, *model, 3.0);
  ASSERT_EQ(values.size(), candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const FloatMatrix spectrogram = shot_audio_spectrogram(samples, candidates[i], 3.0);
    const double level = shot_candidate_level(samples, candidates[i], 3.0);
    // Row by row, bin 40 of frame 10 is value 40 * 31 + 10 = 1250 of a candidate's 3999; column by
    // column it would be 10 * 129 + 40 = 1330.
    EXPECT_NEAR(values[i], spectrogram.at(40, 10) + 100.0 * level, 1e-4) << i;
  }
}

TEST(ShotScoringTest, NoCandidatesDoNotRunTheModel) {
  // This network fails whenever it is run, as the next test shows, so an empty result proves that
  // it was not.
  const auto broken = OnnxModel::load(kModels / "narrow-input-shot.onnx");
  EXPECT_TRUE(score_shot_candidates(SampleArray(4800), {}, *broken).empty());
}

TEST(ShotScoringTest, FailuresEndTheRunWithTheirMessages) {
  const SampleArray samples = rising_impulses(10);
  const std::vector<Time> candidates = impulse_times(10);
  const std::pair<const char*, const char*> cases[] = {
      {"wrong-count-shot.onnx", "The shot audio classifier returned an unexpected number of results."},
      {"narrow-input-shot.onnx",
       "OpenCV could not run the bundled shot audio classifier. Pass --disable-shot-classifier to use "
       "legacy peak detection."},
      {"linear-probe-prominence.onnx",  // other input names
       "OpenCV could not run the bundled shot audio classifier. Pass --disable-shot-classifier to use "
       "legacy peak detection."},
  };
  for (const auto& [file, message] : cases) {
    // Loading stays outside the try block: these files must load, and the expected error must come
    // from scoring.
    const auto model = OnnxModel::load(kModels / file);
    try {
      score_shot_candidates(samples, candidates, *model);
      ADD_FAILURE() << file << " did not fail";
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), message) << file;
    }
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
