#pragma once
// One dataset folder (<root>/<split>/<model>/): its .npy arrays, meta.jsonl and info.json. Rows
// are appended scene by scene into a hidden staging folder; finish() writes info.json last and
// moves the folder into place, so a reader that waits for info.json never sees half a dataset.
// Not thread-safe: one writer thread appends.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "npy_file.hpp"

namespace vz_datasets {

using Json = foundation::json_text::Json;

struct ArraySpec {
  std::string name;                   // file name without ".npy"
  std::vector<std::size_t> row_shape; // shape of one row (empty: one value per row)
};

// The rows one scene contributes: every array's values (rows x row size) and one meta object per
// row, in row order.
struct RowChunk {
  std::map<std::string, std::vector<float>> arrays;
  std::vector<Json> meta;
  std::size_t rows() const { return meta.size(); }
};

class DatasetFolder {
 public:
  // Creates the staging folder beside `folder`, replacing a stale one. Throws std::runtime_error.
  DatasetFolder(std::filesystem::path folder, std::vector<ArraySpec> arrays);
  ~DatasetFolder();
  DatasetFolder(const DatasetFolder&) = delete;
  DatasetFolder& operator=(const DatasetFolder&) = delete;

  // Appends a chunk; throws std::logic_error when an array is missing or its size does not match
  // the meta rows.
  void append(const RowChunk& chunk);
  std::int64_t rows() const { return rows_; }

  // Closes the arrays, writes meta.jsonl and then `info` as info.json (with "rows" and "arrays"
  // added), and replaces `folder` with the staged one.
  void finish(Json info);

 private:
  std::filesystem::path folder_, staging_;
  std::vector<ArraySpec> specs_;
  std::vector<std::unique_ptr<NpyWriter>> writers_;
  std::ofstream meta_;
  std::int64_t rows_ = 0;
  bool finished_ = false;
};

// One row's label-free meta line text, as written to meta.jsonl.
std::string meta_line(const Json& meta);

}  // namespace vz_datasets
