/*
 * Finds the folder that holds the package's data files and builds the paths of the bundled
 * classifier models from it. The folder is chosen in order: the environment override, the data
 * folder of an installed program, then the folder named at compile time. Each directory accessor
 * builds on the one before it and caches its answer in a function-local static, so the search runs
 * once and later changes to the environment have no effect. Whether a model file exists is not
 * checked here.
 */
#include "vezureda_dederoza/resources.hpp"

#include <cstdlib>
#include <system_error>

#ifndef VZ_SOURCE_PACKAGE_DIRECTORY
#define VZ_SOURCE_PACKAGE_DIRECTORY "."
#endif

namespace vezureda_dederoza::resources {
namespace fs = std::filesystem;

namespace {

// weakly_canonical accepts a path whose tail does not exist; if it reports an error, the plain
// absolute path is returned instead.
fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(fs::absolute(path), error);
  return error ? fs::absolute(path) : result;
}

fs::path executable_directory() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

fs::path locate_package_directory() {
  if (const char* overridden = std::getenv("VZ_PACKAGE_DIRECTORY"); overridden && *overridden) {
    return resolved(overridden);
  }
  // An installed build keeps the package data beside the program.
  if (const fs::path exe_dir = executable_directory(); !exe_dir.empty()) {
    // A program at /opt/app/bin/tool looks under /opt/app/share, so the installed tree can be
    // moved as a whole.
    const fs::path installed = exe_dir.parent_path() / "share" / "vuzudera-zodezo" / "vezureda_dederoza";
    std::error_code error;
    if (fs::is_directory(installed, error)) return resolved(installed);
  }
  return resolved(VZ_SOURCE_PACKAGE_DIRECTORY);
}

}  // namespace

const fs::path& PACKAGE_DIRECTORY() {
  static const fs::path directory = locate_package_directory();
  return directory;
}

const fs::path& RESOURCE_DIRECTORY() {
  static const fs::path directory = PACKAGE_DIRECTORY() / "resources";
  return directory;
}

const fs::path& MODEL_DIRECTORY() {
  static const fs::path directory = RESOURCE_DIRECTORY() / "models";
  return directory;
}

fs::path SHOT_AUDIO_MODEL_PATH() { return MODEL_DIRECTORY() / "shot-audio-classifier.onnx"; }
fs::path SHOT_AUDIO_RECOVERY_MODEL_PATH() {
  return MODEL_DIRECTORY() / "shot-audio-recovery-classifier.onnx";
}
fs::path SHOT_AUDIO_PROMINENCE_MODEL_PATH() {
  return MODEL_DIRECTORY() / "shot-audio-prominence-classifier.onnx";
}
fs::path TIMER_AUDIO_MODEL_PATH() { return MODEL_DIRECTORY() / "timer-audio-classifier.onnx"; }
fs::path TIMER_AUDIO_REVIEW_MODEL_PATH() {
  return MODEL_DIRECTORY() / "timer-audio-review-classifier.onnx";
}
fs::path RELOAD_AUDIO_MODEL_PATH() { return MODEL_DIRECTORY() / "reload-audio-classifier.onnx"; }
fs::path AUTO_HIT_MODEL_PATH() { return MODEL_DIRECTORY() / "hit-target-heatmap.onnx"; }

}  // namespace vezureda_dederoza::resources
