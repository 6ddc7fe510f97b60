#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"

#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {

std::vector<double> score_shot_candidates(SampleView samples, const std::vector<Time>& candidates,
                                          OnnxModel& model, double gain_db) {
  if (candidates.empty()) return {};
  const int count = static_cast<int>(candidates.size());
  const std::vector<float> spectra = shot_audio_spectrogram_batch(samples, candidates, gain_db);
  std::vector<float> levels;
  levels.reserve(candidates.size());
  for (const Time& candidate : candidates) {
    levels.push_back(static_cast<float>(shot_candidate_level(samples, candidate, gain_db)));
  }
  std::vector<std::vector<float>> outputs;
  try {
    outputs = model.run_rows(
        {{"spectrum", {count, 1, SHOT_AUDIO_SPECTRUM_ROWS, SHOT_AUDIO_SPECTRUM_COLS}, spectra.data()},
         {"level", {count, 1}, levels.data()}},
        {"shot_probability"}, candidates.size());
  } catch (const ModelRunError&) {
    throw AnalysisError(SHOT_CLASSIFIER_RUN_FAILED_MESSAGE);
  } catch (const ModelOutputCountError&) {
    throw AnalysisError(SHOT_CLASSIFIER_RESULT_COUNT_MESSAGE);
  }
  return {outputs.front().begin(), outputs.front().end()};
}

}  // namespace vezureda_dederoza::detection
