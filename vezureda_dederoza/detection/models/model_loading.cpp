/*
 * Each loader first checks that its model path names a regular file, then reads it through
 * OnnxModel::load, and turns either failure into an AnalysisError worded for the user. A missing
 * file is reported with its path, an unreadable one with a fixed message for that classifier.
 * Nothing is cached here, so each call reads the network again.
 */
#include "vezureda_dederoza/detection/models/model_loading.hpp"

#include <system_error>

#include "vezureda_dederoza/errors.hpp"
#include "vezureda_dederoza/resources.hpp"

namespace vezureda_dederoza::detection {
namespace {

// The error_code overload makes a failed lookup, such as a folder that may not be read, come back
// as false instead of throwing filesystem_error, so the loaders report it as a missing model.
bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// Only ModelRunError is translated, and its OpenCV detail is dropped; other exceptions, such as
// bad_alloc, pass through unchanged.
ModelHandle load_or_fail(const std::filesystem::path& path, const std::string& unreadable_message) {
  try {
    return OnnxModel::load(path);
  } catch (const ModelRunError&) {
    throw AnalysisError(unreadable_message);
  }
}

constexpr const char* kShotUnreadable =
    "OpenCV could not load the bundled shot audio classifier. Reinstall OpenCV or pass "
    "--disable-shot-classifier.";
constexpr const char* kTimerUnreadable =
    "OpenCV could not load the bundled timer audio classifier. Reinstall OpenCV or pass "
    "--disable-timer-classifier.";
constexpr const char* kReloadUnreadable =
    "OpenCV could not load the bundled reload audio classifier. Reinstall OpenCV or pass "
    "--disable-reload-classifier.";

}  // namespace

ModelHandle load_shot_audio_model() {
  const auto path = resources::SHOT_AUDIO_MODEL_PATH();
  if (!is_file(path)) throw AnalysisError("The bundled shot audio model is missing: " + path.string());
  return load_or_fail(path, kShotUnreadable);
}

ModelHandle load_shot_audio_model_path(const std::filesystem::path& path) {
  if (!is_file(path)) throw AnalysisError("The shot audio model is missing: " + path.string());
  return load_or_fail(path, kShotUnreadable);
}

ModelHandle load_timer_audio_model_path(const std::filesystem::path& path) {
  if (!is_file(path)) throw AnalysisError("The timer audio model is missing: " + path.string());
  return load_or_fail(path, kTimerUnreadable);
}

ModelHandle load_reload_audio_model() {
  const auto path = resources::RELOAD_AUDIO_MODEL_PATH();
  if (!is_file(path)) throw AnalysisError("The bundled reload audio model is missing: " + path.string());
  return load_or_fail(path, kReloadUnreadable);
}

}  // namespace vezureda_dederoza::detection
