#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <optional>
#include <semaphore>

#include "vezureda_dederoza/detection/media/bounded_pool.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"
#include "vezureda_dederoza/detection/beep/spectral_buzzer.hpp"
#include "vezureda_dederoza/detection/beep/timer_tone_frames.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {
namespace {

using RangeKey = std::pair<long long, long long>;

// A memo of one measurement: the first caller of a range computes it outside the lock, later
// callers wait on its future (and see its failure, if any).
template <typename Value>
class Memo {
 public:
  template <typename Compute>
  Value get(const RangeKey& key, Compute&& compute) {
    std::promise<Value> promise;
    std::shared_future<Value> future;
    bool owner = false;
    {
      std::lock_guard lock(mutex_);
      auto found = entries_.find(key);
      if (found == entries_.end()) {
        future = promise.get_future().share();
        entries_.emplace(key, future);
        owner = true;
      } else {
        future = found->second;
      }
    }
    if (owner) {
      try {
        promise.set_value(compute());
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    }
    return future.get();
  }

 private:
  std::mutex mutex_;
  std::map<RangeKey, std::shared_future<Value>> entries_;
};

// Holds one of the memo's measurement slots for its lifetime.
class Slot {
 public:
  explicit Slot(std::counting_semaphore<MEASUREMENT_POOL_MAX_WORKERS>& slots) : slots_(slots) {
    slots_.acquire();
  }
  ~Slot() { slots_.release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  std::counting_semaphore<MEASUREMENT_POOL_MAX_WORKERS>& slots_;
};

}  // namespace

struct MeasurementMemo::State {
  BuzzerMeasurements inner;
  // However the callers nest their pools, at most four measurements run at once.
  std::counting_semaphore<MEASUREMENT_POOL_MAX_WORKERS> slots{MEASUREMENT_POOL_MAX_WORKERS};
  Memo<double> crests;
  Memo<std::vector<ZeroCrossingFrame>> frames;

  // Finished frame analyses, for deriving the frames of stretches inside them.
  std::mutex analysed_mutex;
  std::vector<std::pair<RangeKey, std::shared_ptr<const std::vector<ZeroCrossingFrame>>>> analysed;

  // The level and zero-crossing rate of a 512-sample frame depend on that frame's samples (and,
  // for the crossing at its first sample, on the sign of the sample before it), so the frames of a stretch that starts on the frame grid of an analysed stretch and ends
  // on it (or at its end) are exactly the analysed frames in between: the analysis before a burst
  // is the head of the one reaching past it, and a tone run is a slice of the stretch it was found
  // in.
  std::optional<std::vector<ZeroCrossingFrame>> derive_frames(long long start, long long stop) {
    std::lock_guard lock(analysed_mutex);
    for (const auto& [range, frames] : analysed) {
      const auto [from, to] = range;
      const bool on_grid = start >= from && stop <= to &&
                           (start - from) % BUZZER_TONE_FRAME_SAMPLES == 0 &&
                           ((stop - start) % BUZZER_TONE_FRAME_SAMPLES == 0 || stop == to);
      if (!on_grid) continue;
      std::vector<ZeroCrossingFrame> slice;
      for (const auto& frame : *frames) {
        if (frame.start >= start && frame.start < stop) slice.push_back(frame);
      }
      return slice;
    }
    return std::nullopt;
  }

  void remember_frames(long long start, long long stop, std::vector<ZeroCrossingFrame> frames) {
    std::lock_guard lock(analysed_mutex);
    analysed.emplace_back(RangeKey{start, stop},
                          std::make_shared<const std::vector<ZeroCrossingFrame>>(std::move(frames)));
  }
};

MeasurementMemo::MeasurementMemo(BuzzerMeasurements inner)
    : state_(std::make_shared<State>()) {
  state_->inner = std::move(inner);
  memoised_.crest_score = [state = state_](SampleView samples, long long start, long long stop) {
    return state->crests.get({start, stop}, [&] {
      const Slot slot(state->slots);
      return state->inner.crest_score(samples, start, stop);
    });
  };
  memoised_.zero_crossing_frames = [state = state_](SampleView samples, long long start,
                                                    long long stop) {
    return state->frames.get({start, stop}, [&] {
      if (auto derived = state->derive_frames(start, stop)) return std::move(*derived);
      auto frames = [&] {
        const Slot slot(state->slots);
        return state->inner.zero_crossing_frames(samples, start, stop);
      }();
      state->remember_frames(start, stop, frames);
      return frames;
    });
  };
}

double buzzer_level_offset_db(SampleView samples) {
  const int loudest = peak_magnitude(samples, 0, static_cast<long long>(samples.size()));
  if (loudest == 0) return BUZZER_MAX_LEVEL_OFFSET_DB;
  const double peak_dbfs = 20.0 * std::log10(loudest / 32767.0);
  return std::clamp(BUZZER_REFERENCE_PEAK_DBFS - peak_dbfs, 0.0,
                    BUZZER_MAX_LEVEL_OFFSET_DB);
}

BuzzerMeasurements with_level_offset(BuzzerMeasurements inner, double offset_db) {
  if (offset_db == 0.0) return inner;
  auto frames = std::move(inner.zero_crossing_frames);
  inner.zero_crossing_frames = [frames = std::move(frames), offset_db](
                                   SampleView samples, long long start, long long stop) {
    auto measured = frames(samples, start, stop);
    for (auto& frame : measured) frame.level_dbfs += offset_db;
    return measured;
  };
  return inner;
}

const BuzzerMeasurements& sample_buzzer_measurements() {
  // A cancelled analysis ends at the next measurement, as it ended the children that measured
  // before.
  static const BuzzerMeasurements measurements{
      [](SampleView samples, long long start, long long stop) {
        if (media_cancellation_requested()) throw SubprocessCancelled();
        return spectral_crest_score(samples, start, stop);
      },
      [](SampleView samples, long long start, long long stop) {
        if (media_cancellation_requested()) throw SubprocessCancelled();
        return analyze_zero_crossing_frames(samples, start, stop);
      }};
  return measurements;
}

}  // namespace vezureda_dederoza::detection
