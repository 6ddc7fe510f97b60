/*
 * Turns the gaps between neighbouring shots into reload marks. A gap that passes the length and
 * beep checks is cut into windows, the windows become spectrograms, and the network gives them
 * probabilities; the best window of a gap decides whether the gap is reported and at what time.
 * Windows of different gaps share forward passes, so two parallel lists, the window starts and the
 * window records, lead from a result back to its gap.
 */
#include "vezureda_dederoza/detection/shots/reload_classification.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <opencv2/core.hpp>
#include <stdexcept>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Duplicates are dropped so that neighbouring shots are distinct times, and the beep search relies
// on the ascending order.
std::vector<Time> sorted_unique(std::vector<Time> times) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

long long round_to_sample(double seconds) {
  return static_cast<long long>(std::nearbyint(seconds * DEFAULT_ANALYSIS_SAMPLE_RATE));
}

// Symmetric Hann window: dividing by the size less one brings both end points to zero. The table
// is built on the first call and shared afterwards.
const std::array<float, RELOAD_AUDIO_FFT_SIZE>& hann_window() {
  static const auto window = [] {
    std::array<float, RELOAD_AUDIO_FFT_SIZE> w{};
    for (int n = 0; n < RELOAD_AUDIO_FFT_SIZE; ++n) {
      w[n] = static_cast<float>(0.5 -
                                0.5 * std::cos(2.0 * std::numbers::pi * n / (RELOAD_AUDIO_FFT_SIZE - 1)));
    }
    return w;
  }();
  return window;
}

// Writes one window's spectrogram to `out` (RELOAD_AUDIO_SPECTRUM_VALUES floats).
void fill_spectrogram(SampleView samples, long long window_start, float* out) {
  std::vector<float> waveform(RELOAD_AUDIO_WINDOW_SAMPLES, 0.0f);
  const long long count = static_cast<long long>(samples.size());
  // First index of the window that lies inside the recording. A window_start of -1000 gives 1000,
  // which reads sample 0; the earlier values stay zero. A window wholly outside gives first >=
  // last and remains silent.
  const long long first = std::max<long long>(0, -window_start);
  const long long last = std::min<long long>(RELOAD_AUDIO_WINDOW_SAMPLES, count - window_start);
  for (long long i = first; i < last; ++i) {
    waveform[i] = static_cast<float>(samples[window_start + i]) / 32768.0f;
  }
  const auto& window = hann_window();
  cv::Mat frames(RELOAD_AUDIO_SPECTRUM_COLS, RELOAD_AUDIO_FFT_SIZE, CV_64F);
  for (int f = 0; f < RELOAD_AUDIO_SPECTRUM_COLS; ++f) {
    // The last frame starts at 125 * 240 = 30000 and ends at 30512, within the 30720 samples of
    // the window.
    const float* source = waveform.data() + static_cast<std::size_t>(f) * RELOAD_AUDIO_FFT_HOP;
    double* row = frames.ptr<double>(f);
    // The product is taken in single precision and widened afterwards; multiplying in double would
    // change the low bits of the network's input.
    for (int n = 0; n < RELOAD_AUDIO_FFT_SIZE; ++n) row[n] = static_cast<double>(source[n] * window[n]);
  }
  cv::Mat spectra;
  cv::dft(frames, spectra, cv::DFT_ROWS);  // packed CCS per row: Re0, Re1, Im1, ...
  for (int f = 0; f < RELOAD_AUDIO_SPECTRUM_COLS; ++f) {
    const double* packed = spectra.ptr<double>(f);
    for (int row = 0; row < RELOAD_AUDIO_SPECTRUM_ROWS; ++row) {
      const int k = RELOAD_AUDIO_MIN_BIN + row;  // interior bins only (2..128 of 0..256)
      // In the packed layout bin k has its real part at 2k - 1 and its imaginary part at 2k, so
      // bin 2 reads entries 3 and 4, and bin 128 reads 255 and 256. Bin 0 has no imaginary entry
      // and would not fit this formula.
      const double magnitude = std::hypot(packed[2 * k - 1], packed[2 * k]);
      out[static_cast<std::size_t>(row) * RELOAD_AUDIO_SPECTRUM_COLS + f] =
          static_cast<float>(std::log(1.0 + 8.0 * magnitude));
    }
  }
}

}  // namespace

