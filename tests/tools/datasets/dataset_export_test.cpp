// The dataset exporter as the trainers use it: one run over two small scenes for every model,
// checked against the scenes' ground truth; the same rows whatever the number of jobs; refusals.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "npy_file.hpp"
#include "scene.hpp"
#include "scene_source.hpp"
#include "scene_truth.hpp"
#include "support/process_runner.hpp"

namespace {

namespace fs = std::filesystem;
using foundation::json_text::Json;

// Seeds 11 and 12 (conditions mixed and clean-outdoor) make short runs: 11 and 19 shots, three
// start beeps and one reload between them.
constexpr int kSeedBase = 11;
// Also passed as --videos, so the exporter makes as many scenes as SetUpTestSuite rebuilds in
// process.
constexpr int kScenes = 2;

// Uses the default RunOptions: the test's own environment and a limit of five minutes per run.
vz_test::ProcessResult run_exporter(const QStringList& arguments) {
  return vz_test::run_program(QStringLiteral(VZ_TEST_DATASET_TOOL), arguments);
}

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string, not as an error.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line is a JSON value of its own, and the order of lines is kept because it ties a row to
// its array entries.
std::vector<Json> read_meta(const fs::path& path) {
  std::ifstream in(path);
  std::vector<Json> rows;
  for (std::string line; std::getline(in, line);) rows.push_back(foundation::json_text::parse(line));
  return rows;
}

// One exported folder, read back whole.
struct Folder {
  Json info;
  // Entry i describes row i of each array, so the label checks use one index for both.
  std::vector<Json> meta;
  std::map<std::string, vz_datasets::NpyArray> arrays;
  // The values are one flat run, row after row: in an array of shape (rows, 2), row 3 starts at
  // index 6. A name that was not exported throws.
  const std::vector<float>& values(const std::string& name) const { return arrays.at(name).values; }
};

Folder read_folder(const fs::path& folder) {
  Folder out;
  out.info = foundation::json_text::parse(file_bytes(folder / "info.json"));
  out.meta = read_meta(folder / "meta.jsonl");
  // The names come from info.json, so only arrays listed there are loaded. The shape listed beside
  // them is not used: check_shapes tests the one read_npy returns.
  for (const auto& [name, shape] : out.info.at("arrays").items()) {
    out.arrays[name] = vz_datasets::read_npy(folder / (name + ".npy"));
  }
  return out;
}

// One export of every model over the two scenes, and the scenes' truth made in process. ctest runs
// each test in its own process, so all checks of this run live in one test.
class DatasetExportTest : public ::testing::Test {
 protected:
  // Runs the exporter once for the whole suite, then synthesises the same scenes here, so that
  // labels can be checked against a truth that did not pass through the exported files.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<QTemporaryDir>();
    const vz_test::ProcessResult run = run_exporter(
        {"--model", "all", "--split", "validation", "--videos", QString::number(kScenes), "--seed-base",
         QString::number(kSeedBase), "--jobs", "2", "--output", dir_->path()});
    // Kept rather than asserted here; SetUp turns a failed run into a test failure that shows the
    // exporter's messages.
    exit_code_ = run.exit_code;
    errors_ = run.standard_error;
    for (int i = 0; i < kScenes; ++i) {
      // These options must describe the very scene the exporter made for index i, or every
      // comparison with the truth becomes meaningless.
      const vz_datasets::SceneJob job = vz_datasets::scene_job(kSeedBase, static_cast<std::size_t>(i));
      vz_synth::SceneOptions options;
      options.seed = job.seed;
      options.preset = vz_synth::Preset::realistic;
      options.condition = job.condition;
      options.picture = vz_synth::PictureKind::plain;
      scenes_.push_back(vz_synth::synthesise_scene(options));
    }
  }
  // Dropping the QTemporaryDir deletes the exported files now instead of at static destruction.
  static void TearDownTestSuite() { dir_.reset(); scenes_.clear(); }

  // A fatal failure here keeps the test body from running, so the checks never try to read folders
  // of a failed export.
  void SetUp() override { ASSERT_EQ(exit_code_, 0) << errors_; }

