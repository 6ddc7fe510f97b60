#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"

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

const std::vector<float>& ShotCandidateInputs::spectra() const {
  if (!spectra_) spectra_ = shot_audio_spectrogram_batch(samples_, peaks_, 0.0);
  return *spectra_;
}

std::span<const float> ShotCandidateInputs::spectrum(std::size_t index) const {
  return std::span<const float>(spectra()).subspan(index * SHOT_AUDIO_SPECTRUM_VALUES,
                                                   SHOT_AUDIO_SPECTRUM_VALUES);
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
