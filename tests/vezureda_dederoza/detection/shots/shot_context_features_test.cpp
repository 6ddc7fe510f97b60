/*
 * Checks the loudness features that compare a candidate's level with percentiles of block peaks
 * and block RMS around it, and the prominence model that consumes them. Small helpers recompute
 * the expected columns independently from signals whose block values are known by construction.
 * Separate tests cover silence, the block ranges of each radius, the excluded centre, levels
 * supplied by the caller, and scoring. The last test goes through the failures and their exact
 * messages.
 */
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "vezureda_dederoza/detection/models/input_alignment.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

const std::filesystem::path kModels = std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models";

// Linear interpolation between closest ranks, written out plainly for the expectations.
double percentile_of(std::vector<double> values, double p) {
  // An empty side counts as reference 0, which db() turns into -100 dB.
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // For five values and p = 75 the position is 3.0, exactly the fourth value; for four values it
  // is 2.25, a quarter of the way from the third to the fourth.
  const double position = p / 100.0 * (values.size() - 1);
  const std::size_t low = static_cast<std::size_t>(position);
  // Keeps the upper index inside the vector when the position falls on the last value, as with p =
  // 100 or a single value.
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (position - low);
}

// The input floor of 1e-5 equals -100 dB and keeps the logarithm away from zero, so silence gets a
// finite level.
double db(double v) { return std::max(-100.0, 20.0 * std::log10(std::max(v, 1e-5))); }
// A contrast is the candidate's level minus the reference level, limited to -60..100 dB. The upper
// limit is what a full-scale peak reaches over silence.
float column(double level_db, double reference) {
  return static_cast<float>(std::clamp(level_db - db(reference), -60.0, 100.0));
}

// Local columns are the level plus five values for each of four windows (1 + 4 * 5 = 21); noise
// columns are the level plus four for each of three (1 + 3 * 4 = 13). Index 14 is therefore the
// fourth value of the third window. The tests below rely on this order.
TEST(ShotContextFeaturesTest, NamesFollowTheRadii) {
  const auto& local = SHOT_LOCAL_PROMINENCE_FEATURE_NAMES();
  ASSERT_EQ(local.size(), 21u);
  EXPECT_EQ(local[0], "candidate_peak_dbfs");
  EXPECT_EQ(local[1], "peak_minus_median_peak_250ms");
  EXPECT_EQ(local[14], "peak_minus_p75_pre_1000ms");
  EXPECT_EQ(local[20], "peak_minus_p75_post_2000ms");
  const auto& noise = SHOT_RECORDING_NOISE_FEATURE_NAMES();
  ASSERT_EQ(noise.size(), 13u);
  EXPECT_EQ(noise[1], "peak_minus_median_peak_5s");
  EXPECT_EQ(noise[8], "peak_minus_p75_rms_10s");
  EXPECT_EQ(noise[12], "peak_minus_p75_rms_30s");
}

TEST(ShotContextFeaturesTest, CandidateInSilenceAndAtTimeZero) {
  SampleArray samples(48000 * 40, 0);
  samples[48000 * 20] = 16384;  // level 0.5, about -6.02 dB
  samples[0] = 16384;
  // The two peaks are 20 s apart, beyond the widest reach of 15 s to either side, so neither
  // enters the other's references. The candidate at zero has no blocks before it at all.
  const std::vector<Time> candidates = {Time(20), Time(0)};
  const double level_db = db(16384.0 / 32767.0);
  const FloatMatrix local = shot_local_prominence_features(samples, candidates);
  const FloatMatrix noise = shot_recording_noise_features(samples, candidates);
  ASSERT_EQ(local.rows, 2);
  ASSERT_EQ(noise.cols, 13);
  for (const FloatMatrix* m : {&local, &noise}) {
    EXPECT_FLOAT_EQ(m->at(0, 0), static_cast<float>(level_db));
    // Every reference is 0, so every contrast is level + 100 (93.98).
    for (int c = 1; c < m->cols; ++c) {
      EXPECT_FLOAT_EQ(m->at(0, c), static_cast<float>(level_db + 100.0)) << c;
      EXPECT_FLOAT_EQ(m->at(1, c), static_cast<float>(level_db + 100.0)) << c;
    }
  }
  // With no candidates the matrix still has its full width, so callers can rely on the column
  // count. The second call also shows that a surplus level is not refused when the candidate list
  // is empty.
  EXPECT_EQ(shot_local_prominence_features(samples, {}).cols, 21);
  EXPECT_EQ(shot_recording_noise_features(samples, {}, std::vector<double>{1.0}).cols, 13);
}

