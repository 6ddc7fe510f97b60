/*
 * Tests two ways of proposing rejected candidates for review. One compares three noise contrasts
 * and the best model probability with fixed limits; the other compares a candidate's spectrum and
 * level with those of confident shots in the same recording. Tables of cases supply the first with
 * a feature matrix and parallel probability lists, while synthetic click spectra wrapped in
 * evidence records supply the second. In both, accepted candidates are left out and NaN scores
 * must not decide the result.
 */
#include "vezureda_dederoza/detection/shots/shot_review_suggestions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// 4800 samples are 0.1 s at 48 kHz, so at(3) is 0.3 s.
Time at(int tenths) { return time_from_samples(4800LL * tenths); }

TEST(RecordingNoiseReviewTest, NeedsAllThreeContrastsAndAConfidentModel) {
  struct Case {
    float contrasts[3];  // columns 4, 8, 12
    double primary, recovery, prominence;
    bool accepted, suggested;
    const char* why;
  };
  // NaN is treated differently by lane: a NaN primary rejects the candidate even with 0.95 in the
  // other two, whereas NaN in recovery and prominence is skipped and a primary of 0.92 still
  // suffices.
  const Case cases[] = {
      {{30, 25, 21}, 0.1, 0.95, 0.0, false, true, "every contrast reaches 21 dB"},
      {{30, 25, 20.9f}, 0.1, 0.95, 0.0, false, false, "the 30 s contrast is short of 21 dB"},
      {{40, 40, 40}, 0.1, 0.5, 0.95, false, true, "prominence counts in the best probability"},
      {{40, 40, 40}, 0.1, 0.5, 0.6, false, false, "no model reaches 0.9"},
      {{40, 40, 40}, 0.1, 0.95, 0.0, true, false, "accepted"},
      {{40, 40, 40}, kNaN, 0.95, 0.95, false, false, "primary is not a number"},
      {{40, 40, 40}, 0.92, kNaN, kNaN, false, true, "NaN lanes are left out of the largest"},
  };
  const int n = static_cast<int>(std::size(cases));
  std::vector<Time> candidates;
  FloatMatrix features(n, 13);
  std::vector<double> primary, recovery, prominence;
  std::set<Time> accepted;
  std::vector<Time> expected;
  for (int i = 0; i < n; ++i) {
    candidates.push_back(at(i + 1));
    // The unused columns hold 99, well above the 21 dB limit. If the code read one of them in
    // place of column 12, the 20.9 row would be suggested and the test would fail.
    for (int c = 0; c < 13; ++c) features.at(i, c) = 99.0f;
    features.at(i, 4) = cases[i].contrasts[0];
    features.at(i, 8) = cases[i].contrasts[1];
    features.at(i, 12) = cases[i].contrasts[2];
    primary.push_back(cases[i].primary);
    recovery.push_back(cases[i].recovery);
    prominence.push_back(cases[i].prominence);
    if (cases[i].accepted) accepted.insert(candidates.back());
    if (cases[i].suggested) expected.push_back(candidates.back());
  }
  EXPECT_EQ(recording_noise_review_candidates(candidates, features, primary, recovery, prominence, accepted), expected);
  // Without prominence probabilities the third case loses its only confident lane.
  expected.erase(std::remove(expected.begin(), expected.end(), candidates[2]), expected.end());
  // Row three has 0.1 and 0.5 left, both under 0.9. Rows one and seven stay because recovery 0.95
  // and primary 0.92 carry them without prominence.
  EXPECT_EQ(recording_noise_review_candidates(candidates, features, primary, recovery, std::nullopt, accepted),
            expected);
}

TEST(RecordingNoiseReviewTest, MisalignedInputs) {
  const std::vector<Time> two = {at(1), at(2)};
  const std::vector<double> p2 = {0.5, 0.5}, p1 = {0.5};
  // The explicit std::string return type matters: a deduced const char* would point into the
  // exception after it has been destroyed.
  const auto failure = [](const std::function<void()>& run) -> std::string {
    try {
      run();
    } catch (const AnalysisError& error) {
      return error.what();
    }
    return "(no failure)";
  };
  EXPECT_EQ(failure([&] { recording_noise_review_candidates(two, FloatMatrix(1, 13), p2, p2, std::nullopt, {}); }),
            "recording-noise review inputs must align");
  EXPECT_EQ(failure([&] { recording_noise_review_candidates(two, FloatMatrix(2, 13), p2, p1, std::nullopt, {}); }),
            "recording-noise review inputs must align");
  EXPECT_EQ(failure([&] { recording_noise_review_candidates(two, FloatMatrix(2, 13), p2, p2, p1, {}); }),
            "recording-noise prominence inputs must align");
  // The row count matches the candidates here, so the width of 12 instead of 13 is the sole
  // mismatch and gets its own message.
  EXPECT_EQ(failure([&] { recording_noise_review_candidates(two, FloatMatrix(2, 12), p2, p2, std::nullopt, {}); }),
            "recording-noise review features have an invalid shape");
}

