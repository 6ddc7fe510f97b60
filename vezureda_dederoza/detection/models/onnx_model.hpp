#pragma once
// The one layer over OpenCV's DNN module used by every classifier: load an ONNX file, set float32
// inputs by name, run forward to named outputs and read each output flattened. Callers turn the
// failures below into their own user-facing messages.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vezureda_dederoza::detection {

// OpenCV could not read the file, set an input or run the network.
class ModelRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A network ran but an output did not hold one value per input row. Deliberately not a
// ModelRunError: callers report the two with different messages.
class ModelOutputCountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rows per forward pass in run_rows. OpenCV keeps every layer's output blobs of the last pass
// allocated with the network (about 160 kB per row for the shot networks), so one pass over all
// of a long video's candidates would hold gigabytes; a few hundred rows keep the batch's speed.
inline constexpr std::size_t ONNX_MAX_BATCH_ROWS = 256;

struct ModelInput {
  std::string name;        // empty for a network's single unnamed input
  std::vector<int> shape;  // e.g. {N, 1, 129, 31}
  const float* data = nullptr;  // row-major, product(shape) values
};

class OnnxModel {
 public:
  // Throws ModelRunError when OpenCV cannot read the file.
  static std::shared_ptr<OnnxModel> load(const std::filesystem::path& path);
  ~OnnxModel();
  OnnxModel(const OnnxModel&) = delete;
  OnnxModel& operator=(const OnnxModel&) = delete;

  // Runs one forward pass and returns each named output flattened, in the order asked for.
  // Not thread-safe: a network is used by one thread at a time. Throws ModelRunError.
  std::vector<std::vector<float>> run(const std::vector<ModelInput>& inputs,
                                      const std::vector<std::string>& output_names);

  // `rows` input rows (dimension 0 of every input) in passes of at most `max_batch_rows` rows:
  // each output, whatever its shape (N, N x 1, ...), flattened to exactly one value per row in
  // row order. Every row is computed on its own, so the values do not depend on how the rows are
  // split. Throws ModelRunError, or ModelOutputCountError when an output holds another number of
  // values. Models are exported with batch dimension 1; OpenCV reshapes the network for any N.
  std::vector<std::vector<float>> run_rows(const std::vector<ModelInput>& inputs,
                                           const std::vector<std::string>& output_names,
                                           std::size_t rows,
                                           std::size_t max_batch_rows = ONNX_MAX_BATCH_ROWS);

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Impl;
  OnnxModel(std::filesystem::path path, std::unique_ptr<Impl> impl);
  std::filesystem::path path_;
  std::unique_ptr<Impl> impl_;
};

using ModelHandle = std::shared_ptr<OnnxModel>;

}  // namespace vezureda_dederoza::detection