// A ramp of block peaks on the left of the candidate (block at distance d holds d / 1000) and
// steady noise on the right; the expectation lists exactly the blocks each radius should see.
TEST(ShotContextFeaturesTest, LocalRadiiExcludeTheCentreAndReadTheRightBlocks) {
  // A block is 384 samples, 8 ms at 48 kHz.
  constexpr int block = 384;
  constexpr long long centre_block = 200;
  SampleArray samples(block * 400, 0);
  const long long centre = centre_block * block;
  samples[centre] = 30000;
  std::vector<double> left_peak(200), right_peak(200);
  for (int d = 1; d < 200; ++d) {
    // Scaling by 32.767 makes the normalized peak about d / 1000, so a block's value tells its
    // distance. Rounding shifts it slightly, which is why the expectation is taken from the stored
    // integer.
    const auto left = static_cast<std::int16_t>(std::lround(32.767 * d));
    samples[centre - d * block + 7] = left;  // block centre - d
    left_peak[d] = left / 32767.0;
    samples[centre + d * block + 11] = 900;  // block centre + d, peak only
    right_peak[d] = 900 / 32767.0;
  }
  const Time t = time_from_samples(centre);
  const FloatMatrix f = shot_local_prominence_features(samples, {t});
  const double level_db = db(30000.0 / 32767.0);
  // The names give the full width of a window and the radius is half of it: 250 ms reaches 125 ms,
  // or 15.6 blocks, to each side, which rounds to 16. The 2000 ms window reaches 125 blocks.
  const int radii[] = {16, 31, 62, 125};  // 0.5 s gives 62 blocks (62.5 rounds to even)
  for (int w = 0; w < 4; ++w) {
    std::vector<double> left, right, peaks, rms;
    // Distances 0 to 5 are left out, so the candidate's own block and five on each side (40 ms)
    // never count. At radius 16 the left side has 11 blocks, and its 75th percentile lies between
    // d = 13 and 14, about 0.0135. That gives a contrast of roughly 36.6 dB.
    for (int d = 6; d <= radii[w]; ++d) {
      left.push_back(left_peak[d]);
      right.push_back(right_peak[d]);
      // Each block holds a single nonzero sample, so its RMS is that sample divided by the square
      // root of the block length.
      rms.push_back(left_peak[d] / std::sqrt(double(block)));
      rms.push_back(right_peak[d] / std::sqrt(double(block)));
    }
    peaks = left;
    peaks.insert(peaks.end(), right.begin(), right.end());
    SCOPED_TRACE(radii[w]);
    // The first three columns of a window pool both sides; the last two take the left and the
    // right side separately, so swapped sides would show up there.
    EXPECT_FLOAT_EQ(f.at(0, 1 + 5 * w), column(level_db, percentile_of(peaks, 50)));
    EXPECT_FLOAT_EQ(f.at(0, 2 + 5 * w), column(level_db, percentile_of(peaks, 75)));
    EXPECT_NEAR(f.at(0, 3 + 5 * w), column(level_db, percentile_of(rms, 50)), 1e-4);
    EXPECT_FLOAT_EQ(f.at(0, 4 + 5 * w), column(level_db, percentile_of(left, 75)));
    EXPECT_FLOAT_EQ(f.at(0, 5 + 5 * w), column(level_db, percentile_of(right, 75)));
  }
}

