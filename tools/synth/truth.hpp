#pragma once
// The ground-truth JSON of a synthetic run (fields documented in README.md).

#include <filesystem>

#include "foundation/json_text.hpp"
#include "scene.hpp"

namespace vz_synth {

foundation::json_text::Json truth_json(const Scene& scene);
void write_truth(const std::filesystem::path& path, const Scene& scene);

// Reads a truth file back into a scene without audio. Throws std::runtime_error naming the file.
Scene read_truth(const std::filesystem::path& path);

const char* picture_name(PictureKind kind);

}  // namespace vz_synth
