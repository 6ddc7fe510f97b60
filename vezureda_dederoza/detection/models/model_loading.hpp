#pragma once
// Loaders of the bundled classifier models. Each failure ends the analysis run with the message
// the export command prints.

#include <filesystem>

#include "vezureda_dederoza/detection/models/onnx_model.hpp"

namespace vezureda_dederoza::detection {

ModelHandle load_shot_audio_model();
ModelHandle load_shot_audio_model_path(const std::filesystem::path& path);
ModelHandle load_timer_audio_model_path(const std::filesystem::path& path);
ModelHandle load_reload_audio_model();

}  // namespace vezureda_dederoza::detection
