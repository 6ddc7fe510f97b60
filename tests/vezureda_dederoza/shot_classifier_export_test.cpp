// The default export (no --disable flags, so the classifier branch runs with the primary,
// recovery and prominence shot models) through the real executable, with the fixture models
// staged under the bundled names in a package folder (VZ_PACKAGE_DIRECTORY).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/process_runner.hpp"
#include "support/test_media.hpp"

namespace vezureda_dederoza {
namespace {
namespace fs = std::filesystem;

const fs::path kFixtureModels = fs::path(VZ_TEST_FIXTURE_DIR) / "models";

class ShotClassifierExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    root_ = fs::path(temp_.path().toStdString());
    models_ = root_ / "package" / "resources" / "models";
    stage_models();
  }

  // A complete model folder: every bundled name backed by its fixture (fixture-bundle.txt).
  void stage_models() {
    fs::remove_all(models_);
    fs::create_directories(models_);
    std::ifstream bundle(kFixtureModels / "fixture-bundle.txt");
    std::string line;
    while (std::getline(bundle, line)) {
      std::istringstream fields(line);
      std::string bundled, fixture;
      if (line.empty() || line[0] == '#' || !(fields >> bundled >> fixture)) continue;
      fs::copy_file(kFixtureModels / fixture, models_ / bundled);
    }
    ASSERT_TRUE(fs::exists(models_ / "shot-audio-classifier.onnx"));
  }

  // Replaces a bundled model by another fixture file (or removes it when `fixture` is empty).
  void replace_model(const char* bundled, const char* fixture) {
    fs::remove(models_ / bundled);
    if (*fixture) fs::copy_file(kFixtureModels / fixture, models_ / bundled);
  }

  vz_test::ProcessResult export_video(const fs::path& video) {
    vz_test::RunOptions options;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VZ_PACKAGE_DIRECTORY", QString::fromStdString((root_ / "package").string()));
    options.environment = environment;
    return vz_test::run_binary({"--run-export", QString::fromStdString(video.string()), "--output-directory",
                                QString::fromStdString((root_ / "out").string()), "--result-json",
                                QString::fromStdString(manifest().string())},
                               options);
  }

  fs::path manifest() const { return root_ / "out" / "result.json"; }

  QTemporaryDir temp_;
  fs::path root_;
  fs::path models_;
};

std::size_t decoded_size(const nlohmann::json& text) {
  const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text.get<std::string>()),
                                                     QByteArray::AbortOnBase64DecodingErrors);
  EXPECT_TRUE(result) << "not strict Base64";
  return result ? result.decoded.size() : 0;
}

#ifdef VZ_TEST_SYNTH_TOOL
TEST_F(ShotClassifierExportTest, DefaultExportFindsTheShotsAndWritesEvidence) {
  const vz_test::ProcessResult synth = vz_test::run_program(
      VZ_TEST_SYNTH_TOOL, {"--seed", "3", "--output-dir", QString::fromStdString(root_.string()), "--name", "run",
                           "--strings", "2", "--picture", "plain"});
  ASSERT_EQ(synth.exit_code, 0) << synth.standard_error;

  const vz_test::ProcessResult result = export_video(root_ / "run.mp4");
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  const auto lines = result.error_lines();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("Audio classifier kept 10 of "); }),
            lines.end())
      << result.standard_error;

  std::ifstream truth_file(root_ / "run.json");
  const auto truth = nlohmann::json::parse(truth_file);
  std::ifstream manifest_file(manifest());
  const auto video = nlohmann::json::parse(manifest_file)["videos"][0];

  // Every true shot at its onset, within a few samples (the generator's low-pass and the AAC
  // round trip smear the front by a sample or two): the level-driven fixture model accepts the
  // loud blasts and rejects their echoes.
  std::vector<double> expected;
  for (const auto& string : truth["strings"]) {
    for (const auto& shot : string["shots"]) expected.push_back(shot["onset_sample"].get<double>() / 48000.0);
  }
  const auto shots = video["shot_times"].get<std::vector<double>>();
  ASSERT_EQ(shots.size(), expected.size()) << video["shot_times"].dump();
  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_NEAR(shots[i], expected[i], 4.0 / 48000) << i;
  }

  const auto& evidence = video["candidate_evidence"];
  ASSERT_GE(evidence.size(), expected.size());
  int accepted = 0;
  for (const auto& record : evidence) {
    EXPECT_EQ(decoded_size(record["spectrum_f32le"]), 15996u);
    EXPECT_EQ(decoded_size(record["context_spectrum_f32le"]), 32508u);
    EXPECT_EQ(decoded_size(record["prominence_features_f32le"]), 84u);
    EXPECT_EQ(decoded_size(record["recording_noise_features_f32le"]), 52u);
    EXPECT_TRUE(record["prominence_probability"].is_number());
    accepted += record["accepted"].get<bool>() ? 1 : 0;
  }
  EXPECT_EQ(accepted, static_cast<int>(expected.size()));
}