TEST(ShotContextFeaturesTest, RecordingNoiseRadiiReadTheRightBlocks) {
  // Noise blocks are 960 samples, 20 ms at 48 kHz. With 1600 blocks and the candidate at block
  // 800, even the widest radius of 750 fits on both sides.
  constexpr int block = 960;
  constexpr long long centre_block = 800;
  SampleArray samples(block * 1600, 0);
  const long long centre = centre_block * block;
  samples[centre] = 20000;
  std::vector<double> peak(800);
  for (int d = 1; d < 800; ++d) {
    const auto value = static_cast<std::int16_t>(20 * d);
    samples[centre + d * block + 3] = value;  // right side only
    peak[d] = value / 32767.0;
  }
  const FloatMatrix f = shot_recording_noise_features(samples, {time_from_samples(centre)});
  const double level_db = db(20000.0 / 32767.0);
  // Half of the 5, 10 and 30 s windows, in blocks of 20 ms.
  const int radii[] = {125, 250, 750};
  for (int w = 0; w < 3; ++w) {
    std::vector<double> peaks, rms;
    for (int d = 7; d <= radii[w]; ++d) {  // blocks c-6..c+6 never count
      peaks.push_back(peak[d]);
      rms.push_back(peak[d] / std::sqrt(double(block)));
      // The silent left side adds one zero for each right-hand block. The median then falls
      // halfway between the last zero and the nearest counted block (d = 7, value 140) at every
      // radius, so only the 75th percentiles tell the radii apart.
      peaks.push_back(0.0);
      rms.push_back(0.0);
    }
    SCOPED_TRACE(radii[w]);
    EXPECT_FLOAT_EQ(f.at(0, 1 + 4 * w), column(level_db, percentile_of(peaks, 50)));
    EXPECT_FLOAT_EQ(f.at(0, 2 + 4 * w), column(level_db, percentile_of(peaks, 75)));
    EXPECT_NEAR(f.at(0, 3 + 4 * w), column(level_db, percentile_of(rms, 50)), 1e-4);
    EXPECT_NEAR(f.at(0, 4 + 4 * w), column(level_db, percentile_of(rms, 75)), 1e-4);
  }
}

TEST(ShotContextFeaturesTest, ANeighbourTenMillisecondsAwayIsExcluded) {
  SampleArray quiet(48000 * 3, 0);
  for (std::size_t n = 0; n < quiet.size(); n += 97) quiet[n] = 300;
  SampleArray doubled = quiet;
  quiet[48000] = doubled[48000] = 25000;
  // 480 samples are 1.25 blocks, well within the five excluded on each side. The louder neighbour
  // must not change the candidate's own level either, since the whole row is compared.
  doubled[48000 + 480] = 32000;  // 10 ms later, inside the excluded blocks
  const FloatMatrix alone = shot_local_prominence_features(quiet, {Time(1)});
  const FloatMatrix beside = shot_local_prominence_features(doubled, {Time(1)});
  EXPECT_EQ(alone.values, beside.values);
}

TEST(ShotContextFeaturesTest, GivenLevelsAreUsedAsTheyAre) {
  SampleArray samples(48000 * 12, 0);
  for (std::size_t n = 0; n < samples.size(); n += 53) samples[n] = static_cast<std::int16_t>(n % 4000);
  const std::vector<Time> candidates = {Time(1), Time(5), Time(23, 2)};
  std::vector<double> levels;
  for (const Time& t : candidates) levels.push_back(shot_candidate_level(samples, t));
  // Passing the measured levels must give exactly what the function computes when none are passed.
  EXPECT_EQ(shot_recording_noise_features(samples, candidates, levels).values,
            shot_recording_noise_features(samples, candidates).values);
  // Levels of 0.5 that do not match the signal show that the argument is used and not measured
  // again: column 0 becomes about -6.02 dB.
  const FloatMatrix halved = shot_recording_noise_features(samples, candidates, std::vector<double>{0.5, 0.5, 0.5});
  EXPECT_FLOAT_EQ(halved.at(2, 0), static_cast<float>(db(0.5)));
  try {
    shot_recording_noise_features(samples, candidates, std::vector<double>{0.5});
    ADD_FAILURE();
  } catch (const InputAlignmentError& error) {
    EXPECT_STREQ(error.what(), "shot candidates and recording-noise levels must align");
  }
}

