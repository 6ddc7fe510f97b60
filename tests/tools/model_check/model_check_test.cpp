// vz-model-check as the training scripts drive it: .npy inputs by name (or the one unnamed input),
// each output written as (rows, values per row), and clear failures.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "npy.hpp"
#include "support/process_runner.hpp"

namespace {

namespace fs = std::filesystem;
using vz_model_check::FloatArray;

// Runs the vz-model-check program as a child process on small fixture models and checks its exit
// status, its error text and the .npy files it writes. Inputs go through write_npy into a
// temporary folder, the tool reads them from there, and read_npy loads its results for comparison
// with values worked out by hand or by sigmoid(). The exit status is asserted before an output is
// opened, because a failed run may leave nothing to read. The last test covers write_npy and
// read_npy on their own, since the other tests depend on them.
const fs::path kModels = fs::path(VZ_TEST_FIXTURE_DIR) / "models";

vz_test::ProcessResult model_check(const QStringList& arguments) {
  return vz_test::run_program(QStringLiteral(VZ_TEST_MODEL_CHECK_TOOL), arguments);
}

class ModelCheckTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each test gets its own empty folder, deleted
  // with its contents when the fixture is destroyed.
  QTemporaryDir dir;
  QString path(const std::string& name) const {
    return QString::fromStdString((fs::path(dir.path().toStdString()) / name).string());
  }
  // Returns the path it wrote to, so a call can sit inside the argument list: the file is on disk
  // before the tool starts.
  QString write(const std::string& name, const FloatArray& array) const {
    vz_model_check::write_npy(path(name).toStdString(), array);
    return path(name);
  }
};

double sigmoid(double z) { return 1.0 / (1.0 + std::exp(-z)); }

TEST_F(ModelCheckTest, RunsNamedInputsForAnyBatchSize) {
  // level-sigmoid-shot.onnx: shot_probability = sigmoid(20 * level - 8), whatever the spectrum.
  for (const std::size_t rows : {std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(rows);
    FloatArray spectrum{{rows, 1, 129, 31}, std::vector<float>(rows * 129 * 31, 0.25f)};
    FloatArray level{{rows, 1}, {}};
    // One level per row, so the value count matches the shape {rows, 1}. With five rows the levels
    // run 0, 0.2, 0.4, 0.6, 0.8; the third gives 20 * 0.4 - 8 = 0 and so a probability of 0.5.
    for (std::size_t i = 0; i < rows; ++i) level.values.push_back(0.2f * static_cast<float>(i));
    const auto result = model_check(
        {"--model", QString::fromStdString((kModels / "level-sigmoid-shot.onnx").string()), "--input",
         "spectrum=" + write("spectrum.npy", spectrum), "--input", "level=" + write("level.npy", level),
         "--output", "shot_probability", "--output-dir", path("out")});
    ASSERT_EQ(result.exit_code, 0) << result.standard_error;

    const FloatArray out = vz_model_check::read_npy(path("out/shot_probability.npy").toStdString());
    EXPECT_EQ(out.shape, (std::vector<std::size_t>{rows, 1}));
    ASSERT_EQ(out.values.size(), rows);
    for (std::size_t i = 0; i < rows; ++i) {
      EXPECT_NEAR(out.values[i], sigmoid(20.0 * level.values[i] - 8.0), 1e-6);
    }
  }
}

TEST_F(ModelCheckTest, FeedsTheSingleUnnamedInputAndWritesEveryOutput) {
  // channel-mean-hit.onnx: position = (3840 (mean R - 0.5), 2160 (mean G - 0.5)), confidence = mean B.
  FloatArray image{{1, 3, 180, 320}, {}};
  // Whole channel planes in R, G, B order, 57,600 values each. Means of 0.75, 0.25 and 0.5 give x
  // = 3840 * 0.25 = 960, y = 2160 * -0.25 = -540 and confidence 0.5, so swapped channels would
  // show in the result.
  for (const float value : {0.75f, 0.25f, 0.5f}) image.values.insert(image.values.end(), 180 * 320, value);
  const auto result = model_check({"--model", QString::fromStdString((kModels / "channel-mean-hit.onnx").string()),
                                   "--input", "=" + write("image.npy", image), "--output", "position",
                                   "--output", "confidence", "--output-dir", path("out")});
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;

  const FloatArray position = vz_model_check::read_npy(path("out/position.npy").toStdString());
  EXPECT_EQ(position.shape, (std::vector<std::size_t>{1, 2}));
  ASSERT_EQ(position.values.size(), 2u);
  EXPECT_NEAR(position.values[0], 960.0, 1e-2);
  EXPECT_NEAR(position.values[1], -540.0, 1e-2);
  const FloatArray confidence = vz_model_check::read_npy(path("out/confidence.npy").toStdString());
  ASSERT_EQ(confidence.values.size(), 1u);
  EXPECT_NEAR(confidence.values[0], 0.5, 1e-6);
}

TEST_F(ModelCheckTest, RefusesBadCommandLinesAndReportsFailures) {
  FloatArray level{{2, 1}, {0.1f, 0.2f}};
  const QString level_file = write("level.npy", level);
  const QString model = QString::fromStdString((kModels / "level-sigmoid-shot.onnx").string());

  // Status 2 is for command lines refused as such: here both output options are left out, and in
  // the next call the input has no NAME= part.
  auto result = model_check({"--model", model, "--input", "level=" + level_file});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.standard_error.find("required"), std::string::npos) << result.standard_error;
  result = model_check({"--model", model, "--input", level_file, "--output", "x", "--output-dir", path("out")});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_NE(result.standard_error.find("NAME=FILE.npy"), std::string::npos) << result.standard_error;

  // Not a model, a missing input file, a file that is not float32 .npy: status 1 with a reason.
  result = model_check({"--model", QString::fromStdString((kModels / "not-a-model.onnx").string()), "--input",
                        "level=" + level_file, "--output", "shot_probability", "--output-dir", path("out")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(result.last_error_line().empty());
  result = model_check({"--model", model, "--input", "level=" + path("missing.npy"), "--output",
                        "shot_probability", "--output-dir", path("out")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.last_error_line().find("missing.npy"), std::string::npos) << result.standard_error;
  // The model file itself serves as input: it exists and can be opened, so the failure has to come
  // from its contents.
  result = model_check({"--model", model, "--input", "level=" + model, "--output", "shot_probability",
                        "--output-dir", path("out")});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.last_error_line().find("not a .npy file"), std::string::npos) << result.standard_error;
  EXPECT_FALSE(fs::exists(path("out/shot_probability.npy").toStdString()));
}

TEST(NpyFileTest, RoundTripsShapesAndValues) {
  QTemporaryDir dir;
  for (const auto& shape : {std::vector<std::size_t>{3}, std::vector<std::size_t>{2, 3},
                            std::vector<std::size_t>{1, 1, 2, 3}}) {
    FloatArray array{shape, {1.5f, -2.0f, 0.0f, 1e-7f, 3.25f, -0.5f}};
    // The six values fill both 2 x 3 shapes; the one-dimensional shape {3} keeps the first three,
    // so count and shape agree before writing.
    array.values.resize(array.shape.size() == 1 ? 3 : 6);
    const std::string file = (fs::path(dir.path().toStdString()) / "a.npy").string();
    vz_model_check::write_npy(file, array);
    const FloatArray back = vz_model_check::read_npy(file);
    EXPECT_EQ(back.shape, array.shape);
    EXPECT_EQ(back.values, array.values);
  }
}

}  // namespace
