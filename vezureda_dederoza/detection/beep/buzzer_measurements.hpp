#pragma once
// The two measurements the start-beep selections rest on (the spectral crest score of a stretch and
// its 512-sample level and zero-crossing frames), passed as one record so that a whole detection
// can share a memo of them and tests can substitute fixed values.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// One 512-sample frame of an analysed stretch.
struct ZeroCrossingFrame {
  long long start = 0;              // sample index in the recording
  double level_dbfs = 0.0;          // RMS level
  double zero_crossing_rate = 0.0;  // share of sign changes, about 2 x tone frequency / 48000
  bool operator==(const ZeroCrossingFrame&) const = default;
};

// Both functions take the whole sample array and a half-open sample range. They are called from
// several worker threads at once and must be safe for that.
struct BuzzerMeasurements {
  std::function<double(SampleView, long long, long long)> crest_score;
  std::function<std::vector<ZeroCrossingFrame>(SampleView, long long, long long)>
      zero_crossing_frames;
};

// The measurements computed on the samples (spectral_crest_score, analyze_zero_crossing_frames).
const BuzzerMeasurements& sample_buzzer_measurements();

// The beep detectors' level rules (the tone frames' floor and a tone score that grows with the
// level, the level runs' threshold) were set on recordings whose shots reach the loud-peak level.
// A recording whose loudest sample stays below it is measured as if it had been brought up by the
// difference, at most 40 dB, so that the same beep is found whatever gain the camera used: a quiet
// recording's beep keeps the same standing over the floor as in a loud one, and its background
// stays as far below it. 40 dB: an edited soundtrack whose loudest shot is 15 dB below that level,
// turned down by 24 dB more.
inline constexpr double BUZZER_REFERENCE_PEAK_DBFS = -2.0;
inline constexpr double BUZZER_MAX_LEVEL_OFFSET_DB = 40.0;

// The offset for a recording: 0 when its loudest sample reaches the reference.
double buzzer_level_offset_db(SampleView samples);

// The measurements with every frame's level raised by offset_db (the crest is a ratio).
BuzzerMeasurements with_level_offset(BuzzerMeasurements inner, double offset_db);

// Memoises both measurements by sample range for ONE sample array: the selections ask for the same
// stretch several times (crest, quality score, competitor suppression), and a crest costs a
// thousand transforms of an 11-second stretch. Frames of a stretch on the frame grid of one already analysed are cut from it.
// Thread-safe; a range already being measured is waited for, not measured twice, and at most four
// measurements run at once however the callers nest their pools. The returned measurements keep
// the memo's state alive.
class MeasurementMemo {
 public:
  explicit MeasurementMemo(BuzzerMeasurements inner);
  MeasurementMemo(const MeasurementMemo&) = delete;
  MeasurementMemo& operator=(const MeasurementMemo&) = delete;

  const BuzzerMeasurements& measurements() const { return memoised_; }

 private:
  struct State;
  std::shared_ptr<State> state_;
  BuzzerMeasurements memoised_;
};

}  // namespace vezureda_dederoza::detection
