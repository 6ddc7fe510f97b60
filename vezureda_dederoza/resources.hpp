#pragma once
// Where the analysis package keeps its data files, the classifier models among them.

#include <filesystem>

namespace vezureda_dederoza::resources {

// Computed once on first use and never changed. In a development tree PACKAGE_DIRECTORY is the
// source folder of the analysis package; the environment variable VZ_PACKAGE_DIRECTORY overrides
// it (tests and packaged layouts use that).
const std::filesystem::path& PACKAGE_DIRECTORY();
const std::filesystem::path& RESOURCE_DIRECTORY();
const std::filesystem::path& MODEL_DIRECTORY();

std::filesystem::path SHOT_AUDIO_MODEL_PATH();
std::filesystem::path SHOT_AUDIO_RECOVERY_MODEL_PATH();
std::filesystem::path SHOT_AUDIO_PROMINENCE_MODEL_PATH();
std::filesystem::path TIMER_AUDIO_MODEL_PATH();
std::filesystem::path TIMER_AUDIO_REVIEW_MODEL_PATH();
std::filesystem::path RELOAD_AUDIO_MODEL_PATH();
std::filesystem::path AUTO_HIT_MODEL_PATH();

}  // namespace vezureda_dederoza::resources
