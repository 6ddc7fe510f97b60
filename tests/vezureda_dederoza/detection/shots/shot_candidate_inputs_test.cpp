/*
 * Checks that ShotCandidateInputs, which holds the measurements of a list of candidate peaks as a
 * table, yields exactly what the free functions yield when they measure the samples themselves.
 * The rows are compared first, then model scores computed from them, then the combined evidence
 * records. Floating-point values are compared with EXPECT_EQ, so both routes must agree to the
 * last bit and not merely come close. Building evidence from the table gives up its spectrogram
 * blocks, which are measured again on request.
 */
#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_evidence.hpp"
#include "vezureda_dederoza/detection/shots/shot_onset.hpp"
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

const std::filesystem::path kModels = std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models";

// Three seconds of low noise with decaying bursts; candidates at the very first sample, at three
// bursts (one clipped) and at the very last sample, so that every window runs off one end or the
// other somewhere.
struct Recording {
  SampleArray samples;
  std::vector<Time> peaks;
};

Recording bursts_in_noise() {
  Recording recording{SampleArray(3 * 48000), {}};
  // A fixed seed gives every call the same recording, so a failure can be repeated.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 300.0);
  for (auto& sample : recording.samples) sample = static_cast<std::int16_t>(noise(random));
  const std::pair<long long, double> bursts[] = {
      {30000, 9000.0}, {70000, 40000.0}, {110000, 20000.0}};
  for (const auto& [at, height] : bursts) {
    for (int n = 0; n < 2400; ++n) {
      // noise / 300 has unit deviation, so height sets the burst's scale. It falls to 37 % after
      // 300 samples and to 0.03 % after 2400: 40000 ends near 13.
      const double value = height * std::exp(-n / 300.0) * noise(random) / 300.0;
      // The clamp must come before the cast, since converting a double outside the target's range
      // is undefined; it also flattens the tops of the 40000 burst. The burst replaces the noise
      // under it.
      recording.samples[at + n] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
    }
  }
  const long long last = static_cast<long long>(recording.samples.size()) - 1;
  // In ascending order. The three burst candidates lie 10, 5 and 20 samples after their burst's
  // start, not necessarily on its loudest sample.
  recording.peaks = {Time(0), time_from_samples(30010), time_from_samples(70005),
                     time_from_samples(110020), time_from_samples(last)};
  return recording;
}

TEST(ShotCandidateInputsTest, RowsEqualEachCandidatesOwnMeasurements) {
  const Recording recording = bursts_in_noise();
  const SampleView samples(recording.samples);
  const ShotCandidateInputs inputs(samples, recording.peaks);
  ASSERT_EQ(inputs.size(), recording.peaks.size());
  EXPECT_EQ(inputs.peaks(), recording.peaks);
  EXPECT_EQ(inputs.onsets(), shot_candidate_onsets(samples, recording.peaks));
  ASSERT_EQ(inputs.spectra_block_count(), 1u);
  const std::span<const float> block = inputs.spectra_block(0);
  EXPECT_EQ(std::vector<float>(block.begin(), block.end()),
            shot_audio_spectrogram_batch(samples, recording.peaks, 0.0));
  // Each row is compared with a measurement of that candidate alone, so a shifted row or a window
  // cut differently at either end of the recording shows up with its index.
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Time& peak = recording.peaks[i];
    EXPECT_EQ(inputs.levels()[i], shot_candidate_level(samples, peak, 0.0)) << i;
    const std::span<const float> spectrum = inputs.spectrum(i);
    EXPECT_EQ(std::vector<float>(spectrum.begin(), spectrum.end()),
              shot_audio_spectrogram(samples, peak, 0.0).values)
        << i;
    EXPECT_EQ(inputs.context_spectrum(i), shot_audio_context_spectrogram(samples, peak, 0.0)) << i;
    EXPECT_EQ(inputs.peak_high_bands_db()[i], shot_peak_high_band_db(shot_audio_spectrogram(samples, peak, 0.0).values))
        << i;
  }
  // Measured with the table's levels, the features equal those that measure their own.
  EXPECT_EQ(inputs.prominence_features(), shot_local_prominence_features(samples, recording.peaks));
  EXPECT_EQ(inputs.recording_noise_features(),
            shot_recording_noise_features(samples, recording.peaks));
  // Index 2 is the peak at 70005, five samples into the 40000 burst, where clamped samples bring
  // the level to full scale.
  EXPECT_EQ(inputs.levels()[2], 1.0) << "the clipped burst is at full scale";
}

