// vz-model-check: loads an ONNX model with the engine's model runner (the same OpenCV path the
// analysis uses), feeds it float32 .npy inputs by name and writes each requested output as .npy,
// so the training scripts can compare OpenCV's results with PyTorch's.
//
//   vz-model-check --model FILE.onnx --input NAME=FILE.npy [--input ...] --output NAME [...]
//                  --output-dir DIR
//
// An input written "=FILE.npy" (empty name) is a network's single unnamed input. Each output is
// written as DIR/NAME.npy with shape (rows, values per row), rows being the first dimension of
// the first input; an output that does not split evenly into rows is written flat.
// Exit status: 0 success, 1 the model or a file failed, 2 command-line error.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "npy.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"

namespace fs = std::filesystem;
namespace detection = vezureda_dederoza::detection;

namespace {

constexpr char kUsage[] =
    "usage: vz-model-check --model FILE.onnx --input NAME=FILE.npy [--input ...] "
    "--output NAME [--output ...] --output-dir DIR\n";

struct Options {
  fs::path model;
  std::vector<std::pair<std::string, fs::path>> inputs;
  std::vector<std::string> outputs;
  fs::path output_dir;
};

bool parse(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (i + 1 >= argc) {
      error = flag + " needs a value.";
      return false;
    }
    const std::string value = argv[++i];
    if (flag == "--model") {
      options.model = value;
    } else if (flag == "--input") {
      const auto equals = value.find('=');
      if (equals == std::string::npos) {
        error = "--input takes NAME=FILE.npy.";
        return false;
      }
      options.inputs.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    } else if (flag == "--output") {
      options.outputs.push_back(value);
    } else if (flag == "--output-dir") {
      options.output_dir = value;
    } else {
      error = "Unknown option " + flag + ".";
      return false;
    }
  }
  if (options.model.empty() || options.inputs.empty() || options.outputs.empty() ||
      options.output_dir.empty()) {
    error = "--model, --input, --output and --output-dir are all required.";
    return false;
  }
  return true;
}

std::vector<int> blob_shape(const vz_model_check::FloatArray& array, const fs::path& file) {
  if (array.shape.empty()) throw std::runtime_error("Input " + file.string() + " is a scalar, not a batch.");
  return {array.shape.begin(), array.shape.end()};
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parse(argc, argv, options, error)) {
    std::cerr << kUsage << error << "\n";
    return 2;
  }
  try {
    std::vector<vz_model_check::FloatArray> arrays;
    arrays.reserve(options.inputs.size());
    for (const auto& [name, file] : options.inputs) arrays.push_back(vz_model_check::read_npy(file));

    std::vector<detection::ModelInput> inputs;
    for (std::size_t i = 0; i < arrays.size(); ++i) {
      inputs.push_back({options.inputs[i].first, blob_shape(arrays[i], options.inputs[i].second),
                        arrays[i].values.data()});
    }
    auto model = detection::OnnxModel::load(options.model);
    const auto outputs = model->run(inputs, options.outputs);

    fs::create_directories(options.output_dir);
    const std::size_t rows = arrays.front().shape.front();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      vz_model_check::FloatArray array;
      array.values = outputs[i];
      if (rows > 0 && array.values.size() % rows == 0) {
        array.shape = {rows, array.values.size() / rows};
      } else {
        array.shape = {array.values.size()};
      }
      vz_model_check::write_npy(options.output_dir / (options.outputs[i] + ".npy"), array);
    }
    return 0;
  } catch (const std::exception& failure) {
    std::cerr << failure.what() << "\n";
    return 1;
  }
}