TEST_F(ShotClassifierExportTest, DefaultExportRunsEveryStageOnAMultiStringVideo) {
  // Three strings of four shots in front of a drawn target. The review timer network places every
  // stage's beep 0.6 s after the start of its scan, so it disagrees with each detected beep; the
  // hit network answers (400, -200) for every frame.
  replace_model("timer-audio-review-classifier.onnx", "steady-timer.onnx");
  replace_model("hit-target-heatmap.onnx", "sure-015-hit.onnx");
  const vz_test::ProcessResult synth = vz_test::run_program(
      VZ_TEST_SYNTH_TOOL, {"--seed", "7", "--output-dir", QString::fromStdString(root_.string()), "--name", "run",
                           "--strings", "3", "--shots-per-string", "4", "--picture", "target"});
  ASSERT_EQ(synth.exit_code, 0) << synth.standard_error;

  const vz_test::ProcessResult result = export_video(root_ / "run.mp4");
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  std::vector<std::string> stages;
  for (const std::string& line : result.error_lines()) {
    if (line.starts_with("Wrote ")) continue;
    stages.push_back(line.starts_with("Audio classifier kept 12 of ") ? "kept 12" : line);
  }
  EXPECT_EQ(stages, (std::vector<std::string>{
                        "Analyzing run\u2026",
                        "Timer review model found 3 location(s) to verify in run.",
                        "kept 12",
                        "Finding the hits of 12 shot(s) in run...",
                        "Detected 12 shot(s) and 3 timer string(s) in run.",
                    }));

  std::ifstream manifest_file(manifest());
  const auto video = nlohmann::json::parse(manifest_file)["videos"][0];
  const auto starts = video["string_starts"].get<std::vector<double>>();
  const auto shots = video["shot_times"].get<std::vector<double>>();
  ASSERT_EQ(starts.size(), 3u);
  ASSERT_EQ(shots.size(), 12u);
  const auto& proposals = video["timer_review_candidates"];
  ASSERT_EQ(proposals.size(), 3u) << proposals.dump();
  // The timer network scans the 5 s before each stage's first shot from its window peak (where
  // the model's inputs have always been anchored); the proposal names the shot by its onset.
  const auto peak_of = [&](double shot) {
    for (const auto& record : video["candidate_evidence"]) {
      if (record["timestamp"].get<double>() == shot) return record["peak_timestamp"].get<double>();
    }
    ADD_FAILURE() << "no evidence record at " << shot;
    return shot;
  };
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const double first_shot = shots[4 * i];
    EXPECT_DOUBLE_EQ(proposals[i]["shot_group_start"].get<double>(), first_shot);
    EXPECT_NEAR(proposals[i]["timestamp"].get<double>(), std::max(0.0, peak_of(first_shot) - 5.0) + 0.6,
                1.0 / 48000);
    EXPECT_DOUBLE_EQ(proposals[i]["replaces_timestamp"].get<double>(), starts[i]);  // the detected beep
  }

  // (400, -200) on the 16:9 picture, which the analysis crop covers whole, shifted by the
  // detector's fixed offsets into the displayed picture.
  const double x = (400.0 - 402.2499351501465 + 1920.0) / 3840.0;
  const double y = (1080.0 - (-200.0 + 145.68643474578857)) / 2160.0;
  const auto& hits = video["hits"];
  ASSERT_EQ(hits.size(), 12u);
  for (const auto& hit : hits) {
    EXPECT_NEAR(hit["x"].get<double>(), x, 1e-9) << hit.dump();
    EXPECT_NEAR(hit["y"].get<double>(), y, 1e-9) << hit.dump();
  }
}
#endif

TEST_F(ShotClassifierExportTest, ModelFailuresEndTheRunWithTheirMessage) {
  const fs::path video = root_ / "clip.mp4";
  ASSERT_TRUE(vz_test::make_lavfi_video(QString::fromStdString(video.string()), 4.0,
                                        vz_test::beep_and_three_shots_expression()));
  const std::string run_failed =
      "OpenCV could not run the bundled shot audio classifier. Pass --disable-shot-classifier to use legacy peak "
      "detection.";
  const struct {
    const char* bundled;
    const char* fixture;  // empty: the file is removed
    std::string last_line;
  } cases[] = {
      {"shot-audio-classifier.onnx", "",
       "The bundled shot audio model is missing: " + (models_ / "shot-audio-classifier.onnx").string()},
      {"shot-audio-classifier.onnx", "not-a-model.onnx",
       "OpenCV could not load the bundled shot audio classifier. Reinstall OpenCV or pass "
       "--disable-shot-classifier."},
      {"shot-audio-recovery-classifier.onnx", "",
       "The shot audio model is missing: " + (models_ / "shot-audio-recovery-classifier.onnx").string()},
      {"shot-audio-prominence-classifier.onnx", "not-a-model.onnx",
       "OpenCV could not load the bundled shot audio classifier. Reinstall OpenCV or pass "
       "--disable-shot-classifier."},
      {"shot-audio-classifier.onnx", "wrong-count-shot.onnx",
       "The shot audio classifier returned an unexpected number of results."},
      {"shot-audio-recovery-classifier.onnx", "narrow-input-shot.onnx", run_failed},
      {"shot-audio-prominence-classifier.onnx", "wrong-count-prominence.onnx",
       "The local-loudness shot classifier returned an invalid result"},
      {"shot-audio-prominence-classifier.onnx", "level-sigmoid-shot.onnx",
       "OpenCV could not run the bundled local-loudness shot classifier."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_line);
    replace_model(c.bundled, c.fixture);
    const vz_test::ProcessResult result = export_video(video);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.last_error_line(), c.last_line);
    EXPECT_FALSE(fs::exists(manifest()));
    stage_models();
  }
}

}  // namespace
}  // namespace vezureda_dederoza