std::vector<ReloadInterval> reload_candidate_intervals(std::vector<Time> classified_shots,
                                                       std::vector<Time> buzzer_starts) {
  const std::vector<Time> shots = sorted_unique(std::move(classified_shots));
  const std::vector<Time> starts = sorted_unique(std::move(buzzer_starts));
  std::vector<ReloadInterval> intervals;
  for (std::size_t i = 1; i < shots.size(); ++i) {
    const Time& left = shots[i - 1];
    const Time& right = shots[i];
    const double gap = to_seconds(right - left);
    if (gap < RELOAD_AUDIO_MIN_INTERVAL_SECONDS || gap > RELOAD_AUDIO_MAX_INTERVAL_SECONDS) continue;
    // The earliest beep is enough to test: if it comes after the left shot, so do the others. An
    // empty list skips the check.
    if (!starts.empty() && starts.front() > left) continue;  // no beep at or before the left shot
    // First beep strictly after the left shot. A beep at the left shot's own time does not exclude
    // the gap, one at the right shot's time does.
    const auto next_start = std::upper_bound(starts.begin(), starts.end(), left);
    if (next_start != starts.end() && *next_start <= right) continue;  // a new string starts inside
    intervals.emplace_back(left, right);
  }
  return intervals;
}

std::vector<long long> reload_audio_window_starts(const ReloadInterval& interval) {
  const long long usable_start =
      round_to_sample(to_seconds(interval.first) + RELOAD_AUDIO_EDGE_EXCLUSION_SECONDS);
  const long long usable_stop =
      round_to_sample(to_seconds(interval.second) - RELOAD_AUDIO_EDGE_EXCLUSION_SECONDS);
  // For shots at 1.0 s and 1.45 s the usable part runs from sample 51840 to 65760, shorter than a
  // window. The start becomes (51840 + 65760 - 30720) / 2 = 43440, which centres the window on
  // 1.225 s.
  if (usable_stop - usable_start <= RELOAD_AUDIO_WINDOW_SAMPLES) {
    const double centred = (usable_start + usable_stop - RELOAD_AUDIO_WINDOW_SAMPLES) / 2.0;
    return {static_cast<long long>(std::nearbyint(centred))};
  }
  const long long last = usable_stop - RELOAD_AUDIO_WINDOW_SAMPLES;
  std::vector<long long> starts;
  for (long long start = usable_start; start <= last; start += RELOAD_AUDIO_SCAN_STEP_SAMPLES) {
    starts.push_back(start);
  }
  // The steps rarely land on the last fitting start, so it is added to cover the end of the gap.
  // The list is not empty here, because the usable part is longer than one window.
  if (starts.back() != last) starts.push_back(last);
  if (starts.size() <= static_cast<std::size_t>(RELOAD_AUDIO_MAX_WINDOWS_PER_INTERVAL)) return starts;

  std::vector<long long> spread;
  spread.reserve(RELOAD_AUDIO_MAX_WINDOWS_PER_INTERVAL);
  const double span = static_cast<double>(starts.size() - 1);
  for (int i = 0; i < RELOAD_AUDIO_MAX_WINDOWS_PER_INTERVAL; ++i) {
    // Picks evenly spaced entries and keeps both ends. A 10 s gap has 93 starts, so span is 92: i
    // = 1 gives 2.97 and picks entry 3, i = 31 picks entry 92. With more than 32 starts the
    // spacing exceeds one entry, so no start is picked twice.
    const auto position = static_cast<std::size_t>(
        std::nearbyint(i * span / (RELOAD_AUDIO_MAX_WINDOWS_PER_INTERVAL - 1)));
    spread.push_back(starts[position]);
  }
  return spread;
}

