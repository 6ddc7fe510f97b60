/*
 * Loads an ONNX network into OpenCV and runs it on float buffers the caller owns, with the OpenCV
 * types kept out of the header behind Impl. run_rows cuts the inputs into slices along dimension 0
 * and sends each through run, which makes one forward pass and copies the outputs out. The network
 * holds its inputs as state between setInput and forward, so overlapping calls on one object would
 * mix them.
 */
#include "vezureda_dederoza/detection/models/onnx_model.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

namespace vezureda_dederoza::detection {

struct OnnxModel::Impl {
  cv::dnn::Net net;
};

OnnxModel::OnnxModel(std::filesystem::path path, std::unique_ptr<Impl> impl)
    : path_(std::move(path)), impl_(std::move(impl)) {}

// Defined here, where Impl is complete, because unique_ptr cannot delete the incomplete type the
// header declares.
OnnxModel::~OnnxModel() = default;

std::shared_ptr<OnnxModel> OnnxModel::load(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  try {
    impl->net = cv::dnn::readNetFromONNX(path.string());
  } catch (const cv::Exception& error) {
    throw ModelRunError(error.what());
  }
  if (impl->net.empty()) throw ModelRunError("OpenCV returned an empty network for " + path.string());
  // make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<OnnxModel>(new OnnxModel(path, std::move(impl)));
}

std::vector<std::vector<float>> OnnxModel::run(const std::vector<ModelInput>& inputs,
                                               const std::vector<std::string>& output_names) {
  // Every input is checked before the first setInput, so a refused call leaves the network's
  // inputs as they were.
  for (const ModelInput& input : inputs) {
    // OpenCV does not reject an empty blob cleanly; an empty batch is never run.
    const bool empty = input.shape.empty() || input.data == nullptr ||
                       std::any_of(input.shape.begin(), input.shape.end(), [](int d) { return d <= 0; });
    if (empty) throw ModelRunError("empty input \"" + input.name + "\" for " + path_.string());
  }
  try {
    for (const ModelInput& input : inputs) {
      // The blob only borrows the caller's buffer; forward() copies what it needs.
      cv::Mat blob(static_cast<int>(input.shape.size()), input.shape.data(), CV_32F,
                   const_cast<float*>(input.data));
      impl_->net.setInput(blob, input.name);
    }
    std::vector<cv::Mat> outputs;
    std::vector<cv::String> names(output_names.begin(), output_names.end());
    impl_->net.forward(outputs, names);
    std::vector<std::vector<float>> result;
    result.reserve(outputs.size());
    for (const cv::Mat& output : outputs) {
      // The copy below reads total() floats in one stretch, so an output with gaps between its
      // rows is first cloned into one block.
      cv::Mat values = output.isContinuous() ? output : output.clone();
      if (values.depth() != CV_32F) values.convertTo(values, CV_32F);
      const float* begin = values.ptr<float>();
      result.emplace_back(begin, begin + values.total());
    }
    return result;
  } catch (const cv::Exception& error) {
    throw ModelRunError(error.what());
  }
}

std::vector<std::vector<float>> OnnxModel::run_rows(const std::vector<ModelInput>& inputs,
                                                    const std::vector<std::string>& output_names,
                                                    std::size_t rows, std::size_t max_batch_rows) {
  // A step of zero would never advance the batch loop below.
  if (max_batch_rows == 0) throw std::invalid_argument("a forward pass needs at least one row");
  // Values per row of each input: everything after dimension 0.
  std::vector<std::size_t> row_values;
  row_values.reserve(inputs.size());
  for (const ModelInput& input : inputs) {
    if (input.shape.empty() || input.shape.front() < 0 ||
        static_cast<std::size_t>(input.shape.front()) != rows) {
      throw ModelRunError("input \"" + input.name + "\" of " + path_.string() + " does not hold " +
                          std::to_string(rows) + " rows");
    }
    std::size_t values = 1;
    // Shape {600, 1, 129, 31} gives 1 * 129 * 31 = 3999 values per row. A negative dimension
    // counts as 0, since the cast would make it huge; run() then refuses that input.
    for (std::size_t d = 1; d < input.shape.size(); ++d) values *= static_cast<std::size_t>(std::max(input.shape[d], 0));
    row_values.push_back(values);
  }
  // An empty batch is never run: run() refuses it.
  if (rows == 0) return run(inputs, output_names);
  std::vector<std::vector<float>> outputs(output_names.size());
  for (std::vector<float>& output : outputs) output.reserve(rows);
  std::vector<ModelInput> batch = inputs;
  for (std::size_t first = 0; first < rows; first += max_batch_rows) {
    // 600 rows in batches of 256 make passes of 256, 256 and 88 rows, starting at rows 0, 256 and
    // 512.
    const std::size_t count = std::min(max_batch_rows, rows - first);
    for (std::size_t k = 0; k < batch.size(); ++k) {
      batch[k].shape.front() = static_cast<int>(count);
      // A null pointer stays null, so run() still recognises the input as empty.
      if (inputs[k].data != nullptr) batch[k].data = inputs[k].data + first * row_values[k];
    }
    const std::vector<std::vector<float>> part = run(batch, output_names);
    for (std::size_t o = 0; o < part.size(); ++o) {
      // Checked in each pass, so every output stays in step with the rows: a {256, 2} output holds
      // 512 values for 256 rows and is refused.
      if (part[o].size() != count) {
        throw ModelOutputCountError("output \"" + output_names[o] + "\" of " + path_.string() + " holds " +
                                    std::to_string(part[o].size()) + " values for " +
                                    std::to_string(count) + " rows");
      }
      outputs[o].insert(outputs[o].end(), part[o].begin(), part[o].end());
    }
  }
  return outputs;
}

}  // namespace vezureda_dederoza::detection
