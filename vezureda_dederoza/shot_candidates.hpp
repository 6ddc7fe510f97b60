#pragma once
// The shot candidates of the classifier branch: the two candidate sets every shot model and the
// dataset exporters start from. A pure function over the read-only sample array.

#include <vector>

#include "vezureda_dederoza/analysis_settings.hpp"
#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza {

struct ShotCandidateSets {
  // Peaks of the plain detector at the candidate threshold: the only ones the primary model may
  // accept.
  std::vector<Time> base;
  // What every shot model scores: the adaptive detector's peaks when adaptive candidates are on,
  // otherwise the base candidates. Ascending.
  std::vector<Time> candidates;
  // How many of `candidates` the window paths (absolute and adaptive) found, without the
  // transient path's rises: the measure of how busy a recording is. A recording full of small
  // impacts gets many rises, which say nothing about how many shots to expect.
  std::size_t window_candidates = 0;
};

// Throws AnalysisError when the peak-detector settings are unusable.
ShotCandidateSets detect_shot_candidate_sets(detection::SampleView samples,
                                             const AnalysisSettings& settings);

}  // namespace vezureda_dederoza
