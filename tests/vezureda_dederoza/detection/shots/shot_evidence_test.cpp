/*
 * Checks how per-candidate shot records are built from audio, candidate times and model
 * probabilities, along three routes: enhanced, baseline and combined. Synthetic clips of lone
 * impulses on silence make levels and boosted scores predictable, and a fixture ONNX model turns
 * level into probability by a known formula. A candidate whose primary probability is NaN leaves
 * no record, so record positions and candidate positions can drift apart, and the assertions
 * choose their indices accordingly. The last test passes inputs of unequal length and compares the
 * exact error texts.
 */
#include "vezureda_dederoza/detection/shots/shot_evidence.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

const std::filesystem::path kModels = std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models";
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One impulse per candidate at 0.5 s, 1.0 s, ... with the given peak values.
struct Clip {
  SampleArray samples;
  std::vector<Time> candidates;
};
Clip impulses(const std::vector<int>& peaks) {
  // Two peaks give 96000 samples with impulses at 24000 and 48000, so 0.5 s of silence precedes
  // the first and about 1 s follows the last.
  Clip clip{SampleArray(24000 * (peaks.size() + 2), 0), {}};
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const long long at = 24000LL * (i + 1);
    clip.samples[at] = static_cast<std::int16_t>(peaks[i]);
    clip.candidates.push_back(time_from_samples(at));
  }
  return clip;
}

// Returning std::string copies the message before the caught exception is destroyed. An exception
// of another type passes through and fails the test, and the fallback text matches none of the
// expected messages.
std::string failure_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const AnalysisError& error) {
    return error.what();
  }
  return "(no failure)";
}

// With the level-sigmoid fixture the boosted probability is sigmoid(20 * min(1, level * g) - 8).
TEST(ShotEvidenceTest, EnhancedSuggestionsFollowTheBoostedScores) {
  const auto model = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  struct Case {
    int peak;
    double primary;
    bool suggested;
    const char* why;
  };
  // Rows two and three share one level and differ in the primary, 0.004 against 0.006, which
  // isolates the 0.005 floor: the 9 dB boost brings both to about 0.0056, far under 0.1.
  const Case cases[] = {
      {3604, 0.004, true, "level 0.11: 9 dB gives ~0.14, above the 0.1 threshold"},
      {1638, 0.004, false, "level 0.05: 9 dB gives ~0.006, below the threshold"},
      {1638, 0.006, true, "primary at least 0.005 suffices"},
      {1638, 0.5, false, "accepted, never suggested"},
      {1638, kNaN, false, "no primary probability"},
  };
  std::vector<int> peaks;
  std::vector<double> primary;
  for (const Case& c : cases) {
    peaks.push_back(c.peak);
    primary.push_back(c.primary);
  }
  const Clip clip = impulses(peaks);
  const EnhancedShotEvidence result =
      enhanced_shot_candidate_evidence(clip.samples, clip.candidates, primary, 0.1, *model);
  std::vector<Time> expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].suggested) expected.push_back(clip.candidates[i]);
  }
  EXPECT_EQ(result.suggestions, expected);
  ASSERT_EQ(result.evidence.size(), 4u);  // the NaN candidate has no record
  // One index serves records, candidates and cases alike because the NaN row comes last. Moving it
  // up would shift the later records by one place against the table.
  for (std::size_t i = 0; i < 4; ++i) {
    const ShotCandidateEvidence& record = result.evidence[i];
    SCOPED_TRACE(cases[i].why);
    EXPECT_EQ(record.timestamp, clip.candidates[i]);
    EXPECT_EQ(record.suggested, cases[i].suggested);
    // Acceptance rests on the primary alone: row one reaches about 0.14 when boosted, above the
    // threshold, yet it is suggested and not accepted.
    EXPECT_EQ(record.accepted, cases[i].primary >= 0.1);
    EXPECT_EQ(record.original_probability, cases[i].primary);
    EXPECT_DOUBLE_EQ(record.level, cases[i].peak / 32767.0);
    // Spectra at gain 0 whatever gain won.
    EXPECT_EQ(record.spectrum_f32le, shot_audio_spectrogram_bytes(clip.samples, clip.candidates[i]));
    // 32508 bytes are 8127 floats, or 129 × 63, and 52 bytes are the 13 floats of one
    // noise-feature row.
    EXPECT_EQ(record.context_spectrum_f32le->size(), 32508u);
    EXPECT_EQ(record.recording_noise_features_f32le->size(), 52u);
    // Tests presence, not value: this route is given no prominence input and must leave both
    // fields unset.
    EXPECT_FALSE(record.prominence_features_f32le || record.prominence_probability);
  }
  // Every boost raises the level-driven probability, so 9 dB wins where the primary is lower.
  EXPECT_EQ(result.evidence[0].enhanced_gain_db, 9.0);
  // 9 dB is an amplitude factor of 10^(9/20), about 2.818. Level 0.11 becomes 0.31, 20 × 0.31 − 8
  // is about −1.80, and the sigmoid of that is about 0.142.
  EXPECT_NEAR(result.evidence[0].enhanced_probability,
              1.0 / (1.0 + std::exp(-(20.0 * 3604.0 / 32767.0 * std::pow(10.0, 0.45) - 8.0))), 1e-5);
  EXPECT_EQ(result.evidence[3].enhanced_gain_db, 0.0);  // 0.5 beats every boost of level 0.05
  EXPECT_EQ(result.evidence[3].enhanced_probability, 0.5);

  // The final false drops the records but must leave the suggestions unchanged.
  const EnhancedShotEvidence quiet =
      enhanced_shot_candidate_evidence(clip.samples, clip.candidates, primary, 0.1, *model, false);
  EXPECT_EQ(quiet.suggestions, expected);
  EXPECT_TRUE(quiet.evidence.empty());
}

