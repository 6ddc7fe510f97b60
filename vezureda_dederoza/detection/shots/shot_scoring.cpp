/*
 * Turns shot candidates into classifier probabilities, one bounded forward pass at a time. One
 * overload measures spectra and levels from the samples for each pass, the other takes them from a
 * prepared table; both hand them to the same model call and append the results, so the output
 * follows candidate order. A failed pass throws, and the probabilities gathered so far are lost.
 */
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// `spectra` holds count x 129 x 31 values, `levels` one per candidate; run in passes of
// ONNX_MAX_BATCH_ROWS rows.
std::vector<double> run_shot_model(std::span<const float> spectra,
                                   const std::vector<float>& levels, OnnxModel& model) {
  // The number of levels sets the batch size for both inputs, so `spectra` must hold exactly 3999
  // values for each level; this is not checked here.
  const int count = static_cast<int>(levels.size());
  std::vector<std::vector<float>> outputs;
  try {
    outputs = model.run_rows({{"spectrum",
                               {count, 1, SHOT_AUDIO_SPECTRUM_ROWS, SHOT_AUDIO_SPECTRUM_COLS},
                               spectra.data()},
                              {"level", {count, 1}, levels.data()}},
                             {"shot_probability"}, levels.size());
  } catch (const ModelRunError&) {
    // Replaces the model layer's error with a message meant for the user; exceptions of other
    // types pass through unchanged.
    throw AnalysisError(SHOT_CLASSIFIER_RUN_FAILED_MESSAGE);
  } catch (const ModelOutputCountError&) {
    throw AnalysisError(SHOT_CLASSIFIER_RESULT_COUNT_MESSAGE);
  }
  return {outputs.front().begin(), outputs.front().end()};
}

}  // namespace

std::vector<double> score_shot_candidates(SampleView samples, const std::vector<Time>& candidates,
                                          OnnxModel& model, double gain_db) {
  std::vector<double> probabilities;
  probabilities.reserve(candidates.size());
  // Measured one forward pass at a time: nothing of these inputs is kept.
  for (std::size_t first = 0; first < candidates.size(); first += ONNX_MAX_BATCH_ROWS) {
    // The last pass may be shorter: with a limit of 4, ten candidates would run as 4, 4 and 2.
    const std::vector<Time> part(
        candidates.begin() + static_cast<std::ptrdiff_t>(first),
        candidates.begin() + static_cast<std::ptrdiff_t>(std::min(candidates.size(), first + ONNX_MAX_BATCH_ROWS)));
    std::vector<float> levels;
    levels.reserve(part.size());
    for (const Time& candidate : part) {
      levels.push_back(static_cast<float>(shot_candidate_level(samples, candidate, gain_db)));
    }
    // The spectrogram batch is a temporary that lives until this statement ends, so the span over
    // it stays valid during the run. It must use the same gain as the levels above.
    const std::vector<double> scores =
        run_shot_model(shot_audio_spectrogram_batch(samples, part, gain_db), levels, model);
    probabilities.insert(probabilities.end(), scores.begin(), scores.end());
  }
  return probabilities;
}

std::vector<double> score_shot_candidates(const ShotCandidateInputs& inputs, OnnxModel& model) {
  const std::vector<double>& levels = inputs.levels();
  std::vector<double> probabilities;
  probabilities.reserve(inputs.size());
  // One forward pass per block of the table.
  for (std::size_t block = 0; block < inputs.spectra_block_count(); ++block) {
    // Relies on each block of the table before the last holding ONNX_MAX_BATCH_ROWS candidates;
    // otherwise levels would be paired with the wrong spectra.
    const std::size_t first = block * ONNX_MAX_BATCH_ROWS;
    const auto level_at = levels.begin() + static_cast<std::ptrdiff_t>(first);
    const std::vector<float> block_levels(
        level_at, level_at + static_cast<std::ptrdiff_t>(std::min(ONNX_MAX_BATCH_ROWS, inputs.size() - first)));
    const std::vector<double> scores = run_shot_model(inputs.spectra_block(block), block_levels, model);
    probabilities.insert(probabilities.end(), scores.begin(), scores.end());
  }
  return probabilities;
}

}  // namespace vezureda_dederoza::detection
