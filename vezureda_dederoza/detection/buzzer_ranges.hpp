/*
 * Declares two searches over a soundtrack's samples that take the same thresholds and the same
 * optional hints. One returns a list of ranges, the other at most one, and the peak candidates and
 * clip name may be left out of either call.
 */
#pragma once
// Start-beep ("buzzer") ranges of one recording: one range before each cluster of shots.

#include <optional>
#include <string>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

std::vector<BuzzerRange> detect_buzzer_ranges(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates = std::nullopt,
    const std::optional<std::string>& clip_name = std::nullopt);

std::optional<BuzzerRange> detect_single_buzzer_range(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates = std::nullopt,
    const std::optional<std::string>& clip_name = std::nullopt);

}  // namespace vezureda_dederoza::detection
