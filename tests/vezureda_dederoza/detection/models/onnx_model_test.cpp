/*
 * Runs ONNX networks through OnnxModel and checks their values, their output counts and the
 * exceptions raised for bad files, names and shapes. Inputs are a fixed sine pattern or constant
 * buffers, handed over as raw pointers, so the tests keep the vectors that own the data alive
 * until the run has returned. Correct values come from three places: a JSON file of stored
 * outputs, a formula worked out by hand, and a single run over all rows that the split passes of
 * run_rows must reproduce.
 */
#include "vezureda_dederoza/detection/models/onnx_model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

namespace vezureda_dederoza::detection {
namespace {

const std::filesystem::path kModels = std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models";

// The deterministic input the fixture script fed PyTorch: 0.5 + 0.5 sin(0.37 i + k).
std::vector<float> pattern(std::size_t count, int k) {
  std::vector<float> values(count);
  // The values stay between 0 and 1, and k shifts the phase so that the inputs of one model
  // differ: the first value is 0.5 for k = 0 and about 0.92 for k = 1. The formula must stay in
  // step with the stored outputs, which hold only for these inputs.
  for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<float>(0.5 + 0.5 * std::sin(0.37 * i + k));
  return values;
}

// The JSON file maps each model's file name to its input names and its cases; a case holds the
// batch size, one shape per input and the expected values by output name.
TEST(OnnxModelTest, FixtureModelsMatchPyTorchAcrossBatchSizes) {
  std::ifstream file(kModels / "reference-outputs.json");
  ASSERT_TRUE(file.good());
  const auto references = nlohmann::json::parse(file);
  // Without a lower bound, an empty reference file would let the loop, and so the test, pass with
  // nothing checked.
  ASSERT_GE(references.size(), 11u);
  for (const auto& [name, reference] : references.items()) {
    SCOPED_TRACE(name);
    const ModelHandle model = OnnxModel::load(kModels / name);
    // Batch 1, then 5, then 1 again on the same network: OpenCV must reshape both ways.
    auto cases = reference["cases"];
    // This works on a copy of the cases, so the repeated first case leaves the parsed references
    // as they were.
    cases.push_back(reference["cases"][0]);
    for (const auto& c : cases) {
      const auto input_names = reference["inputs"].get<std::vector<std::string>>();
      std::vector<std::vector<float>> buffers;
      std::vector<ModelInput> inputs;
      for (std::size_t k = 0; k < input_names.size(); ++k) {
        const auto shape = c["input_shapes"][k].get<std::vector<int>>();
        std::size_t count = 1;
        for (int d : shape) count *= d;
        buffers.push_back(pattern(count, static_cast<int>(k)));
        // A single-input network is also reachable through its unnamed input.
        const std::string input_name = input_names.size() == 1 && name.ends_with("-hit.onnx") ? "" : input_names[k];
        // The pointers taken in earlier rounds stay valid when buffers grows: the inner vectors
        // are moved, and their heap storage stays where it is.
        inputs.push_back({input_name, shape, buffers.back().data()});
      }
      std::vector<std::string> output_names;
      // The order of the names matters, since outputs[o] is compared below with the expected
      // values of output_names[o].
      for (const auto& [output, values] : c["outputs"].items()) output_names.push_back(output);
      std::vector<std::vector<float>> outputs;
      try {
        outputs = model->run(inputs, output_names);
      } catch (const ModelRunError& error) {
        // A failed run is recorded without ending the test, so the remaining batches and models
        // are still tried.
        ADD_FAILURE() << "batch " << c["batch"] << ": " << error.what();
        continue;
      }
      ASSERT_EQ(outputs.size(), output_names.size());
      for (std::size_t o = 0; o < outputs.size(); ++o) {
        const auto expected = c["outputs"][output_names[o]].get<std::vector<double>>();
        ASSERT_EQ(outputs[o].size(), expected.size()) << output_names[o] << " batch " << c["batch"];
        // Outside the hit models the tolerance is relative above 1 and absolute below it: an
        // expected 250 allows 0.025, an expected 0.3 allows 0.0001.
        for (std::size_t i = 0; i < expected.size(); ++i) {
          // The hit fixture's outputs are means over 57600 pixels scaled by up to 3840.
          const double tolerance = name.ends_with("-hit.onnx") ? 5e-3 : 1e-4 * std::max(1.0, std::abs(expected[i]));
          EXPECT_NEAR(outputs[o][i], expected[i], tolerance)
              << output_names[o] << "[" << i << "] batch " << c["batch"];
        }
      }
    }
  }
}

TEST(OnnxModelTest, RunRowsChecksOneValuePerRow) {
  const std::vector<float> spectrum(3 * 129 * 31, 0.5f), level(3, 0.5f);
  const std::vector<ModelInput> inputs = {{"spectrum", {3, 1, 129, 31}, spectrum.data()},
                                          {"level", {3, 1}, level.data()}};
  const auto good = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  const auto rows = good->run_rows(inputs, {"shot_probability"}, 3);
  ASSERT_EQ(rows.at(0).size(), 3u);
  // The expected score follows from the level alone: 20 * 0.5 - 8 = 2, whose sigmoid is about
  // 0.8808. Reading index 2 checks the last row.
  EXPECT_NEAR(rows[0][2], 1.0 / (1.0 + std::exp(-(20 * 0.5 - 8))), 1e-6);
  const auto doubled = OnnxModel::load(kModels / "wrong-count-shot.onnx");
  EXPECT_THROW(doubled->run_rows(inputs, {"shot_probability"}, 3), ModelOutputCountError);
}

// The shipped row-wise networks score every row alike whether the rows run in one forward pass or
// in several, even or uneven ones.
TEST(OnnxModelTest, ShippedModelsScoreRowsAlikeInOneBatchAndInSeveral) {
  const std::filesystem::path shipped =
      std::filesystem::path(VZ_TEST_SOURCE_DIR) / "vezureda_dederoza" / "resources" / "models";
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::vector<int>>> inputs;  // shapes after the row dimension
    std::vector<std::string> outputs;
  };
  const std::vector<Case> cases = {
      {"shot-audio-classifier.onnx", {{"spectrum", {1, 129, 31}}, {"level", {1}}}, {"shot_probability"}},
      {"shot-audio-recovery-classifier.onnx", {{"spectrum", {1, 129, 31}}, {"level", {1}}}, {"shot_probability"}},
      {"shot-audio-prominence-classifier.onnx",
       {{"prominence_features", {21}}, {"audio_scores", {3}}},
       {"shot_probability"}},
      {"reload-audio-classifier.onnx", {{"spectrum", {1, 127, 126}}}, {"reload_probability"}},
      {"timer-audio-classifier.onnx", {{"spectrum", {9, 118}}}, {"timer_probability", "onset_fraction"}},
  };
  // 37 is prime, so passes of 8 leave a last one of 5 rows and passes of 36 leave a single row.
  constexpr int rows = 37;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::vector<float>> buffers;
    std::vector<ModelInput> inputs;
    // Reserving up front keeps the outer vector from reallocating while inputs collects pointers
    // into its elements.
    buffers.reserve(c.inputs.size());
    for (std::size_t k = 0; k < c.inputs.size(); ++k) {
      std::vector<int> shape = {rows};
      // The row count goes in front: {1, 129, 31} becomes {37, 1, 129, 31}, which takes 147963
      // values.
      shape.insert(shape.end(), c.inputs[k].second.begin(), c.inputs[k].second.end());
      std::size_t count = 1;
      for (int d : shape) count *= static_cast<std::size_t>(d);
      // Every row differs from the others: the pattern runs on across rows.
      buffers.push_back(pattern(count, static_cast<int>(k)));
      inputs.push_back({c.inputs[k].first, shape, buffers.back().data()});
    }
    const auto model = OnnxModel::load(shipped / c.file);
    const auto whole = model->run(inputs, c.outputs);
    for (const std::size_t batch : {std::size_t{1}, std::size_t{8}, std::size_t{36}, ONNX_MAX_BATCH_ROWS}) {
      const auto split = model->run_rows(inputs, c.outputs, rows, batch);
      ASSERT_EQ(split.size(), whole.size());
      for (std::size_t o = 0; o < whole.size(); ++o) {
        // The sizes are asserted before indexing, for each output separately, as the timer model
        // has two with one value per row.
        ASSERT_EQ(split[o].size(), static_cast<std::size_t>(rows));
        ASSERT_EQ(whole[o].size(), static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r) {
          EXPECT_NEAR(split[o][r], whole[o][r], 1e-5) << c.outputs[o] << "[" << r << "] in passes of " << batch;
        }
      }
    }
  }
}