TEST(ShotEvidenceTest, EnhancedKeepsTheFirstGainOnEqualProbabilities) {
  // A full-scale candidate saturates its level at every gain: 3, 6 and 9 dB score alike.
  const auto model = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  // Level 1.0 is capped by min(1, level * g), so each boost scores sigmoid(12), about 0.999994.
  // The primary of 0.0 loses to them, and the expected 3.0 holds only if a later gain must be
  // strictly better to replace an earlier one.
  const Clip clip = impulses({32767});
  const auto result = enhanced_shot_candidate_evidence(clip.samples, clip.candidates, {0.0}, 0.1, *model);
  ASSERT_EQ(result.evidence.size(), 1u);
  EXPECT_EQ(result.evidence[0].enhanced_gain_db, 3.0);
}

TEST(ShotEvidenceTest, BaselineRecordsEveryFiniteCandidate) {
  const Clip clip = impulses({1000, 2000, 3000});
  const auto evidence = baseline_shot_candidate_evidence(clip.samples, clip.candidates, {0.3, kNaN, 0.05}, 0.1);
  // The NaN candidate in the middle is dropped, so record 1 belongs to candidate 2.
  ASSERT_EQ(evidence.size(), 2u);
  EXPECT_EQ(evidence[0].timestamp, clip.candidates[0]);
  EXPECT_TRUE(evidence[0].accepted);
  EXPECT_EQ(evidence[1].timestamp, clip.candidates[2]);
  EXPECT_FALSE(evidence[1].accepted);
  for (const auto& record : evidence) {
    EXPECT_EQ(record.enhanced_probability, record.original_probability);
    EXPECT_EQ(record.enhanced_gain_db, 0.0);
    EXPECT_FALSE(record.suggested);
    EXPECT_EQ(record.spectrum_f32le.size(), 15996u);
  }
  // The matrix has a row for each candidate, the skipped one included, so record 1 is compared
  // with row 2.
  const FloatMatrix noise = shot_recording_noise_features(clip.samples, clip.candidates);
  EXPECT_EQ(floats_from_f32le(*evidence[1].recording_noise_features_f32le),
            std::vector<float>(noise.row(2), noise.row(2) + 13));
}

