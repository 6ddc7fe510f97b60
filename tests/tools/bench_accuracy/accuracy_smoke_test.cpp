// The accuracy benchmark end to end on about ten short synthetic videos: it runs, analyses every
// video (or reports why not) and gives numbers in their ranges. No accuracy targets.

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "vezureda_dederoza/json_text.hpp"

namespace {

using Json = vezureda_dederoza::json_text::Json;

void expect_share(const Json& value, const std::string& what) {
  if (value.is_null()) return;
  EXPECT_GE(value.get<double>(), 0.0) << what;
  EXPECT_LE(value.get<double>(), 1.0) << what;
}

void expect_sane(const Json& tally, int videos, const std::string& what) {
  EXPECT_EQ(tally.at("videos").get<int>(), videos) << what;
  EXPECT_GT(tally.at("true_shots").get<int>(), 0) << what;
  EXPECT_LE(tally.at("matched_shots").get<int>(), tally.at("true_shots").get<int>()) << what;
  EXPECT_LE(tally.at("matched_shots").get<int>(), tally.at("detected_shots").get<int>()) << what;
  for (const char* key : {"precision", "recall", "f1", "beep_found_share", "split_text_equal_share"}) {
    expect_share(tally.at(key), what + " " + key);
  }
  EXPECT_LE(tally.at("splits_evaluated").get<int>(), tally.at("splits_total").get<int>()) << what;
  EXPECT_GT(tally.at("minutes").get<double>(), 0.0) << what;
  EXPECT_GT(tally.at("wall_seconds").get<double>(), 0.0) << what;
}

TEST(AccuracyBenchmarkSmokeTest, RunsOnTenShortVideosWithSaneNumbers) {
  for (const char* tool : {"espeak-ng", "aubioonset", "ffmpeg"}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
  }
  QTemporaryDir dir;
  QProcess p;
  p.start(VZ_TEST_BENCH_TOOL, {"--smoke", "--work-dir", dir.path(), "--program", VZ_TEST_BINARY,
                               "--aubio-methods", "hfc,complex", "--aubio-thresholds", "0.3,1"});
  ASSERT_TRUE(p.waitForFinished(540000));
  const std::string out = p.readAllStandardOutput().toStdString();
  const std::string err = p.readAllStandardError().toStdString();
  ASSERT_EQ(p.exitCode(), 0) << err;
  EXPECT_NE(out.find("overall"), std::string::npos) << out;
  EXPECT_NE(out.find("aubioonset"), std::string::npos) << out;

  std::ifstream in(dir.filePath("summary.json").toStdString());
  const Json summary = vezureda_dederoza::json_text::parse(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  EXPECT_EQ(summary.at("corpus").at("held_out_videos").get<int>(), 8);
  EXPECT_EQ(summary.at("corpus").at("tuning_videos").get<int>(), 2);

  const Json& program = summary.at("program_results").at("default settings");
  const Json& overall = program.at("groups").at("overall");
  expect_sane(overall, 8, "program");
  // Every failed video is listed with its reason.
  EXPECT_EQ(program.at("failures").size(), overall.at("failures").get<std::size_t>());
  for (const auto& f : program.at("failures")) EXPECT_FALSE(f.at("failure").get<std::string>().empty());
  EXPECT_EQ(program.at("groups").size(), 9u);  // eight groups and the overall row

  for (const char* method : {"hfc", "complex"}) {
    const Json& peer = summary.at("aubioonset").at(method);
    expect_sane(peer.at("groups").at("overall"), 8, method);
    // An onset detector on clean synthetic shots finds some of them.
    EXPECT_GT(peer.at("groups").at("overall").at("recall").get<double>(), 0.0) << method;
  }
}

}  // namespace
