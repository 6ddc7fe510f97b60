// The pipeline's last stages, reloads and hit positions, with fixture networks in the model folder.
// The model folder is fixed once per process, so each case runs the pipeline in a fresh child
// process (a death test re-executing this binary) whose package directory is a temporary folder;
// the child prints what the run gave on one line of standard error.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include "support/ffmpeg_media.hpp"
#include "support/package_directory.hpp"
#include "vezureda_dederoza/analysis.hpp"

namespace vezureda_dederoza {
namespace {

namespace fs = std::filesystem;

std::string regex_escaped(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

[[noreturn]] void run_and_report(const fs::path& video, const AnalysisSettings& settings) {
  std::ostringstream report;
  try {
    const auto clips = analyze_video_paths({video}, settings, [&](const std::string& line) { report << line << " | "; });
    for (const ReloadDetection& reload : clips[0].reload_detections) {
      report << "reload " << reload.interval_start << ".." << reload.interval_end << " at " << reload.detected_at
             << " | ";
    }
    for (const auto& [shot, position] : clips[0].hit_positions) {
      report << "hit " << shot << " (" << position.first << ", " << position.second << ") | ";
    }
    report << "OK";
  } catch (const std::exception& error) {
    report << "FAILED: " << error.what();
  }
  std::cerr << report.str() << std::endl;
  std::_Exit(0);
}

using LateStagesDeathTest = vz_test::PackageDirectoryDeathTest;

TEST_F(LateStagesDeathTest, ReloadsAndHitPositionsWithFixtureNetworks) {
  // Clicks (shots) at 1.0, 1.2, 3.0 and 3.2 s; quiet noise over 2.3..3.0 s fills the gap
  // 1.2 -> 3.0 s, whose last window (centre 2.6 s) scores highest. The hit network answers
  // (400, -200) for every frame.
  stage("mean-sigmoid-reload.onnx", "reload-audio-classifier.onnx");
  stage("sure-015-hit.onnx", "hit-target-heatmap.onnx");
  // The child re-runs this body and so makes its own copy of the video.
  QTemporaryDir media;
  const fs::path video = fs::path(media.path().toStdString()) / "clip.mkv";
  std::vector<std::int16_t> samples = vz_test::clicks(4.0, {48000, 57600, 144000, 153600});
  std::mt19937 generator(5);
  std::normal_distribution<double> noise(0.0, 0.03 * 32768.0);
  for (long n = 110400; n < 144000; ++n) samples[n] = static_cast<std::int16_t>(std::lround(noise(generator)));
  vz_test::write_video_with_samples(video, samples);
  AnalysisSettings settings;
  settings.shot_classifier = false;
  settings.buzzer_start = false;
  settings.reload_classifier = true;
  settings.auto_position_hits = true;
  EXPECT_EXIT(run_and_report(video, settings), ::testing::ExitedWithCode(0),
              regex_escaped("Analyzing clip\u2026 | Reload classifier found 1 interval(s) in clip. | "
                            "Finding the hits of 4 shot(s) in clip... | "
                            "Detected 4 shot(s) and 1 timer string(s) in clip. | "
                            "reload 6/5..3 at 13/5 | "
                            "hit 1 (400, -200) | hit 6/5 (400, -200) | hit 3 (400, -200) | hit 16/5 (400, -200) | OK"));
}

}  // namespace
}  // namespace vezureda_dederoza
