#pragma once
// The classifier branch of the per-video pipeline: shot candidates scored by the shot models,
// review suggestions and evidence, the string starts taken from the beeps the shots follow, and the
// final shots. Runs on the pipeline's thread.

#include <string>
#include <vector>

#include "vezureda_dederoza/analysis.hpp"
#include "vezureda_dederoza/analysis_settings.hpp"
#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza {

// The networks of one run, loaded once before the first video; absent (null) when the settings do
// not ask for them. The primary shot model is always present when the branch runs.
struct ClassifierModels {
  detection::ModelHandle shot;
  detection::ModelHandle recovery;
  detection::ModelHandle prominence;
  detection::ModelHandle timer_review;
};

struct ClassifierBranchInput {
  detection::SampleView samples;
  const AnalysisSettings& settings;
  const ClassifierModels& models;
  // Every start beep found in this video on its own evidence (find_start_beeps; ascending,
  // possibly empty), whether or not it starts a string.
  std::vector<detection::StartBeep> beeps;
  std::string name;          // the video's name for status messages
  StatusCallback on_status;  // may be empty
};

// Every shot time handed out is the shot's onset (where its rise began); the candidates' window
// peaks stay inside the branch, where the models' inputs are anchored, except for
// `final_shot_peaks` and the evidence records' `peak_timestamp`.
struct ClassifierBranchResult {
  std::vector<Time> final_shots;       // onsets; ascending, no repeats, none inside a buzzer range
  std::vector<Time> final_shot_peaks;  // the window peak of each final shot, same order
  std::vector<Time> shot_suggestions;  // onsets; ascending, never an accepted shot
  std::vector<ShotCandidateEvidence> candidate_evidence;  // in candidate order
  std::vector<ReviewMarker> review_markers;
  std::vector<TimerReviewCandidate> timer_review_candidates;
  // The beeps that start strings (ascending).
  std::vector<detection::StartBeep> string_beeps;
};

// Throws AnalysisError when a model cannot run or returns a malformed result.
ClassifierBranchResult run_classifier_branch(const ClassifierBranchInput& input);

}  // namespace vezureda_dederoza
