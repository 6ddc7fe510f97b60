#pragma once
// Review markers: locations where a shot may be missing (a loud, nearly accepted candidate that
// sits evenly between two shots of one string) or doubled (a weak last shot right after a
// confident one). Runs on the analysis thread.

#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

inline constexpr const char* REVIEW_MISSED_SHOT_MARKER_NAME = REVIEW_LABEL_MISSED_SHOT;
inline constexpr const char* REVIEW_DUPLICATE_SHOT_MARKER_NAME = REVIEW_LABEL_DUPLICATE_ECHO;
inline constexpr double REVIEW_MISSED_MIN_PROBABILITY = 0.03;
inline constexpr double REVIEW_MISSED_MIN_LEVEL_DBFS = -3.0;
inline constexpr double REVIEW_MISSED_MIN_SPLIT_SECONDS = 0.12;
inline constexpr double REVIEW_MISSED_MAX_SPLIT_SECONDS = 0.75;
inline constexpr double REVIEW_MISSED_MAX_SPLIT_RATIO = 1.6;
inline constexpr double REVIEW_MISSED_MIN_ORIGINAL_GAP_SECONDS = 0.35;
inline constexpr double REVIEW_DUPLICATE_MAX_PROBABILITY = 0.2;
inline constexpr double REVIEW_DUPLICATE_NEIGHBOR_SECONDS = 0.12;
inline constexpr double REVIEW_CONFIDENT_SHOT_PROBABILITY = 0.9;

// Markers sorted by time (missed-shot markers first on equal times, in candidate order).
// `probabilities` and `levels` hold one value per candidate; the buzzer starts define the strings
// (a time before the first start belongs to none). Throws InputAlignmentError on misaligned
// inputs.
std::vector<ReviewMarker> detect_shot_review_markers(const std::vector<Time>& candidates,
                                                     const std::vector<double>& probabilities,
                                                     const std::vector<double>& levels,
                                                     const std::vector<Time>& accepted_shots,
                                                     const std::vector<Time>& buzzer_starts,
                                                     double classifier_threshold);

}  // namespace vezureda_dederoza::detection