TEST(ShotCandidateInputsTest, ModelsScoredFromTheTableSeeTheSameInputs) {
  const Recording recording = bursts_in_noise();
  const SampleView samples(recording.samples);
  const ShotCandidateInputs inputs(samples, recording.peaks);
  // The probe returns spectrum[40][10] + 100 * level: another layout would hand it other values.
  const auto shot = OnnxModel::load(kModels / "spectrum-probe-shot.onnx");
  const std::vector<double> primary = score_shot_candidates(inputs, *shot);
  EXPECT_EQ(primary, score_shot_candidates(samples, recording.peaks, *shot, 0.0));

  // The probe weighs every prominence feature and the level differently.
  const auto prominence = OnnxModel::load(kModels / "linear-probe-prominence.onnx");
  const std::vector<double> recovery(inputs.size(), 0.25);
  EXPECT_EQ(score_prominence_shot_candidates(inputs, primary, recovery, *prominence),
            score_prominence_shot_candidates(samples, recording.peaks, inputs.levels(), primary,
                                             recovery, *prominence));

  // Without candidates, scoring returns empty lists instead of failing; the primary and recovery
  // lists are empty too, to match.
  const ShotCandidateInputs none(samples, {});
  EXPECT_TRUE(score_shot_candidates(none, *shot).empty());
  EXPECT_TRUE(score_prominence_shot_candidates(none, {}, {}, *prominence).empty());
}

TEST(ShotCandidateInputsTest, CombinedEvidenceFromTheTableCarriesEachCandidatesOwnRows) {
  const Recording recording = bursts_in_noise();
  const SampleView samples(recording.samples);
  const std::vector<Time>& peaks = recording.peaks;
  ShotCandidateInputs inputs(samples, peaks);
  // One score per peak, in peak order. The values within a list differ, so a score landing in the
  // wrong record shows.
  const std::vector<double> primary = {0.01, 0.6, 0.9, 0.2, 0.05};
  const std::vector<double> recovery = {0.02, 0.99, 0.3, 0.95, 0.1};
  const std::vector<double> prominence = {0.1, 0.2, 0.3, 0.4, 0.5};
  const std::set<Time> accepted = {peaks[1], peaks[2]};

  const std::vector<ShotCandidateEvidence> from_table =
      combined_shot_candidate_evidence(inputs, primary, recovery, accepted, 0.9, prominence);
  // Computed from the samples, not taken from the table, so that the longer overload below serves
  // as a separate reference.
  const FloatMatrix prominence_rows = shot_local_prominence_features(samples, peaks);
  const FloatMatrix noise_rows = shot_recording_noise_features(samples, peaks);
  EXPECT_EQ(from_table,
            combined_shot_candidate_evidence(samples, peaks, primary, recovery, accepted, 0.9,
                                             prominence_rows, prominence, noise_rows));
  ASSERT_EQ(from_table.size(), peaks.size());
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    const ShotCandidateEvidence& record = from_table[i];
    EXPECT_EQ(record.timestamp, peaks[i]);
    EXPECT_EQ(record.spectrum_f32le, shot_audio_spectrogram_bytes(samples, peaks[i], 0.0)) << i;
    EXPECT_EQ(record.context_spectrum_f32le,
              shot_audio_context_spectrogram_bytes(samples, peaks[i], 0.0))
        << i;
    // The first noise feature is the candidate's own level in decibels. It is stored as a 32-bit
    // float, so the expected double is narrowed before comparing.
    EXPECT_EQ(floats_from_f32le(*record.recording_noise_features_f32le)[0],
              static_cast<float>(amplitude_db(record.level)))
        << i;
  }
  // Recovery 0.95 at peak 3 exceeds the 0.9 passed above and the peak is not accepted, so it is
  // suggested. Peak 1 has 0.99 but is already accepted, so it is not.
  EXPECT_TRUE(from_table[3].suggested);
  EXPECT_FALSE(from_table[1].suggested);
}

