#pragma once
// A dense single-precision matrix stored row by row: spectrograms (frequency rows by frame
// columns) and feature matrices (one row per candidate).

#include <cstddef>
#include <vector>

namespace vezureda_dederoza::detection {

struct FloatMatrix {
  int rows = 0;
  int cols = 0;
  std::vector<float> values;  // rows * cols values, row-major

  FloatMatrix() = default;
  FloatMatrix(int row_count, int col_count)
      : rows(row_count), cols(col_count),
        values(static_cast<std::size_t>(row_count) * static_cast<std::size_t>(col_count), 0.0f) {}

  float& at(int row, int col) { return values[static_cast<std::size_t>(row) * cols + col]; }
  float at(int row, int col) const { return values[static_cast<std::size_t>(row) * cols + col]; }
  const float* row(int index) const { return values.data() + static_cast<std::size_t>(index) * cols; }
  float* row(int index) { return values.data() + static_cast<std::size_t>(index) * cols; }
  bool operator==(const FloatMatrix&) const = default;
};

}  // namespace vezureda_dederoza::detection
