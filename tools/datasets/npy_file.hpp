#pragma once
// Little-endian float32 .npy files (numpy format 1.0, C order) written row by row. The row count
// is not known in advance: the header is written with room to spare and rewritten with the final
// shape when the file is closed.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vz_datasets {

class NpyWriter {
 public:
  // `row_shape` is the shape of one row (empty for a vector of scalars). Throws
  // std::runtime_error naming the file when it cannot be created.
  NpyWriter(std::filesystem::path path, std::vector<std::size_t> row_shape);
  NpyWriter(const NpyWriter&) = delete;
  NpyWriter& operator=(const NpyWriter&) = delete;

  std::size_t row_values() const { return row_values_; }
  std::int64_t rows() const { return rows_; }

  // Appends whole rows: `values` holds a multiple of row_values() floats.
  void append(const std::vector<float>& values);
  // Writes the final header and closes the file. Throws std::runtime_error on a write failure.
  void close();

 private:
  std::filesystem::path path_;
  std::vector<std::size_t> row_shape_;
  std::size_t row_values_ = 1;
  std::int64_t rows_ = 0;
  std::ofstream out_;
};

// The 128-byte header of a float32 array of the given full shape.
std::string npy_header(const std::vector<std::size_t>& shape);

// Reads a float32 .npy file written by NpyWriter (or numpy) back: its shape and values. Throws
// std::runtime_error on anything else.
struct NpyArray {
  std::vector<std::size_t> shape;
  std::vector<float> values;
};
NpyArray read_npy(const std::filesystem::path& path);

}  // namespace vz_datasets
