#pragma once
// The inputs of every shot candidate of one video, measured once and read by every stage that
// needs them: the primary, recovery and prominence lanes, the evidence records, the review
// suggestions and the review markers. Every column is measured at gain 0 and anchored at the
// candidate's window peak (see shot_spectrogram.hpp); the boosted gains of enhanced evidence differ
// per gain and are measured where they are scored.
//
// A column is measured the first time a stage asks for it and kept for the rest of the video, so a
// stage that does not run (the prominence lane, evidence collection) costs nothing. The
// long-context spectrogram is the exception: only an evidence record reads it, once, so it is
// measured on each request and not kept (32 kB per candidate). The short spectrograms (16 kB per
// candidate) are kept in blocks of one forward pass each, and the evidence records, their last
// reader, give up each block once they hold their own copy of it: a long video's spectrograms are
// never held twice.
//
// Threading: owned and read by the analysis thread only; reading a column may fill it, so a table
// must not be shared between threads. The sample array must outlive the table.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/float_matrix.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"

namespace vezureda_dederoza::detection {

class ShotCandidateInputs {
 public:
  // `peaks`: the candidates' window peaks, ascending (as the candidate detectors return them).
  ShotCandidateInputs(SampleView samples, std::vector<Time> peaks);

  std::size_t size() const { return peaks_.size(); }
  SampleView samples() const { return samples_; }
  const std::vector<Time>& peaks() const { return peaks_; }

  // Where each candidate's shot began (shot_candidate_onsets), candidate order.
  const std::vector<Time>& onsets() const;
  // Moves one candidate's onset (a later look at where its shot began); it must stay after the
  // previous candidate's window peak and at or before its own.
  void move_onset(std::size_t index, const Time& onset);
  // Each candidate's gain-0 level (shot_candidate_level), 0 to 1.
  const std::vector<double>& levels() const;
  // The gain-0 short spectrograms in blocks of ONNX_MAX_BATCH_ROWS candidates (the last block
  // holds the rest): block b holds candidates b * ONNX_MAX_BATCH_ROWS on, one after the other
  // (block candidates x 129 x 31 values), the layout of one forward pass's "spectrum" input.
  std::size_t spectra_block_count() const;
  std::span<const float> spectra_block(std::size_t block) const;
  // One candidate's short spectrogram: 129 rows (bins) by 31 columns (frames), row by row.
  std::span<const float> spectrum(std::size_t index) const;
  // Frees one block of short spectrograms whose readers are done (the peak high bands, measured
  // from them, are kept). Reading the block again measures it again.
  void release_spectra_block(std::size_t block);
  // Each candidate's shot_peak_high_band_db, from its short spectrogram.
  const std::vector<double>& peak_high_bands_db() const;
  // One candidate's gain-0 long-context spectrogram, measured on each call.
  FloatMatrix context_spectrum(std::size_t index) const;
  // Candidates x 21 (shot_local_prominence_features).
  const FloatMatrix& prominence_features() const;
  // Candidates x 13 (shot_recording_noise_features with the levels above).
  const FloatMatrix& recording_noise_features() const;

 private:
  SampleView samples_;
  std::vector<Time> peaks_;
  mutable std::optional<std::vector<Time>> onsets_;
  mutable std::optional<std::vector<double>> levels_;
  mutable std::vector<std::optional<std::vector<float>>> spectra_blocks_;
  mutable std::optional<std::vector<double>> peak_high_bands_db_;
  mutable std::optional<FloatMatrix> prominence_features_;
  mutable std::optional<FloatMatrix> recording_noise_features_;
};

}  // namespace vezureda_dederoza::detection
