// Times start-beep detection on one video the way the analysis pipeline runs it: decode the
// soundtrack, plain peaks with the export command's defaults, then buzzer ranges. Prints
// key=value lines, with the number of frame and crest measurements the detection asked for.

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>

#include "vezureda_dederoza/detection/beep/buzzer_ranges.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: vz-buzzer-bench VIDEO\n";
    return 2;
  }
  namespace detection = vezureda_dederoza::detection;
  try {
    auto start = Clock::now();
    const auto samples = detection::decode_audio_samples(argv[1]);
    std::cout << "decode_seconds=" << seconds_since(start) << "\n";

    start = Clock::now();
    const auto peaks = detection::detect_peaks(samples, -2.0, 80.0, 8.0);
    std::cout << "peaks=" << peaks.size() << " peaks_seconds=" << seconds_since(start) << "\n";

    std::atomic<int> frame_measurements{0};
    std::atomic<int> crest_measurements{0};
    const auto& measured = detection::sample_buzzer_measurements();
    const detection::BuzzerMeasurements counting{
        [&](detection::SampleView view, long long from, long long to) {
          ++crest_measurements;
          return measured.crest_score(view, from, to);
        },
        [&](detection::SampleView view, long long from, long long to) {
          ++frame_measurements;
          return measured.zero_crossing_frames(view, from, to);
        }};
    start = Clock::now();
    const auto ranges =
        detection::detect_buzzer_ranges(samples, -23.0, 120.0, 10.0, 0.0, peaks, "bench", counting);
    std::cout << "buzzer_seconds=" << seconds_since(start) << "\n"
              << "frame_measurements=" << frame_measurements << " crest_measurements=" << crest_measurements
              << "\n"
              << "ranges=" << ranges.size() << "\n";
    for (const auto& [from, to] : ranges) {
      std::printf("range=%.6f %.6f\n", vezureda_dederoza::to_seconds(from),
                  vezureda_dederoza::to_seconds(to));
    }
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
