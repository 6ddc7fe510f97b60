/*
 * Pins the exact messages users see when the shot or timer audio model cannot be loaded. Each
 * loader tells a path that is no file, reported with that path, from a file OpenCV cannot read,
 * reported with the option that disables the classifier. Valid fixtures must give a non-null
 * model.
 */
#include "vezureda_dederoza/detection/models/model_loading.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

const std::filesystem::path kModels = std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models";

// Only `AnalysisError` is turned into text; any other exception escapes and fails the test. The
// placeholder matches no expected message, so a load that wrongly succeeds shows up as a mismatch.
std::string failure_of(const std::function<void()>& load) {
  try {
    load();
  } catch (const AnalysisError& error) {
    return error.what();
  }
  return "(no failure)";
}

TEST(ModelLoadingTest, PathLoadersReportMissingAndUnreadableFiles) {
  const auto missing = kModels / "absent.onnx";
  const auto unreadable = kModels / "not-a-model.onnx";
  EXPECT_EQ(failure_of([&] { load_shot_audio_model_path(missing); }),
            "The shot audio model is missing: " + missing.string());
  EXPECT_EQ(failure_of([&] { load_shot_audio_model_path(unreadable); }),
            "OpenCV could not load the bundled shot audio classifier. Reinstall OpenCV or pass "
            "--disable-shot-classifier.");
  EXPECT_EQ(failure_of([&] { load_shot_audio_model_path(kModels); }),  // a folder is no model file
            "The shot audio model is missing: " + kModels.string());
  EXPECT_EQ(failure_of([&] { load_timer_audio_model_path(missing); }),
            "The timer audio model is missing: " + missing.string());
  EXPECT_EQ(failure_of([&] { load_timer_audio_model_path(unreadable); }),
            "OpenCV could not load the bundled timer audio classifier. Reinstall OpenCV or pass "
            "--disable-timer-classifier.");
  EXPECT_NE(load_shot_audio_model_path(kModels / "level-sigmoid-shot.onnx"), nullptr);
  EXPECT_NE(load_timer_audio_model_path(kModels / "silent-timer.onnx"), nullptr);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
