// The analysis reads a recording at its own level: the same soundtrack turned down exactly (16-bit
// PCM, no re-encoding) by 12, 24 or 30 dB gives the same timer data, the same shots and the same
// string starts through the real executable and its bundled models. Times may move by the
// rounding of the quieter copy's faintest samples, a few samples at most.

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/ffmpeg_media.hpp"
#include "support/process_runner.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"

namespace vezureda_dederoza {
namespace {
namespace fs = std::filesystem;

#ifdef VZ_TEST_SYNTH_TOOL
// The lines of a video's timer data without the file name each ends with.
std::vector<std::string> splits_of(const std::string& timer_data) {
  std::vector<std::string> lines;
  std::istringstream in(timer_data);
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, line.rfind(')') + 1));
  return lines;
}

void expect_same_times(const nlohmann::json& reference, const nlohmann::json& copy, const char* key,
                       const std::string& what) {
  const auto a = reference[key].get<std::vector<double>>();
  const auto b = copy[key].get<std::vector<double>>();
  ASSERT_EQ(a.size(), b.size()) << what << " " << key;
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 0.0005) << what << " " << key << " " << i;
}

TEST(LevelFreeExportTest, ExactlyQuieterCopiesGiveTheSameTimerData) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const fs::path root(temp.path().toStdString());
  const std::vector<double> gains{0.0, -12.0, -24.0, -30.0};
  struct Run {
    const char* seed;
    const char* condition;
  };
  QStringList videos;
  for (const Run& run : {Run{"8123", "multi-string"}, Run{"8124", "phone-indoor"}}) {
    const QString name = QString("run-%1").arg(run.seed);
    const vz_test::ProcessResult synth = vz_test::run_program(
        VZ_TEST_SYNTH_TOOL, {"--seed", run.seed, "--output-dir", QString::fromStdString(root.string()), "--name",
                             name, "--strings", "2", "--shots-per-string", "5", "--preset", "realistic",
                             "--condition", run.condition, "--no-video"});
    ASSERT_EQ(synth.exit_code, 0) << synth.standard_error;
    // The camera's soundtrack as the program decodes it, then exact copies at each gain.
    const detection::SampleArray recorded =
        detection::decode_audio_samples(root / (name.toStdString() + ".wav"));
    for (const double gain : gains) {
      detection::SampleArray copy = recorded;
      detection::apply_recording_gain(copy, gain);
      const fs::path video = root / (name.toStdString() + "." + std::to_string(static_cast<int>(-gain)) + ".mkv");
      vz_test::write_video_with_samples(video, copy);
      videos << QString::fromStdString(video.string());
    }
  }
  const fs::path manifest = root / "result.json";
  QStringList arguments{"--run-export"};
  arguments << videos << "--output-directory" << QString::fromStdString(root.string()) << "--no-output-file"
            << "--result-json" << QString::fromStdString(manifest.string());
  const vz_test::ProcessResult result = vz_test::run_binary(arguments);
  ASSERT_EQ(result.exit_code, 0) << result.standard_error;
  std::ifstream file(manifest);
  const auto parsed = nlohmann::json::parse(file);
  const auto& analysed = parsed["videos"];
  ASSERT_EQ(analysed.size(), static_cast<std::size_t>(videos.size()));
  for (std::size_t run = 0; run < analysed.size(); run += gains.size()) {
    const nlohmann::json& reference = analysed[run];
    ASSERT_FALSE(reference["shot_times"].empty());
    for (std::size_t k = 1; k < gains.size(); ++k) {
      const nlohmann::json& copy = analysed[run + k];
      const std::string what = copy["source"].get<std::string>();
      EXPECT_EQ(splits_of(reference["timer_data"].get<std::string>()), splits_of(copy["timer_data"].get<std::string>()))
          << what;
      expect_same_times(reference, copy, "shot_times", what);
      expect_same_times(reference, copy, "string_starts", what);
    }
  }
}
#endif

}  // namespace
}  // namespace vezureda_dederoza