// A long video's candidates: the short spectrograms come in blocks of one forward pass each, the
// models score the blocks as one batch, and the evidence gives up every block once its records
// hold their copies; a block asked for again is measured again, the high bands are kept.
TEST(ShotCandidateInputsTest, ShortSpectrogramsComeInBlocksThatTheEvidenceGivesUp) {
  const Recording recording = bursts_in_noise();
  const SampleView samples(recording.samples);
  std::vector<Time> peaks;
  // Three past the batch limit gives one full block and one of three rows, so both sizes and the
  // seam between them are covered.
  const std::size_t count = ONNX_MAX_BATCH_ROWS + 3;
  for (std::size_t i = 0; i < count; ++i) peaks.push_back(time_from_samples(static_cast<long long>(100 + 550 * i)));
  ShotCandidateInputs inputs(samples, peaks);
  ASSERT_EQ(inputs.spectra_block_count(), 2u);
  EXPECT_EQ(inputs.spectra_block(0).size(), ONNX_MAX_BATCH_ROWS * SHOT_AUDIO_SPECTRUM_VALUES);
  EXPECT_EQ(inputs.spectra_block(1).size(), 3 * SHOT_AUDIO_SPECTRUM_VALUES);
  // One flat array with SHOT_AUDIO_SPECTRUM_VALUES per candidate, measured without the table;
  // spectrum_of cuts row i out of it.
  const std::vector<float> whole = shot_audio_spectrogram_batch(samples, peaks, 0.0);
  const auto spectrum_of = [&](std::size_t i) {
    return std::vector<float>(whole.begin() + static_cast<std::ptrdiff_t>(i * SHOT_AUDIO_SPECTRUM_VALUES),
                              whole.begin() + static_cast<std::ptrdiff_t>((i + 1) * SHOT_AUDIO_SPECTRUM_VALUES));
  };
  // The first and last row of each block: an index not reduced to its place within the block would
  // fail from ONNX_MAX_BATCH_ROWS on.
  for (const std::size_t i : {std::size_t{0}, ONNX_MAX_BATCH_ROWS - 1, ONNX_MAX_BATCH_ROWS, count - 1}) {
    const std::span<const float> spectrum = inputs.spectrum(i);
    EXPECT_EQ(std::vector<float>(spectrum.begin(), spectrum.end()), spectrum_of(i)) << i;
  }
  EXPECT_THROW(inputs.spectrum(count), std::out_of_range);

  const auto shot = OnnxModel::load(kModels / "spectrum-probe-shot.onnx");
  const std::vector<double> primary = score_shot_candidates(inputs, *shot);
  EXPECT_EQ(primary, score_shot_candidates(samples, peaks, *shot, 0.0));
  // Copied before the evidence call, so that the check after it has values the table cannot have
  // altered.
  const std::vector<double> high_bands = inputs.peak_high_bands_db();

  const std::vector<double> recovery(count, 0.5);
  // No peak is accepted and no prominence scores are given. The call gives up the blocks, so spans
  // taken from the table earlier must not be read after it.
  const std::vector<ShotCandidateEvidence> evidence =
      combined_shot_candidate_evidence(inputs, primary, recovery, {}, 0.9, std::nullopt);
  ASSERT_EQ(evidence.size(), count);
  for (const std::size_t i : {std::size_t{0}, ONNX_MAX_BATCH_ROWS, count - 1}) {
    EXPECT_EQ(floats_from_f32le(evidence[i].spectrum_f32le), spectrum_of(i)) << i;
  }
  EXPECT_EQ(inputs.peak_high_bands_db(), high_bands);
  // Asks for a row of a block that was given up; the scoring below then needs both blocks again.
  const std::span<const float> again = inputs.spectrum(count - 1);
  EXPECT_EQ(std::vector<float>(again.begin(), again.end()), spectrum_of(count - 1));
  EXPECT_EQ(score_shot_candidates(inputs, *shot), primary);
}

TEST(ShotCandidateInputsTest, LevelsThatDoNotAlignWithTheCandidatesAreRefused) {
  const Recording recording = bursts_in_noise();
  const SampleView samples(recording.samples);
  // Four levels for five peaks: pairing them by index would run out at the last candidate, so both
  // functions must throw.
  const std::vector<double> short_levels(recording.peaks.size() - 1, 0.5);
  EXPECT_THROW(shot_local_prominence_features(samples, recording.peaks, short_levels),
               InputAlignmentError);
  EXPECT_THROW(shot_recording_noise_features(samples, recording.peaks, short_levels),
               InputAlignmentError);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