  static fs::path folder(const std::string& model) { return fs::path(dir_->path().toStdString()) / "validation" / model; }
  static const vz_synth::Scene& scene_of(const Json& meta) {
    // Relies on consecutive seeds: seed 12 minus base 11 is scene 1. A seed below the base wraps
    // to a huge unsigned index, which at() refuses by throwing.
    return scenes_.at(meta.at("seed").get<std::size_t>() - kSeedBase);
  }
  // Loose shots come first, then those of the strings, so the list need not be in time order. Its
  // users only count the onsets or look for a near one.
  static std::vector<double> own_onsets(const vz_synth::Scene& scene) {
    std::vector<double> onsets;
    for (const auto& shot : scene.loose_shots) onsets.push_back(shot.onset);
    for (const auto& string : scene.strings) {
      for (const auto& shot : string.shots) onsets.push_back(shot.onset);
    }
    return onsets;
  }

  // The checks are static so that the test can hold them as plain function pointers, and return
  // void because ASSERT macros need that. A failed ASSERT leaves only its own check; the following
  // ones still run.
  static void check_shapes();
  static void check_shot_labels();
  static void check_timer_labels();
  static void check_reload_labels();
  static void check_hit_rows();
  static void check_same_rows_with_one_job();

  // Shared state is static because GoogleTest builds a new fixture object for each test, while the
  // export is made once. The exit code starts at -1, so it reads as a failure until a run has
  // ended.
  static inline std::unique_ptr<QTemporaryDir> dir_;
  static inline int exit_code_ = -1;
  static inline std::string errors_;
  static inline std::vector<vz_synth::Scene> scenes_;
};

// The table gives the shape of one row; the number of rows is put in front of it. An empty shape
// means one number per row, so with 40 rows a label array must be (40) and the shot spectrum (40,
// 1, 129, 31).
void DatasetExportTest::check_shapes() {
  struct Expected {
    std::string model;
    std::map<std::string, std::vector<std::size_t>> row_shapes;
  };
  const std::vector<Expected> table{
      {"shot", {{"spectrum", {1, 129, 31}}, {"level", {1}}, {"prominence_features", {21}}, {"label", {}}}},
      {"timer", {{"spectrum", {9, 118}}, {"label", {}}, {"onset_fraction", {}}}},
      {"reload", {{"spectrum", {1, 127, 126}}, {"label", {}}}},
      {"hit", {{"image", {3, 180, 320}}, {"position", {2}}, {"search_position", {2}}}},
  };
  for (const Expected& expected : table) {
    SCOPED_TRACE(expected.model);
    const Folder f = read_folder(folder(expected.model));
    const std::size_t rows = f.meta.size();
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(f.info.at("rows").get<std::size_t>(), rows);
    EXPECT_EQ(f.info.at("scenes").get<int>(), kScenes);
    // Equal counts rule out an array the table does not name; a missing one makes at() throw in
    // the loop below.
    ASSERT_EQ(f.arrays.size(), expected.row_shapes.size());
    for (const auto& [name, row_shape] : expected.row_shapes) {
      // With braces this is a vector of one element holding the row count; parentheses would make
      // that many zeros.
      std::vector<std::size_t> shape{rows};
      shape.insert(shape.end(), row_shape.begin(), row_shape.end());
      EXPECT_EQ(f.arrays.at(name).shape, shape) << name;
    }
    // These keys are common to the four models. Others, such as role or interval_start, belong to
    // a single model and are read by its own check.
    for (const Json& meta : f.meta) {
      for (const char* key : {"seed", "time", "group", "kind"}) EXPECT_TRUE(meta.contains(key)) << key;
    }
  }
}

void DatasetExportTest::check_shot_labels() {
  const Folder f = read_folder(folder("shot"));
  const auto& label = f.values("label");
  std::size_t positives = 0;
  for (std::size_t row = 0; row < f.meta.size(); ++row) {
    const double time = f.meta[row].at("time").get<double>();
    bool near_shot = false;
    // The label is worked out again from the truth: a row is positive when any onset, loose or in
    // a string, lies within the tolerance on either side.
    for (double onset : own_onsets(scene_of(f.meta[row]))) near_shot = near_shot || std::abs(onset - time) <= vz_datasets::kShotLabelToleranceSeconds;
    EXPECT_EQ(label[row], near_shot ? 1.0f : 0.0f) << "row " << row << " at " << time;
    EXPECT_EQ(f.meta[row].at("kind").get<std::string>() == "shot", near_shot);
    const std::string role = f.meta[row].at("role").get<std::string>();
    EXPECT_TRUE(role == "base" || role == "recovery") << role;
    positives += near_shot;
  }
  // Every shot of these scenes rises above the candidate detectors.
  EXPECT_EQ(positives, own_onsets(scenes_[0]).size() + own_onsets(scenes_[1]).size());
  // The exporter's own tally has to agree with the count made here from the truth.
  EXPECT_EQ(f.info.at("positives").get<std::size_t>(), positives);
}

