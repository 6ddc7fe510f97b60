#pragma once
// Start-beep ("buzzer") ranges of one recording: one range before each cluster of shots, taken from
// the timer tone, the spectral crest of the level runs, or the level and band-power runs, in that
// order. Called from the analysis thread; measures on at most four worker threads at once.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"
#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// Clip name (file name without extension) -> the known window of its start beep.
const std::map<std::string, BuzzerRange>& buzzer_calibration_windows();

std::vector<BuzzerRange> detect_buzzer_ranges(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates = std::nullopt,
    const std::optional<std::string>& clip_name = std::nullopt);
// (The threshold and the tone measurements follow the recording's level: buzzer_level_offset_db.)

// The same with the tone and crest measurements given (tests substitute fixed ones). They are
// memoised per call, so each stretch is measured once.
std::vector<BuzzerRange> detect_buzzer_ranges(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates,
    const std::optional<std::string>& clip_name, const BuzzerMeasurements& measure);

// One beep for the whole recording, or absent.
std::optional<BuzzerRange> detect_single_buzzer_range(
    SampleView samples, double threshold_dbfs, double min_duration_ms, double analysis_window_ms,
    double search_seconds, const std::optional<std::vector<Time>>& peak_candidates = std::nullopt,
    const std::optional<std::string>& clip_name = std::nullopt);

}  // namespace vezureda_dederoza::detection
