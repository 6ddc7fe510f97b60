// A recording made at low gain through the real executable with the bundled models: the same
// generated strings, once as made and once 20 dB quieter, must give the same shots (every shot
// time the shot's onset), a beep for every string and the same splits to within a centisecond
// (the quiet copy's beeps may come from the timer model rather than the tone detectors, whose
// level thresholds are absolute, and start a few milliseconds apart).

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/process_runner.hpp"

namespace vezureda_dederoza {
namespace {
namespace fs = std::filesystem;

#ifdef VZ_TEST_SYNTH_TOOL
struct Export {
  nlohmann::json video;
  std::string timer_data;
};

Export export_video(const fs::path& video, const fs::path& out) {
  const fs::path manifest = out / "result.json";
  const vz_test::ProcessResult result = vz_test::run_binary(
      {"--run-export", QString::fromStdString(video.string()), "--output-directory",
       QString::fromStdString(out.string()), "--result-json", QString::fromStdString(manifest.string())});
  EXPECT_EQ(result.exit_code, 0) << result.standard_error;
  std::ifstream file(manifest);
  const auto parsed = nlohmann::json::parse(file, nullptr, false);
  if (parsed.is_discarded()) return {};
  return {parsed["videos"][0], parsed["combined_timer_data"].get<std::string>()};
}

TEST(QuietRecordingExportTest, TwentyDecibelsQuieterGivesTheSameShotsAndBeeps) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const fs::path root(temp.path().toStdString());
  const vz_test::ProcessResult synth = vz_test::run_program(
      VZ_TEST_SYNTH_TOOL, {"--seed", "5", "--output-dir", QString::fromStdString(root.string()), "--name",
                           "run", "--strings", "2", "--shots-per-string", "5", "--picture", "plain"});
  ASSERT_EQ(synth.exit_code, 0) << synth.standard_error;
  const vz_test::ProcessResult quiet = vz_test::run_program(
      "ffmpeg", {"-v", "error", "-i", QString::fromStdString((root / "run.mp4").string()), "-af", "volume=-20dB",
                 "-c:v", "copy", QString::fromStdString((root / "quiet.mp4").string())});
  ASSERT_EQ(quiet.exit_code, 0) << quiet.standard_error;

  const Export loud_export = export_video(root / "run.mp4", root / "loud-out");
  const Export quiet_export = export_video(root / "quiet.mp4", root / "quiet-out");

  std::ifstream truth_file(root / "run.json");
  const auto truth = nlohmann::json::parse(truth_file);
  std::vector<double> onsets;
  for (const auto& string : truth["strings"]) {
    for (const auto& shot : string["shots"]) onsets.push_back(shot["onset"].get<double>());
  }
  for (const Export* result : {&loud_export, &quiet_export}) {
    const auto shots = result->video["shot_times"].get<std::vector<double>>();
    ASSERT_EQ(shots.size(), onsets.size()) << result->video["shot_times"].dump();
    for (std::size_t i = 0; i < shots.size(); ++i) EXPECT_NEAR(shots[i], onsets[i], 0.001) << i;
    EXPECT_EQ(result->video["string_starts"].size(), truth["strings"].size());
  }
  const auto loud_shots = loud_export.video["shot_times"].get<std::vector<double>>();
  const auto quiet_shots = quiet_export.video["shot_times"].get<std::vector<double>>();
  ASSERT_EQ(loud_shots.size(), quiet_shots.size());
  for (std::size_t i = 0; i < loud_shots.size(); ++i) EXPECT_NEAR(loud_shots[i], quiet_shots[i], 0.0002) << i;
  const auto loud_starts = loud_export.video["string_starts"].get<std::vector<double>>();
  const auto quiet_starts = quiet_export.video["string_starts"].get<std::vector<double>>();
  ASSERT_EQ(loud_starts.size(), quiet_starts.size());
  for (std::size_t i = 0; i < loud_starts.size(); ++i) EXPECT_NEAR(loud_starts[i], quiet_starts[i], 0.01) << i;
  EXPECT_EQ(loud_export.timer_data.size(), quiet_export.timer_data.size() + std::string("run.mp4").size() * 2 -
                                               std::string("quiet.mp4").size() * 2)
      << "both texts hold the same lines of splits";
}
#endif

}  // namespace
}  // namespace vezureda_dederoza