// A row's time is the start of a 1.2 s window, closed at the start and open at the end. The
// fraction is the beep's place in it: a window from 2.0 s with a beep at 2.3 s has label 1 and
// fraction 0.25. Without a beep both are 0.
void DatasetExportTest::check_timer_labels() {
  const Folder f = read_folder(folder("timer"));
  const auto& label = f.values("label");
  const auto& fraction = f.values("onset_fraction");
  // Keyed by the exact onset, which works because each lookup uses the same stored truth value and
  // not a computed time.
  std::map<double, int> windows_per_beep;
  for (std::size_t row = 0; row < f.meta.size(); ++row) {
    const double start = f.meta[row].at("time").get<double>();
    // Points into scenes_, which outlives the loop, so it stays valid after the search.
    const vz_synth::TruthBeep* inside = nullptr;
    for (const auto& string : scene_of(f.meta[row]).strings) {
      if (start <= string.beep.onset && string.beep.onset < start + 1.2) inside = &string.beep;
    }
    ASSERT_EQ(label[row], inside ? 1.0f : 0.0f) << "window at " << start;
    if (inside) {
      // The fraction is a 32-bit float, so the onset is recovered only to within a small
      // tolerance.
      EXPECT_NEAR(start + fraction[row] * 1.2, inside->onset, 1e-5);
      ++windows_per_beep[inside->onset];
    } else {
      EXPECT_EQ(fraction[row], 0.0f);
    }
  }
  // Each beep lies in about twelve scan windows and four extra ones.
  EXPECT_EQ(windows_per_beep.size(), scenes_[0].strings.size() + scenes_[1].strings.size());
  for (const auto& [onset, count] : windows_per_beep) EXPECT_GE(count, 10) << onset;
}

// An interval is a reload only when both ends lie within 10 ms of the same true reload. For a
// truth of 5.000 to 8.000 s, 5.004 to 7.995 is positive, while 5.004 to 8.020 is not, its end
// being 20 ms off.
void DatasetExportTest::check_reload_labels() {
  const Folder f = read_folder(folder("reload"));
  const auto& label = f.values("label");
  std::size_t positives = 0;
  for (std::size_t row = 0; row < f.meta.size(); ++row) {
    const double left = f.meta[row].at("interval_start").get<double>();
    const double right = f.meta[row].at("interval_end").get<double>();
    bool reload = false;
    for (const auto& truth : scene_of(f.meta[row]).reloads) {
      reload = reload || (std::abs(truth.start - left) <= 0.010 && std::abs(truth.end - right) <= 0.010);
    }
    EXPECT_EQ(label[row], reload ? 1.0f : 0.0f) << left << " to " << right;
    const double centre = f.meta[row].at("time").get<double>();
    // The row's time need not be the midpoint; for a reload it only has to lie strictly between
    // the two ends.
    if (reload) {
      EXPECT_TRUE(left < centre && centre < right);
    }
    positives += reload;
  }
  // Both classes must occur, otherwise labels that are all 0 or all 1 could agree with the truth
  // without testing the distinction.
  EXPECT_GT(positives, 0u);
  EXPECT_LT(positives, f.meta.size());
}