std::vector<float> reload_audio_spectrogram(SampleView samples, long long window_start) {
  std::vector<float> spectrogram(RELOAD_AUDIO_SPECTRUM_VALUES);
  fill_spectrogram(samples, window_start, spectrogram.data());
  return spectrogram;
}

std::vector<ReloadDetection> classify_reload_intervals(SampleView samples,
                                                       const std::vector<Time>& classified_shots,
                                                       const std::vector<Time>& buzzer_starts,
                                                       double threshold, const ModelHandle& model) {
  const std::vector<ReloadInterval> intervals = reload_candidate_intervals(classified_shots, buzzer_starts);
  if (intervals.empty()) return {};
  // Checked after the gaps, so a null model is accepted when there is nothing to classify.
  if (!model) throw std::invalid_argument("reload classification needs a loaded network");

  struct Window {
    std::size_t interval;
    Time centre;
  };
  // windows and window_starts are filled together and share one index, which is also the index
  // into probabilities.
  std::vector<Window> windows;
  std::vector<long long> window_starts;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    for (const long long start : reload_audio_window_starts(intervals[i])) {
      window_starts.push_back(start);
      windows.push_back({i, time_from_samples(start + RELOAD_AUDIO_WINDOW_SAMPLES / 2)});
    }
  }
  // The spectrograms are made one forward pass at a time (64 kB per window): a long video has
  // thousands of windows.
  std::vector<float> probabilities;
  probabilities.reserve(windows.size());
  std::vector<float> batch;
  for (std::size_t first = 0; first < windows.size(); first += ONNX_MAX_BATCH_ROWS) {
    const std::size_t count = std::min(ONNX_MAX_BATCH_ROWS, windows.size() - first);
    // The buffer is reused between passes and shrinks for a shorter last one. It must not be
    // resized while run_rows reads from it.
    batch.resize(count * RELOAD_AUDIO_SPECTRUM_VALUES);
    for (std::size_t w = 0; w < count; ++w) {
      fill_spectrogram(samples, window_starts[first + w], batch.data() + w * RELOAD_AUDIO_SPECTRUM_VALUES);
    }
    std::vector<std::vector<float>> outputs;
    try {
      outputs = model->run_rows({{"spectrum",
                                  {static_cast<int>(count), 1, RELOAD_AUDIO_SPECTRUM_ROWS,
                                   RELOAD_AUDIO_SPECTRUM_COLS},
                                  batch.data()}},
                                {"reload_probability"}, count);
    } catch (const ModelRunError&) {
      throw AnalysisError(RELOAD_CLASSIFIER_RUN_FAILED_MESSAGE);
    } catch (const ModelOutputCountError&) {
      throw AnalysisError(RELOAD_CLASSIFIER_RESULT_COUNT_MESSAGE);
    }
    // Appended in window order, so that probabilities[w] belongs to windows[w]. This needs one
    // value per window from the pass.
    probabilities.insert(probabilities.end(), outputs.front().begin(), outputs.front().end());
  }

  // Per gap: the largest finite probability and the first window that reaches it.
  std::vector<std::optional<std::size_t>> best(intervals.size());
  for (std::size_t w = 0; w < windows.size(); ++w) {
    // A NaN taken as the first best would stay there, since no comparison with it is true.
    if (!std::isfinite(probabilities[w])) continue;
    std::optional<std::size_t>& current = best[windows[w].interval];
    if (!current || probabilities[w] > probabilities[*current]) current = w;
  }
  std::vector<ReloadDetection> detections;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    // A gap without a finite probability is left out rather than reported as zero.
    if (!best[i]) continue;
    const float probability = probabilities[*best[i]];
    // Outputs are single precision; the threshold is applied at that precision.
    if (probability < static_cast<float>(threshold)) continue;
    const auto& [left, right] = intervals[i];
    // Keeps the reported time within its gap, both shots included.
    const Time detected_at = std::clamp<Time>(windows[*best[i]].centre, left, right);
    detections.push_back({left, right, detected_at, static_cast<double>(probability)});
  }
  return detections;
}

}  // namespace vezureda_dederoza::detection
