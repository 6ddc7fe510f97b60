/*
 * Builds a dataset in a hidden sibling directory and swaps it in when complete. Construction opens
 * one array writer per spec plus the metadata stream, and specs_ and writers_ stay parallel by
 * index from then on. Appending checks a whole chunk before writing it, which keeps array rows and
 * metadata lines in step. finish() must be the last call; an object destroyed without it deletes
 * its staging directory.
 */
#include "dataset_folder.hpp"

#include <stdexcept>

namespace vz_datasets {

std::string meta_line(const Json& meta) {
  foundation::json_text::WriteOptions compact;
  compact.indent = -1;
  compact.item_separator = ",";
  compact.key_separator = ":";
  return foundation::json_text::dump(meta, compact);
}

DatasetFolder::DatasetFolder(std::filesystem::path folder, std::vector<ArraySpec> arrays)
    : folder_(std::move(folder)), specs_(std::move(arrays)) {
  // For root/train/shot this is root/train/.shot.partial; sharing the parent lets finish() move it
  // by a plain rename.
  staging_ = folder_.parent_path() / ("." + folder_.filename().string() + ".partial");
  std::error_code error;
  std::filesystem::remove_all(staging_, error);
  std::filesystem::create_directories(staging_, error);
  if (error) throw std::runtime_error("Could not create " + staging_.string() + ": " + error.message());
  for (const ArraySpec& spec : specs_) {
    writers_.push_back(std::make_unique<NpyWriter>(staging_ / (spec.name + ".npy"), spec.row_shape));
  }
  meta_.open(staging_ / "meta.jsonl", std::ios::binary | std::ios::trunc);
  if (!meta_) throw std::runtime_error("Could not create " + (staging_ / "meta.jsonl").string() + ".");
}

DatasetFolder::~DatasetFolder() {
  if (finished_) return;
  // An abandoned export leaves nothing behind that a reader could take for data.
  writers_.clear();
  // Closed before the removal because some platforms refuse to delete an open file.
  meta_.close();
  std::error_code ignored;
  std::filesystem::remove_all(staging_, ignored);
}

void DatasetFolder::append(const RowChunk& chunk) {
  const std::size_t rows = chunk.rows();
  // All sizes are checked before the first write, so a mismatch leaves the files untouched. With
  // row shape {2}, 3 rows need 6 values.
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    const auto found = chunk.arrays.find(specs_[i].name);
    const std::size_t size = found == chunk.arrays.end() ? 0 : found->second.size();
    if (size != rows * writers_[i]->row_values()) {
      throw std::logic_error("Array " + specs_[i].name + " holds " + std::to_string(size) +
                             " values for " + std::to_string(rows) + " rows.");
    }
  }
  for (std::size_t i = 0; i < specs_.size(); ++i) writers_[i]->append(chunk.arrays.at(specs_[i].name));
  for (const Json& meta : chunk.meta) meta_ << meta_line(meta) << '\n';
  if (!meta_) throw std::runtime_error("Could not write " + (staging_ / "meta.jsonl").string() + ".");
  rows_ += static_cast<std::int64_t>(rows);
}

void DatasetFolder::finish(Json info) {
  Json arrays = Json::object();
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    writers_[i]->close();
    // The row count leads the shape: 120 rows of shape {2} give [120, 2], and an empty row shape
    // gives [120].
    Json shape = Json::array({rows_});
    for (std::size_t d : specs_[i].row_shape) shape.push_back(d);
    arrays[specs_[i].name] = shape;
  }
  meta_.close();
  // Closing flushes buffered lines, so a full disk may show up only here.
  if (meta_.fail()) throw std::runtime_error("Could not write " + (staging_ / "meta.jsonl").string() + ".");
  info["rows"] = rows_;
  info["arrays"] = arrays;
  foundation::json_text::write_file(staging_ / "info.json", info);
  // Replace an earlier folder: move it aside first so the new one appears in one rename.
  std::error_code error;
  const auto old = folder_.parent_path() / ("." + folder_.filename().string() + ".old");
  // A leftover from an interrupted run would block the rename, since a non-empty directory cannot
  // be replaced.
  std::filesystem::remove_all(old, error);
  if (std::filesystem::exists(folder_)) std::filesystem::rename(folder_, old, error);
  if (!error) std::filesystem::rename(staging_, folder_, error);
  if (error) throw std::runtime_error("Could not move the dataset into " + folder_.string() + ": " + error.message());
  std::filesystem::remove_all(old, error);
  // Set only after the swap, so a throw above still lets the destructor remove the staging
  // directory.
  finished_ = true;
}

}  // namespace vz_datasets