void DatasetExportTest::check_hit_rows() {
  const Folder f = read_folder(folder("hit"));
  // One row per hit, over both scenes. This must hold before rows are paired with hits by string
  // and shot index.
  ASSERT_EQ(f.meta.size(), scenes_[0].hits.size() + scenes_[1].hits.size());
  const auto& position = f.values("position");
  for (std::size_t row = 0; row < f.meta.size(); ++row) {
    const vz_synth::Scene& scene = scene_of(f.meta[row]);
    const int string_index = f.meta[row].at("string_index").get<int>();
    const int shot_index = f.meta[row].at("shot_index").get<int>();
    for (const auto& hit : scene.hits) {
      if (hit.string_index == string_index && hit.shot_index == shot_index) {
        // The truth is narrowed to float first, as the array stores 32-bit values. x and y
        // alternate, so row 3 has them at 6 and 7.
        EXPECT_FLOAT_EQ(position[2 * row], static_cast<float>(hit.detector_x));
        EXPECT_FLOAT_EQ(position[2 * row + 1], static_cast<float>(hit.detector_y));
      }
    }
  }
  // Standardised picture values: a frame of real content, neither empty nor out of range.
  const auto& image = f.values("image");
  // The extremes are taken over the pictures of all rows together, so the bounds below hold for
  // each picture.
  const auto [low, high] = std::minmax_element(image.begin(), image.end());
  EXPECT_GE(*low, -2.2f);
  EXPECT_LE(*high, 2.7f);
  EXPECT_LT(*low, *high);
}