TEST(OnnxModelTest, RunRowsNeedsTheStatedRowsInEveryInput) {
  const std::vector<float> spectrum(3 * 129 * 31, 0.5f), level(3, 0.5f);
  const auto good = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  // The level input states 2 rows against the 3 asked for; its buffer does hold 3 values, so only
  // the shape is at odds.
  EXPECT_THROW(good->run_rows({{"spectrum", {3, 1, 129, 31}, spectrum.data()}, {"level", {2, 1}, level.data()}},
                              {"shot_probability"}, 3),
               ModelRunError);
  // Zero rows are an error too, not an empty result.
  EXPECT_THROW(good->run_rows({{"level", {0, 1}, level.data()}}, {"shot_probability"}, 0), ModelRunError);
  // A model that miscounts is caught in every pass, the last uneven one too.
  const auto doubled = OnnxModel::load(kModels / "wrong-count-shot.onnx");
  // With at most 2 rows a pass, the 3 rows run as 2 and then 1.
  EXPECT_THROW(doubled->run_rows({{"spectrum", {3, 1, 129, 31}, spectrum.data()}, {"level", {3, 1}, level.data()}},
                                 {"shot_probability"}, 3, 2),
               ModelOutputCountError);
}

TEST(OnnxModelTest, FailuresBecomeModelRunErrors) {
  EXPECT_THROW(OnnxModel::load(kModels / "not-a-model.onnx"), ModelRunError);
  EXPECT_THROW(OnnxModel::load(kModels / "no-such-file.onnx"), ModelRunError);
  const std::vector<float> spectrum(2 * 129 * 31, 0.5f), level(2, 0.5f);
  const std::vector<ModelInput> inputs = {{"spectrum", {2, 1, 129, 31}, spectrum.data()},
                                          {"level", {2, 1}, level.data()}};
  // This model loads without an error; the mismatch with the spectrum's shape shows only when it
  // runs.
  const auto narrow = OnnxModel::load(kModels / "narrow-input-shot.onnx");
  EXPECT_THROW(narrow->run(inputs, {"shot_probability"}), ModelRunError);
  const auto good = OnnxModel::load(kModels / "level-sigmoid-shot.onnx");
  // An unknown output, an unknown input and an empty batch all have to surface as the same error
  // type, so a caller needs one handler for them.
  EXPECT_THROW(good->run(inputs, {"no_such_output"}), ModelRunError);
  EXPECT_THROW(good->run({{"no_such_input", {2, 1}, level.data()}}, {"shot_probability"}), ModelRunError);
  EXPECT_THROW(good->run({{"level", {0, 1}, level.data()}}, {"shot_probability"}), ModelRunError);
  // A failed run leaves the network usable.
  EXPECT_EQ(good->run_rows(inputs, {"shot_probability"}, 2).at(0).size(), 2u);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