// A short spectrogram shaped like an impulse: a click in frame 8 whose spectrum falls with
// frequency, then a decay. `tilt` bends the spectral slope, `shift` moves the click in time.
Bytes impulse_spectrum(double tilt, int shift = 0, double scale = 1.0) {
  // Values are stored row by row, 129 rows of 31 frames, so row r and frame c land at r * 31 + c.
  // The 3999 floats make 15996 bytes.
  std::vector<float> values(129 * 31, 0.0f);
  for (int r = 0; r < 129; ++r) {
    for (int c = 0; c < 31; ++c) {
      const int since = c - 8 - shift;
      // The level is a constant 0.05 before the click, 1 at the click, and then falls by a factor
      // of about 0.67 per frame.
      const double envelope = since < 0 ? 0.05 : std::exp(-0.4 * since);
      // A tilt of 2.0 falls from 1 to about 0.14 across the rows, while −3.0 rises to about 20.
      // The ripple of at most 0.1 stays under the lowest slope value at tilt 2.1, about 0.12, so
      // the values remain positive.
      const double spectral = std::exp(-tilt * r / 129.0) + 0.1 * std::sin(r * 0.7);
      values[r * 31 + c] = static_cast<float>(scale * envelope * spectral);
    }
  }
  return f32le_bytes(values);
}

// Both probabilities get the same score, so a test can raise a record's lane score through
// prominence_probability alone.
ShotCandidateEvidence record(int tenths, double original, bool accepted, const Bytes& spectrum, double level = 0.5) {
  ShotCandidateEvidence e;
  e.timestamp = at(tenths);
  e.original_probability = original;
  e.enhanced_probability = original;
  e.level = level;
  e.spectrum_f32le = spectrum;
  e.accepted = accepted;
  return e;
}

TEST(RecordingProfileReviewTest, SuggestsRejectedCandidatesThatResembleConfidentShots) {
  // The first two records are the confident seeds. Their scales differ, as does that of the third
  // record, so the resemblance must tolerate a change in overall spectrum strength; loudness is
  // tested separately through level, where 0.5 / 8 is about 18 dB down.
  std::vector<ShotCandidateEvidence> evidence = {
      record(1, 0.99, true, impulse_spectrum(2.0)),
      record(2, 0.98, true, impulse_spectrum(2.1, 0, 1.3)),
      record(3, 0.60, false, impulse_spectrum(2.05, 0, 0.8)),          // alike: suggested
      record(4, 0.40, false, impulse_spectrum(2.0)),                   // lane score below 0.5
      record(5, 0.70, false, impulse_spectrum(-3.0, 12)),              // another sound
      record(6, 0.70, false, impulse_spectrum(2.0), 0.5 / 8.0),        // 18 dB quieter than the seeds
      record(7, 0.20, false, impulse_spectrum(2.0)),
      record(8, 0.70, true, impulse_spectrum(2.0)),                    // accepted already
  };
  // Index 6 is the record at 0.7 s. Its 0.20 misses the 0.5 floor, and 0.55 from prominence clears
  // it.
  evidence[6].prominence_probability = 0.55;  // the prominence lane lifts its lane score
  EXPECT_EQ(recording_shot_profile_review_candidates(evidence), (std::vector<Time>{at(3), at(7)}));

  // A prominence probability that is not a number is left out of the lane score.
  evidence[6].prominence_probability = kNaN;
  EXPECT_EQ(recording_shot_profile_review_candidates(evidence), (std::vector<Time>{at(3)}));

  // One confident seed is not enough.
  evidence[1].original_probability = evidence[1].enhanced_probability = 0.9;
  // At 0.9 the second record no longer counts as a seed although it is still accepted, and the
  // accepted 0.70 record does not replace it. The candidate at 0.3 s then loses its suggestion
  // with its own data unchanged.
  EXPECT_TRUE(recording_shot_profile_review_candidates(evidence).empty());
  EXPECT_TRUE(recording_shot_profile_review_candidates({evidence[0]}).empty());
}

}  // namespace
}  // namespace vezureda_dederoza::detection
