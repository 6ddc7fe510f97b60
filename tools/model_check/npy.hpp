#pragma once
// Reading and writing little-endian float32 .npy files (numpy format 1.0 and 2.0, C order), the
// exchange format between vz-model-check and the training scripts.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace vz_model_check {

struct FloatArray {
  std::vector<std::size_t> shape;  // empty for a scalar
  std::vector<float> values;       // product(shape) values, row-major
};

// Throws std::runtime_error naming the file when it cannot be read or does not hold a C-order
// little-endian float32 array.
FloatArray read_npy(const std::filesystem::path& path);

// Writes format 1.0 through a temporary file that replaces `path` only when complete. Throws
// std::runtime_error when the file cannot be written or the shape does not match the values.
void write_npy(const std::filesystem::path& path, const FloatArray& array);

}  // namespace vz_model_check
