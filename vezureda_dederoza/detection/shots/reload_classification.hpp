#pragma once
// Reload classification: the gaps between consecutive shots of one string, cut into overlapping
// 0.64 s windows whose log-magnitude spectrograms the reload classifier scores for
// magazine-change noise. Runs on the analysis thread; the model is used by this thread only.

#include <utility>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

inline constexpr double RELOAD_AUDIO_MIN_INTERVAL_SECONDS = 0.45;
inline constexpr double RELOAD_AUDIO_MAX_INTERVAL_SECONDS = 10.0;
inline constexpr double RELOAD_AUDIO_EDGE_EXCLUSION_SECONDS = 0.08;
inline constexpr double RELOAD_AUDIO_WINDOW_SECONDS = 0.64;
inline constexpr int RELOAD_AUDIO_WINDOW_SAMPLES = 30720;
inline constexpr double RELOAD_AUDIO_SCAN_STEP_SECONDS = 0.1;
inline constexpr int RELOAD_AUDIO_SCAN_STEP_SAMPLES = 4800;
inline constexpr int RELOAD_AUDIO_MAX_WINDOWS_PER_INTERVAL = 32;
inline constexpr int RELOAD_AUDIO_FFT_SIZE = 512;
inline constexpr int RELOAD_AUDIO_FFT_HOP = 240;
inline constexpr double RELOAD_AUDIO_MIN_FREQUENCY = 100.0;
inline constexpr double RELOAD_AUDIO_MAX_FREQUENCY = 12000.0;
inline constexpr int RELOAD_AUDIO_MIN_BIN = 2;    // ceiling(100 * 512 / 48000)
inline constexpr int RELOAD_AUDIO_MAX_BIN = 129;  // floor(12000 * 512 / 48000) + 1, exclusive
inline constexpr int RELOAD_AUDIO_SPECTRUM_ROWS = RELOAD_AUDIO_MAX_BIN - RELOAD_AUDIO_MIN_BIN;  // 127
inline constexpr int RELOAD_AUDIO_SPECTRUM_COLS =
    (RELOAD_AUDIO_WINDOW_SAMPLES - RELOAD_AUDIO_FFT_SIZE) / RELOAD_AUDIO_FFT_HOP + 1;  // 126
inline constexpr int RELOAD_AUDIO_SPECTRUM_VALUES = RELOAD_AUDIO_SPECTRUM_ROWS * RELOAD_AUDIO_SPECTRUM_COLS;

inline constexpr const char* RELOAD_CLASSIFIER_RUN_FAILED_MESSAGE =
    "OpenCV could not run the bundled reload audio classifier. Pass --disable-reload-classifier to "
    "omit automatic reload marking.";
inline constexpr const char* RELOAD_CLASSIFIER_RESULT_COUNT_MESSAGE =
    "The reload audio classifier returned an unexpected number of results.";

// A gap between two consecutive distinct accepted shots: (left, right).
using ReloadInterval = std::pair<Time, Time>;

// Neighbouring shots 0.45 s to 10 s apart (exact difference) with a start beep at or before the
// left shot (when there are beeps) and none in (left, right]: a gap that spans a new string is
// no reload.
std::vector<ReloadInterval> reload_candidate_intervals(std::vector<Time> classified_shots,
                                                       std::vector<Time> buzzer_starts);

// Window start samples over the gap without its 0.08 s ends: one centred window when the rest is
// no longer than a window (it may reach outside the gap, even before sample 0), else every 4800
// samples plus the last fitting start; at most 32, spread evenly.
std::vector<long long> reload_audio_window_starts(const ReloadInterval& interval);

// 127 frequency rows (bins 2..128) x 126 frame columns of ln(1 + 8 |FFT|), row-major, single
// precision, over the 30720 samples from `window_start` (zeros outside the recording).
std::vector<float> reload_audio_spectrogram(SampleView samples, long long window_start);

// One ReloadDetection per gap whose best window reaches `threshold`, in gap order. All windows of
// all gaps go through the network, ONNX_MAX_BATCH_ROWS at a time, each spectrogram made just
// before its pass. `buzzer_starts` is never empty (the single value 0
// when no beep was found). Throws AnalysisError when the network fails or miscounts.
std::vector<ReloadDetection> classify_reload_intervals(SampleView samples,
                                                       const std::vector<Time>& classified_shots,
                                                       const std::vector<Time>& buzzer_starts,
                                                       double threshold, const ModelHandle& model);

}  // namespace vezureda_dederoza::detection
