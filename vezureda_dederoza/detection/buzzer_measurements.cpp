/*
 * Caches two measurements per sample range, so that callers asking for the same range share one
 * computation, even from several threads. MeasurementMemo wraps a set of measurement functions;
 * its own functions look the range up and call the wrapped one only on a miss. The default set
 * forwards to the spectral crest score and the zero-crossing frame analysis.
 */
#include "vezureda_dederoza/detection/buzzer_measurements.hpp"

#include <future>

#include "vezureda_dederoza/detection/spectral_buzzer.hpp"
#include "vezureda_dederoza/detection/timer_tone_frames.hpp"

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
        // Stored before the value exists, so a second caller arriving during the computation waits
        // for it instead of starting its own.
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
        // The owner reads the same future below, so it gets the exception too; the failure stays
        // cached and the range is not tried again.
        promise.set_exception(std::current_exception());
      }
    }
    return future.get();
  }

 private:
  std::mutex mutex_;
  std::map<RangeKey, std::shared_future<Value>> entries_;
};

}  // namespace

struct MeasurementMemo::State {
  BuzzerMeasurements inner;
  Memo<double> crests;
  Memo<std::vector<ZeroCrossingFrame>> frames;
};

MeasurementMemo::MeasurementMemo(BuzzerMeasurements inner)
    : state_(std::make_shared<State>()) {
  state_->inner = std::move(inner);
  // The functions hold a bare pointer, so copies of them must not outlive the state. Their key is
  // the range alone, so one memo must serve a single soundtrack.
  auto* state = state_.get();
  memoised_.crest_score = [state](SampleView samples, long long start, long long stop) {
    return state->crests.get({start, stop},
                             [&] { return state->inner.crest_score(samples, start, stop); });
  };
  memoised_.zero_crossing_frames = [state](SampleView samples, long long start, long long stop) {
    return state->frames.get(
        {start, stop}, [&] { return state->inner.zero_crossing_frames(samples, start, stop); });
  };
}

const BuzzerMeasurements& ffmpeg_buzzer_measurements() {
  static const BuzzerMeasurements measurements{
      [](SampleView samples, long long start, long long stop) {
        return spectral_crest_score(samples, start, stop);
      },
      [](SampleView samples, long long start, long long stop) {
        return analyze_zero_crossing_frames(samples, start, stop);
      }};
  return measurements;
}

}  // namespace vezureda_dederoza::detection
