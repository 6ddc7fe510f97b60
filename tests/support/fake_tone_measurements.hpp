#pragma once
// Stand-in tone and crest measurements for start-beep selection tests: a recording described as
// tone segments, measured without ffmpeg. Frames are laid every 512 samples from the analysed
// start; a frame takes the values of the segment holding its first sample, else a quiet floor.
// Counts the measurements it was asked for.

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"

namespace vz_test {

struct ToneSegment {
  long long start = 0;
  long long stop = 0;
  double level_dbfs = -20.0;
  double zero_crossing_rate = 0.125;
  double crest = 200.0;
  // Alternates the frame rates by this much either side (a wobbling, noisy "tone").
  double rate_wobble = 0.0;
};

class FakeToneMeasurements {
 public:
  explicit FakeToneMeasurements(std::vector<ToneSegment> segments)
      : segments_(std::make_shared<std::vector<ToneSegment>>(std::move(segments))),
        crest_calls_(std::make_shared<std::atomic<int>>(0)),
        frame_calls_(std::make_shared<std::atomic<int>>(0)) {}

  vezureda_dederoza::detection::BuzzerMeasurements measurements() const {
    auto segments = segments_;
    auto crest_calls = crest_calls_;
    auto frame_calls = frame_calls_;
    return {
        [segments, crest_calls](vezureda_dederoza::detection::SampleView, long long start,
                                long long stop) {
          ++*crest_calls;
          // The crest of the segment that covers most of the stretch.
          double crest = 0.0;
          long long best_overlap = 0;
          for (const auto& segment : *segments) {
            const long long overlap =
                std::min(stop, segment.stop) - std::max(start, segment.start);
            if (overlap > best_overlap) {
              best_overlap = overlap;
              crest = segment.crest;
            }
          }
          return best_overlap * 2 >= stop - start ? crest : 0.0;
        },
        [segments, frame_calls](vezureda_dederoza::detection::SampleView, long long start,
                                long long stop) {
          ++*frame_calls;
          std::vector<vezureda_dederoza::detection::ZeroCrossingFrame> frames;
          int parity = 0;
          for (long long frame = start; frame < stop; frame += 512, parity ^= 1) {
            vezureda_dederoza::detection::ZeroCrossingFrame value{frame, -60.0, 0.5};
            for (const auto& segment : *segments) {
              if (segment.start <= frame && frame < segment.stop) {
                value.level_dbfs = segment.level_dbfs;
                value.zero_crossing_rate =
                    segment.zero_crossing_rate + (parity ? 1 : -1) * segment.rate_wobble;
              }
            }
            frames.push_back(value);
          }
          return frames;
        }};
  }

  int crest_calls() const { return *crest_calls_; }
  int frame_calls() const { return *frame_calls_; }

 private:
  std::shared_ptr<std::vector<ToneSegment>> segments_;
  std::shared_ptr<std::atomic<int>> crest_calls_;
  std::shared_ptr<std::atomic<int>> frame_calls_;
};

}  // namespace vz_test
