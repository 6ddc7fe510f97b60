/*
 * Measures each column of the candidate table on first read and keeps it in a mutable optional, so
 * that const readers share one measurement. Columns build on one another: the prominence and noise
 * features read the levels, and the peak high bands read the short spectrograms through spectrum()
 * and spectra_block(). The spectrogram blocks can be given up again, but only after the high bands
 * have been taken from them.
 */
#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_onset.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {

ShotCandidateInputs::ShotCandidateInputs(SampleView samples, std::vector<Time> peaks)
    : samples_(samples), peaks_(std::move(peaks)) {}

const std::vector<Time>& ShotCandidateInputs::onsets() const {
  if (!onsets_) onsets_ = shot_candidate_onsets(samples_, peaks_);
  return *onsets_;
}

void ShotCandidateInputs::move_onset(std::size_t index, const Time& onset) {
  // Fills the column first: there must be a value to change, and a filled column is not measured
  // again, so the moved onset stays.
  onsets();
  onsets_->at(index) = onset;
}

const std::vector<double>& ShotCandidateInputs::levels() const {
  if (!levels_) {
    std::vector<double> levels;
    levels.reserve(peaks_.size());
    for (const Time& peak : peaks_) levels.push_back(shot_candidate_level(samples_, peak, 0.0));
    levels_ = std::move(levels);
  }
  return *levels_;
}

std::size_t ShotCandidateInputs::spectra_block_count() const {
  // Rounds up to count a part-filled last block: one candidate more than a full block gives two
  // blocks, no candidates give none.
  return (peaks_.size() + ONNX_MAX_BATCH_ROWS - 1) / ONNX_MAX_BATCH_ROWS;
}

std::span<const float> ShotCandidateInputs::spectra_block(std::size_t block) const {
  if (block >= spectra_block_count()) throw std::out_of_range("no such block of short spectrograms");
  if (spectra_blocks_.size() != spectra_block_count()) spectra_blocks_.resize(spectra_block_count());
  std::optional<std::vector<float>>& spectra = spectra_blocks_[block];
  if (!spectra) {
    const auto first = peaks_.begin() + static_cast<std::ptrdiff_t>(block * ONNX_MAX_BATCH_ROWS);
    const auto last = peaks_.begin() + static_cast<std::ptrdiff_t>(
                                           std::min(peaks_.size(), (block + 1) * ONNX_MAX_BATCH_ROWS));
    spectra = shot_audio_spectrogram_batch(samples_, std::vector<Time>(first, last), 0.0);
  }
  // The span points into the kept block and dangles once release_spectra_block() frees it.
  return *spectra;
}

std::span<const float> ShotCandidateInputs::spectrum(std::size_t index) const {
  if (index >= peaks_.size()) throw std::out_of_range("no such shot candidate");
  return spectra_block(index / ONNX_MAX_BATCH_ROWS)
      .subspan((index % ONNX_MAX_BATCH_ROWS) * SHOT_AUDIO_SPECTRUM_VALUES, SHOT_AUDIO_SPECTRUM_VALUES);
}

void ShotCandidateInputs::release_spectra_block(std::size_t block) {
  // Must run before the reset: the high bands are read from the short spectrograms, and a later
  // request would measure the freed block again. The first release therefore measures every block
  // not yet held, unless the column is already filled.
  peak_high_bands_db();
  if (block < spectra_blocks_.size()) spectra_blocks_[block].reset();
}

const std::vector<double>& ShotCandidateInputs::peak_high_bands_db() const {
  if (!peak_high_bands_db_) {
    std::vector<double> bands;
    bands.reserve(peaks_.size());
    for (std::size_t i = 0; i < peaks_.size(); ++i) bands.push_back(shot_peak_high_band_db(spectrum(i)));
    peak_high_bands_db_ = std::move(bands);
  }
  return *peak_high_bands_db_;
}

FloatMatrix ShotCandidateInputs::context_spectrum(std::size_t index) const {
  return shot_audio_context_spectrogram(samples_, peaks_.at(index), 0.0);
}

const FloatMatrix& ShotCandidateInputs::prominence_features() const {
  if (!prominence_features_)
    prominence_features_ = shot_local_prominence_features(samples_, peaks_, levels());
  return *prominence_features_;
}

const FloatMatrix& ShotCandidateInputs::recording_noise_features() const {
  if (!recording_noise_features_) {
    recording_noise_features_ = shot_recording_noise_features(samples_, peaks_, levels());
  }
  return *recording_noise_features_;
}

}  // namespace vezureda_dederoza::detection
