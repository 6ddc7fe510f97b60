// Times hit positioning of one video at the given shot times, side by side in one run: the frame
// decodes alone (one reader, the shots in time order, as the detector reads them), the colour
// search alone on those frames, and the whole detector as the pipeline runs it. Prints key=value lines and one "hit" line per
// shot. Usage: vz-hit-bench VIDEO [--model MODEL.onnx] SECONDS...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <algorithm>

#include "vezureda_dederoza/detection/media/frame_reader.hpp"
#include "vezureda_dederoza/detection/hits/hit_positions.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"

namespace detection = vezureda_dederoza::detection;
using vezureda_dederoza::Time;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Time time_from_text(const std::string& text) {
  const long long sample = std::llround(std::stod(text) * 48000.0);
  return vezureda_dederoza::time_from_samples(sample);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: vz-hit-bench VIDEO [--model MODEL.onnx] SECONDS...\n";
    return 2;
  }
  try {
    const auto metadata = detection::probe_video(argv[1]);
    detection::ModelHandle network;
    std::vector<Time> shots;
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) == "--model" && i + 1 < argc) {
        network = detection::OnnxModel::load(argv[++i]);
      } else {
        shots.push_back(time_from_text(argv[i]));
      }
    }

    std::sort(shots.begin(), shots.end());
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> frames;
    detection::VideoFrameReader reader(metadata.path);
    const detection::FrameRequest request{detection::AUTO_HIT_FRAME_WIDTH, detection::AUTO_HIT_FRAME_HEIGHT,
                                          detection::FrameFit::cover_and_crop, detection::PixelOrder::bgr, false};
    for (const Time& shot : shots) {
      auto picture = reader.frame_at(detection::hit_position_frame_seconds(shot, 0.0), request);
      frames.push_back(picture ? std::move(picture->pixels) : std::string());
    }
    const double decode_seconds = seconds_since(start);

    start = std::chrono::steady_clock::now();
    for (const std::string& frame : frames) detection::detect_center_target_position(frame);
    const double search_seconds = seconds_since(start);

    start = std::chrono::steady_clock::now();
    const auto positions = detection::detect_hit_positions_with_network(metadata, shots, 0.0, network);
    const double total_seconds = seconds_since(start);

    std::size_t decoded = 0;
    for (const std::string& frame : frames) decoded += frame.size() == detection::AUTO_HIT_FRAME_BYTES;
    std::printf("video=%dx%d\nshots=%zu\nframes_decoded=%zu\nseeks=%d\n", metadata.width, metadata.height,
                shots.size(), decoded, reader.seek_count());
    std::printf("decode_seconds=%.3f\nsearch_seconds=%.4f\nhit_positioning_seconds=%.3f\n", decode_seconds,
                search_seconds, total_seconds);
    std::printf("per_shot_ms=%.1f\n", 1000.0 * total_seconds / static_cast<double>(shots.size()));
    for (const auto& [shot, position] : positions) {
      std::printf("hit %.6f %.1f %.1f\n", vezureda_dederoza::to_seconds(shot), position.first, position.second);
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
}
