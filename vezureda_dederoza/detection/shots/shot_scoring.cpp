/*
 * Turns candidates into the two inputs of a shot classifier, a spectrogram and a level each, and
 * returns the network's probabilities. One overload measures the samples at a given gain, the
 * other reuses a prepared candidate table. Both end in the same batched run, which relies on
 * spectra and levels being in the same candidate order.
 */
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"

#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// One batched forward pass: `spectra` holds count x 129 x 31 values, `levels` one per candidate.
std::vector<double> run_shot_model(const std::vector<float>& spectra,
                                   const std::vector<float>& levels, OnnxModel& model) {
  const int count = static_cast<int>(levels.size());
  std::vector<std::vector<float>> outputs;
  // Model errors of these two kinds become AnalysisError with a fixed message; other exceptions
  // pass through unchanged.
  try {
    outputs = model.run_rows({{"spectrum",
                               {count, 1, SHOT_AUDIO_SPECTRUM_ROWS, SHOT_AUDIO_SPECTRUM_COLS},
                               spectra.data()},
                              {"level", {count, 1}, levels.data()}},
                             {"shot_probability"}, levels.size());
  } catch (const ModelRunError&) {
    throw AnalysisError(SHOT_CLASSIFIER_RUN_FAILED_MESSAGE);
  } catch (const ModelOutputCountError&) {
    throw AnalysisError(SHOT_CLASSIFIER_RESULT_COUNT_MESSAGE);
  }
  return {outputs.front().begin(), outputs.front().end()};
}

}  // namespace

std::vector<double> score_shot_candidates(SampleView samples, const std::vector<Time>& candidates,
                                          OnnxModel& model, double gain_db) {
  if (candidates.empty()) return {};
  std::vector<float> levels;
  levels.reserve(candidates.size());
  for (const Time& candidate : candidates) {
    levels.push_back(static_cast<float>(shot_candidate_level(samples, candidate, gain_db)));
  }
  // The temporary batch lives until the call returns, so the raw pointer handed to the model stays
  // valid during the run.
  return run_shot_model(shot_audio_spectrogram_batch(samples, candidates, gain_db), levels, model);
}

std::vector<double> score_shot_candidates(const ShotCandidateInputs& inputs, OnnxModel& model) {
  if (inputs.size() == 0) return {};
  // The table keeps levels as doubles, while the network input is read as floats, hence the
  // converted copy.
  const std::vector<double>& levels = inputs.levels();
  return run_shot_model(inputs.spectra(), std::vector<float>(levels.begin(), levels.end()), model);
}

}  // namespace vezureda_dederoza::detection