TEST(ShotEvidenceTest, CombinedRecordsBothLanes) {
  const Clip clip = impulses({1000, 2000, 3000, 4000});
  const std::vector<double> primary = {0.2, 0.01, kNaN, 0.02};
  const std::vector<double> recovery = {0.1, 0.6, 0.9, 0.4};
  // Here acceptance is handed in as a set of times instead of following from a threshold on the
  // primary probability.
  const std::set<Time> accepted = {clip.candidates[0]};
  const auto plain = combined_shot_candidate_evidence(clip.samples, clip.candidates, primary, recovery, accepted, 0.5);
  // Candidate 2 has a recovery of 0.9, but its NaN primary is enough to remove it. Record 2
  // therefore describes candidate 3.
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_TRUE(plain[0].accepted);
  EXPECT_FALSE(plain[0].suggested);
  EXPECT_TRUE(plain[1].suggested);   // recovery 0.6 at least the review threshold
  EXPECT_FALSE(plain[2].suggested);  // recovery 0.4 below it
  EXPECT_EQ(plain[1].original_probability, 0.01);
  EXPECT_EQ(plain[1].enhanced_probability, 0.6);
  EXPECT_FALSE(plain[1].prominence_features_f32le || plain[1].prominence_probability ||
               plain[1].recording_noise_features_f32le);

  FloatMatrix prominence(4, 21), noise(4, 13);
  // Filling row 3 alone exposes a copy made by record position 2 instead of candidate position 3.
  for (int c = 0; c < 21; ++c) prominence.at(3, c) = static_cast<float>(c);
  noise.at(3, 12) = 42.0f;
  const std::vector<double> prominence_probability = {0.1, 0.2, 0.3, kNaN};
  const auto full = combined_shot_candidate_evidence(clip.samples, clip.candidates, primary, recovery, accepted,
                                                     0.5, prominence, prominence_probability, noise);
  ASSERT_EQ(full.size(), 3u);
  EXPECT_EQ(floats_from_f32le(*full[2].prominence_features_f32le),
            std::vector<float>(prominence.row(3), prominence.row(3) + 21));
  EXPECT_TRUE(std::isnan(*full[2].prominence_probability));  // kept even when not finite
  EXPECT_EQ(floats_from_f32le(*full[2].recording_noise_features_f32le)[12], 42.0f);
}

TEST(ShotEvidenceTest, MisalignedInputsFailWithTheirMessages) {
  const Clip clip = impulses({1000, 2000});
  const auto model = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  const std::vector<double> two = {0.1, 0.2}, one = {0.1};
  const auto& s = clip.samples;
  const auto& c = clip.candidates;
  // The fourth row has short features, prominence probabilities and noise at once, and the fifth
  // repairs just the features, so the expected messages also fix the order of the checks:
  // features, then probabilities, then noise.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { enhanced_shot_candidate_evidence(s, c, one, 0.1, *model); }, "shot candidates and probabilities must align"},
      {[&] { baseline_shot_candidate_evidence(s, c, one, 0.1); }, "shot candidates and probabilities must align"},
      {[&] { combined_shot_candidate_evidence(s, c, two, one, {}, 0.5); },
       "shot candidates and two-lane probabilities must align"},
      {[&] { combined_shot_candidate_evidence(s, c, two, two, {}, 0.5, FloatMatrix(1, 21), one, FloatMatrix(1, 13)); },
       "shot candidates and prominence features must align"},
      {[&] { combined_shot_candidate_evidence(s, c, two, two, {}, 0.5, FloatMatrix(2, 21), one, FloatMatrix(1, 13)); },
       "shot candidates and prominence probabilities must align"},
      {[&] { combined_shot_candidate_evidence(s, c, two, two, {}, 0.5, std::nullopt, std::nullopt, FloatMatrix(3, 13)); },
       "shot candidates and recording noise features must align"},
  };
  for (const auto& [run, message] : cases) EXPECT_EQ(failure_of(run), message);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
