// Start beeps of synthetic shooting runs made by the project's synthesis tool, found the way the
// analysis pipeline finds them: the decoded soundtrack at its own level, then the beeps.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "vezureda_dederoza/detection/beep/buzzer_onset.hpp"
#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"

#ifdef VZ_TEST_SYNTH_TOOL

namespace vezureda_dederoza::detection {
namespace {

// One synthetic run: its decoded soundtrack and the true beep onsets in the order the tool lists
// the strings, so entry i belongs to string i.
struct SynthRun {
  SampleArray samples;
  std::vector<long long> beep_onsets;  // sample indices
};

// Blocks until the tool has written run.wav and run.json into dir, then reads both back before
// returning, so dir has to exist only for the length of the call.
SynthRun synthesise(const QTemporaryDir& dir, int seed, int strings) {
  QProcess synth;
  synth.start(VZ_TEST_SYNTH_TOOL, {"--seed", QString::number(seed), "--output-dir", dir.path(),
                                   "--name", "run", "--strings", QString::number(strings),
                                   "--no-video", "--preset", "simple"});
  // These are EXPECT checks because ASSERT returns without a value and compiles only in void
  // functions. A failed run is recorded, and the code still goes on to the reads below.
  EXPECT_TRUE(synth.waitForFinished(300000));
  EXPECT_EQ(synth.exitCode(), 0) << synth.readAllStandardError().toStdString();
  const std::filesystem::path folder = dir.path().toStdString();
  SynthRun run;
  run.samples = decode_audio_samples(folder / "run.wav");
  const auto truth = nlohmann::json::parse(std::ifstream(folder / "run.json"));
  for (const auto& string : truth.at("strings")) {
    run.beep_onsets.push_back(string.at("beep").at("onset_sample").get<long long>());
  }
  return run;
}

TEST(BuzzerSynthTest, OneBeepPerStringAtItsOnset) {
  for (const auto& [seed, strings] : {std::pair{21, 3}, std::pair{22, 2}}) {
    QTemporaryDir dir;
    auto run = synthesise(dir, seed, strings);
    // This rewrites the samples in place before both the search and beep_onset, so the two work on
    // the same levels.
    make_level_free(run.samples);
    const auto beeps = find_start_beeps(run.samples);
    ASSERT_EQ(beeps.size(), run.beep_onsets.size()) << seed;
    // The onset comes back in seconds, so it is multiplied by 48000 to compare it with a sample
    // index.
    for (std::size_t index = 0; index < beeps.size(); ++index) {
      // Within a millisecond of the tone's first sample.
      EXPECT_NEAR(to_seconds(beep_onset(run.samples, beeps[index].range.first, beeps[index].frequency_hz)) * 48000.0,
                  static_cast<double>(run.beep_onsets[index]), 48.0)
          << "seed " << seed << " string " << index;
    }
  }
}

TEST(BuzzerSynthTest, ExportWritesOneLinePerStringWithItsFirstSplitFromTheBeep) {
  QTemporaryDir dir;
  QProcess synth;
  // Unlike synthesise, this run keeps its video, because the exporter is given three.mp4.
  synth.start(VZ_TEST_SYNTH_TOOL, {"--seed", "31", "--output-dir", dir.path(), "--name", "three",
                                   "--strings", "3", "--picture", "plain"});
  ASSERT_TRUE(synth.waitForFinished(300000));
  ASSERT_EQ(synth.exitCode(), 0) << synth.readAllStandardError().toStdString();

  QProcess exporter;
  exporter.start(VZ_TEST_BINARY, {"--run-export", dir.filePath("three.mp4"), "--output-directory",
                                  dir.filePath("out"), "--disable-shot-classifier"});
  ASSERT_TRUE(exporter.waitForFinished(600000));
  ASSERT_EQ(exporter.exitCode(), 0) << exporter.readAllStandardError().toStdString();

  const std::filesystem::path folder = dir.path().toStdString();
  std::ifstream text(folder / "out" / "vuzudera-timer-data.txt");
  std::vector<double> first_splits;
  // Each line starting with S gives the number after its first ": ". stod stops at the first
  // character that cannot belong to the number, so "S1: 1.84 0.21" would give 1.84. A file that
  // did not open yields no lines and fails the count check below.
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("S", 0) == 0) first_splits.push_back(std::stod(line.substr(line.find(": ") + 2)));
  }
  const auto truth = nlohmann::json::parse(std::ifstream(folder / "three.json"));
  ASSERT_EQ(first_splits.size(), truth.at("strings").size());
  for (std::size_t index = 0; index < first_splits.size(); ++index) {
    const auto& string = truth.at("strings")[index];
    // The first split is the first shot minus the beep: a beep at 2.0 s and a shot at 3.5 s expect
    // 1.5.
    const double expected = string.at("shots")[0].at("onset").get<double>() -
                            string.at("beep").at("onset").get<double>();
    EXPECT_NEAR(first_splits[index], expected, 0.02) << "string " << index;
  }
}

}  // namespace
}  // namespace vezureda_dederoza::detection

#endif