// Exports the shot model alone with one job and compares it with the suite's run of all models
// with two jobs. The rows must therefore depend neither on the job count nor on which other models
// are exported alongside.
void DatasetExportTest::check_same_rows_with_one_job() {
  QTemporaryDir other;
  const vz_test::ProcessResult run = run_exporter({"--model", "shot", "--split", "validation", "--videos",
                                                   QString::number(kScenes), "--seed-base", QString::number(kSeedBase),
                                                   "--jobs", "1", "--output", other.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const fs::path one = fs::path(other.path().toStdString()) / "validation" / "shot";
  for (const char* file : {"spectrum.npy", "level.npy", "prominence_features.npy", "label.npy", "meta.jsonl"}) {
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole binary files, as EXPECT_EQ
    // would.
    EXPECT_TRUE(file_bytes(one / file) == file_bytes(folder("shot") / file)) << file;
  }
}

TEST_F(DatasetExportTest, RowsOfEveryModelMatchTheScenesTruthWhateverTheJobs) {
  for (const auto& [name, check] : std::vector<std::pair<const char*, void (*)()>>{
           {"shapes", check_shapes},
           {"shot", check_shot_labels},
           {"timer", check_timer_labels},
           {"reload", check_reload_labels},
           {"hit", check_hit_rows},
           {"jobs", check_same_rows_with_one_job}}) {
    // Names the running check in each failure message, since all of them share one test.
    SCOPED_TRACE(name);
    check();
  }
}

// An edited soundtrack is the coded one turned down and encoded again: the same scene's loudest
// candidate comes out quieter by the drawn gain (give or take the second encode), and the rows say
// by how much.
// An edited scene is turned down and encoded again; its rows are measured as the analysis measures
// them, at the recording's own level, so its loudest candidate reaches full scale as a plain
// scene's does.
TEST(DatasetExportEditedTest, EditedScenesRecordTheirGainAndReachTheModelsAtTheirOwnLevel) {
  // Both exports use the same seed and a codec share of 1, so the edited share is the only option
  // that differs. The folder is read fully into memory before it is returned.
  const auto export_scene = [](const QString& edited_share, QTemporaryDir& dir) {
    const vz_test::ProcessResult run = run_exporter(
        {"--model", "shot", "--split", "validation", "--videos", "1", "--seed-base", "13", "--codec-share", "1",
         "--edited-share", edited_share, "--output", dir.path()});
    // EXPECT is needed here because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    return read_folder(fs::path(dir.path().toStdString()) / "validation" / "shot");
  };
  QTemporaryDir plain_dir, edited_dir;
  const Folder plain = export_scene("0", plain_dir);
  const Folder edited = export_scene("1", edited_dir);
  ASSERT_FALSE(plain.meta.empty());
  ASSERT_FALSE(edited.meta.empty());
  EXPECT_TRUE(plain.meta.front().at("edited_gain_db").is_null());
  const double gain_db = edited.meta.front().at("edited_gain_db").get<double>();
  // The pair runs from the mildest gain to the strongest cut: first is the upper bound and second
  // the lower.
  EXPECT_LE(gain_db, vz_datasets::kEditedGainDb.first);
  EXPECT_GE(gain_db, vz_datasets::kEditedGainDb.second);
  // One gain holds for the whole scene, so its rows must carry exactly the same number.
  for (const Json& row : edited.meta) EXPECT_EQ(row.at("edited_gain_db").get<double>(), gain_db);
  const auto loudest = [](const Folder& folder) {
    const auto& level = folder.values("level");
    return static_cast<double>(*std::max_element(level.begin(), level.end()));
  };
  // Levels are linear with full scale at 1.0. Half a decibel allows about 0.944 to 1.059; a peak
  // of 0.5 would read -6 dB and fail.
  EXPECT_NEAR(20.0 * std::log10(loudest(plain)), 0.0, 0.5);
  EXPECT_NEAR(20.0 * std::log10(loudest(edited)), 0.0, 0.5);
  EXPECT_EQ(edited.info.at("generator").at("edited_share").get<double>(), 1.0);
}

TEST(DatasetExportRefusalTest, BadOptionsEndWithStatusTwoAndWriteNothing) {
  struct Case {
    QStringList arguments;
    std::string message;
  };
  // Each case has one fault. A repeated model is refused with the same message as an unknown one.
  // Seed base 7999999999 with two videos fails because the second seed would be 8000000000, which
  // is no longer below the limit.
  const std::vector<Case> table{
      {{"--model", "shots", "--split", "train"}, "--model takes shot, timer, reload and hit"},
      {{"--model", "shot,shot", "--split", "train"}, "--model takes shot, timer, reload and hit"},
      {{"--model", "shot", "--split", "test"}, "--split must be train or validation."},
      {{"--model", "shot"}, "--split is required."},
      {{"--model", "shot", "--split", "train", "--videos", "ten"}, "--videos needs a number"},
      {{"--model", "shot", "--split", "train", "--seed-base", "7999999999", "--videos", "2"},
       "Dataset seeds must stay below 8000000000"},
      {{"--model", "shot", "--split", "train", "--codec-share", "1.5"}, "--codec-share must be between 0 and 1."},
      {{"--model", "shot", "--split", "train", "--edited-share", "-0.1"}, "--edited-share must be between 0 and 1."},
  };
  for (const Case& c : table) {
    // A fresh folder per case, so that anything found in it afterwards was written by that run.
    QTemporaryDir dir;
    QStringList arguments = c.arguments;
    // Adding a valid output folder ensures that the refusal comes from the option under test and
    // not from a missing --output.
    arguments << "--output" << dir.path();
    const vz_test::ProcessResult run = run_exporter(arguments);
    // Exactly 2 is required: a program that failed to start or crashed must not pass for a
    // refusal.
    EXPECT_EQ(run.exit_code, 2) << c.arguments.join(' ').toStdString();
    EXPECT_NE(run.standard_error.find(c.message), std::string::npos) << run.standard_error;
    EXPECT_TRUE(fs::is_empty(dir.path().toStdString())) << c.arguments.join(' ').toStdString();
  }
}

// The shapes cover Python's trailing comma in a one-element tuple, several dimensions, and a row
// count too large for 32 bits.
TEST(NpyHeaderTest, ShapesAreWrittenAsPythonTuplesInA128ByteHeader) {
  const std::vector<std::pair<std::vector<std::size_t>, std::string>> table{
      {{5}, "'shape': (5,)"},
      {{3, 1, 129, 31}, "'shape': (3, 1, 129, 31)"},
      {{12345678901, 2}, "'shape': (12345678901, 2)"},
  };
  for (const auto& [shape, text] : table) {
    const std::string header = vz_datasets::npy_header(shape);
    EXPECT_EQ(header.size(), 128u);
    // The length is given explicitly because the version ends in a zero byte, at which a plain C
    // string would stop.
    EXPECT_EQ(header.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // The header length is a little-endian 16-bit number that excludes the 10 bytes before the
    // text: 10 + 118 = 128. The casts keep a byte above 127 from turning negative.
    EXPECT_EQ(static_cast<unsigned char>(header[8]) | (static_cast<unsigned char>(header[9]) << 8), 118);
    EXPECT_NE(header.find("{'descr': '<f4', 'fortran_order': False, " + text), std::string::npos) << header;
    // The npy format ends its header with a line feed, so any padding has to come before it.
    EXPECT_EQ(header.back(), '\n');
  }
}

}  // namespace
