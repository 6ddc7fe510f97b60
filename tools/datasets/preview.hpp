#pragma once
// PNG pictures of a few exported rows of each label, for checking by eye that the arrays hold
// what their labels claim: spectrograms with low frequencies at the bottom, timer feature rows
// stretched to their own range, hit frames with the true position (green) and the colour
// search's (red) marked.

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "dataset_folder.hpp"

namespace vz_datasets {

class PreviewWriter {
 public:
  // Writes up to `per_label` pictures of positive and of negative rows into `folder`.
  PreviewWriter(std::filesystem::path folder, std::string model, int per_label);
  // Looks at the rows of one chunk. Throws std::runtime_error when a picture cannot be written.
  void add(const RowChunk& chunk);

 private:
  std::filesystem::path folder_;
  std::string model_;
  int per_label_;
  void write(const RowChunk& chunk, std::size_t row, bool positive);

  std::map<bool, int> written_;
  std::map<bool, std::set<std::string>> seen_kinds_;
};

}  // namespace vz_datasets