TEST(ShotContextFeaturesTest, ProminenceScoringFeedsFeaturesAndScores) {
  SampleArray samples(48000 * 3, 0);
  for (std::size_t n = 0; n < samples.size(); n += 31) samples[n] = static_cast<std::int16_t>((n * 13) % 5000);
  samples[48000] = 24000;
  samples[96000] = 12000;
  const std::vector<Time> candidates = {Time(1), Time(2)};
  // These levels deliberately differ from the signal, whose peak at 1 s is about 0.73. The
  // expected features are measured without them, so the supplied levels may reach the model only
  // as its separate level input.
  const std::vector<double> levels = {0.7, 0.3}, primary = {0.2, 0.05}, recovery = {0.9, 0.4};
  const auto probe = OnnxModel::load(kModels / "linear-probe-prominence.onnx");
  const std::vector<double> result =
      score_prominence_shot_candidates(samples, candidates, levels, primary, recovery, *probe);
  const FloatMatrix features = shot_local_prominence_features(samples, candidates);
  ASSERT_EQ(result.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // The probe is a linear sum with a different weight for each input, so swapped inputs or
    // feature columns change the result.
    double expected = primary[i] + 10.0 * recovery[i] + 100.0 * levels[i];
    for (int j = 0; j < 21; ++j) expected += 0.01 * (j + 1) * features.at(i, j);
    EXPECT_NEAR(result[i], expected, 1e-3) << i;
  }
  // Given features are used instead of computed ones.
  FloatMatrix zeros(2, 21);
  const auto with_zeros = score_prominence_shot_candidates(samples, candidates, levels, primary, recovery, *probe, zeros);
  // With all features zero only the three scores remain: 0.05 + 10 * 0.4 + 100 * 0.3 = 34.05.
  EXPECT_NEAR(with_zeros[1], 0.05 + 4.0 + 30.0, 1e-4);
  EXPECT_TRUE(score_prominence_shot_candidates(samples, {}, {}, {}, {}, *probe).empty());
}

TEST(ShotContextFeaturesTest, ProminenceScoringFailures) {
  SampleArray samples(48000, 100);
  const std::vector<Time> two = {Time(1, 4), Time(1, 2)};
  const std::vector<double> pair = {0.5, 0.5}, one = {0.5};
  const auto probe = OnnxModel::load(kModels / "linear-probe-prominence.onnx");
  const auto wrong = OnnxModel::load(kModels / "wrong-count-prominence.onnx");
  const auto shot = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  struct Case {
    // The lambdas capture the vectors and models by reference and run in the loop below, while
    // those locals are still alive.
    std::function<void()> run;
    const char* message;
  };
  // The first four cases fail on sizes: a short level list, a short recovery list, then features
  // with a missing column and with an extra row. The last two have matching inputs and fail
  // because of the model.
  const Case cases[] = {
      {[&] { score_prominence_shot_candidates(samples, two, one, pair, pair, *probe); },
       "Shot prominence classifier inputs must align"},
      {[&] { score_prominence_shot_candidates(samples, two, pair, pair, one, *probe); },
       "Shot prominence classifier inputs must align"},
      {[&] { score_prominence_shot_candidates(samples, two, pair, pair, pair, *probe, FloatMatrix(2, 20)); },
       "Shot prominence features must align with candidates"},
      {[&] { score_prominence_shot_candidates(samples, two, pair, pair, pair, *probe, FloatMatrix(3, 21)); },
       "Shot prominence features must align with candidates"},
      {[&] { score_prominence_shot_candidates(samples, two, pair, pair, pair, *wrong); },
       "The local-loudness shot classifier returned an invalid result"},
      {[&] { score_prominence_shot_candidates(samples, two, pair, pair, pair, *shot); },
       "OpenCV could not run the bundled local-loudness shot classifier."},
  };
  for (const Case& c : cases) {
    try {
      c.run();
      // Reached only if the call did not throw; the message then tells which case it was.
      ADD_FAILURE() << c.message;
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection
