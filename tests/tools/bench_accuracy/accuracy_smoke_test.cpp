// The accuracy benchmark end to end on about ten short synthetic videos: it runs, analyses every
// video (or reports why not) and gives numbers in their ranges. No accuracy targets.

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/json_text.hpp"

namespace {

using Json = foundation::json_text::Json;

// A null share passes unchecked; a number must lie in 0 to 1, both ends included.
void expect_share(const Json& value, const std::string& what) {
  if (value.is_null()) return;
  EXPECT_GE(value.get<double>(), 0.0) << what;
  EXPECT_LE(value.get<double>(), 1.0) << what;
}

// Checks how the numbers of one tally relate, not how good they are. A matched shot uses up one
// true and one detected shot, so the matches can exceed neither count: with 4 true and 3 detected
// shots, at most 3 can match.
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
  // Looking for the tools first turns a missing one into a clear message with its remedy, before
  // the long benchmark run starts.
  for (const char* tool : {"espeak-ng", "aubioonset", "ffmpeg"}) {
    ASSERT_FALSE(QStandardPaths::findExecutable(tool).isEmpty())
        << tool << " is not installed; scripts/install-deps.sh installs it";
  }
  QTemporaryDir dir;
  QProcess p;
  p.start(VZ_TEST_BENCH_TOOL, {"--smoke", "--work-dir", dir.path(), "--program", VZ_TEST_BINARY,
                               "--aubio-methods", "hfc,complex", "--aubio-thresholds", "0.3,1"});
  // Waits up to nine minutes. It is an ASSERT because the output, the exit code and the summary
  // read below mean nothing until the process has ended.
  ASSERT_TRUE(p.waitForFinished(540000));
  const std::string out = p.readAllStandardOutput().toStdString();
  const std::string err = p.readAllStandardError().toStdString();
  // A failed run stops the test here with the tool's own error text, before the summary is opened.
  ASSERT_EQ(p.exitCode(), 0) << err;
  EXPECT_NE(out.find("overall"), std::string::npos) << out;
  EXPECT_NE(out.find("aubioonset"), std::string::npos) << out;

  std::ifstream in(dir.filePath("summary.json").toStdString());
  const Json summary = foundation::json_text::parse(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  // The smoke corpus has eleven videos, but the tallies below are each expected to hold nine: the
  // two tuning videos stay out of the scores.
  EXPECT_EQ(summary.at("corpus").at("held_out_videos").get<int>(), 9);
  EXPECT_EQ(summary.at("corpus").at("tuning_videos").get<int>(), 2);

  const Json& program = summary.at("program_results").at("default settings");
  const Json& overall = program.at("groups").at("overall");
  expect_sane(overall, 9, "program");
  // Every failed video is listed with its reason.
  EXPECT_EQ(program.at("failures").size(), overall.at("failures").get<std::size_t>());
  for (const auto& f : program.at("failures")) EXPECT_FALSE(f.at("failure").get<std::string>().empty());
  EXPECT_EQ(program.at("groups").size(), 10u);  // nine groups and the overall row
  // The smoke run's gain sweep: as recorded and 24 dB quieter, each with every group.
  EXPECT_EQ(program.at("gain_steps").size(), 2u);
  // The quieter step must carry the same ten rows as the main result, so that the two can be
  // compared group by group.
  EXPECT_EQ(program.at("gain_steps").at("-24 dB").at("groups").size(), 10u);
  expect_sane(program.at("gain_steps").at("-24 dB").at("groups").at("overall"), 9, "program at -24 dB");
  for (const char* key : {"shots_with_candidate_share"}) expect_share(overall.at(key), key);
  EXPECT_NE(out.find("Gain sweep"), std::string::npos) << out;
  EXPECT_NE(out.find("cand15"), std::string::npos) << out;

  // Both methods named on the command line need their own entry, scored over the same nine videos
  // as the program.
  for (const char* method : {"hfc", "complex"}) {
    const Json& peer = summary.at("aubioonset").at(method);
    expect_sane(peer.at("groups").at("overall"), 9, method);
    // An onset detector on clean synthetic shots finds some of them.
    EXPECT_GT(peer.at("groups").at("overall").at("recall").get<double>(), 0.0) << method;
  }
}

}  // namespace

namespace {

// The benchmark against a stand-in program that reports the truth exactly (default mode) or
// misses the last shot of every string (--disable-shot-classifier): the scores must say so.
TEST(AccuracyBenchmarkSmokeTest, ScoresAPerfectReportAsPerfect) {
  ASSERT_FALSE(QStandardPaths::findExecutable("espeak-ng").isEmpty())
      << "espeak-ng is not installed; scripts/install-deps.sh installs it";
  QTemporaryDir dir;
  QProcess p;
  // Two groups in two modes keep the run small while still giving one single-string and one
  // multi-string video to score.
  p.start(VZ_TEST_BENCH_TOOL, {"--smoke", "--no-aubio", "--mode", "both", "--groups", "clean-outdoor,multi-string",
                               "--keep-results", "--work-dir", dir.path(), "--program", VZ_TEST_FAKE_EXPORT});
  ASSERT_TRUE(p.waitForFinished(900000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::ifstream in(dir.filePath("summary.json").toStdString());
  const Json summary = foundation::json_text::parse(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  // One held-out video for each chosen group, and no tuning videos.
  EXPECT_EQ(summary.at("corpus").at("held_out_videos").get<int>(), 2);
  EXPECT_EQ(summary.at("corpus").at("tuning_videos").get<int>(), 0);
  // With --no-aubio the section must be absent, not present and empty.
  EXPECT_FALSE(summary.contains("aubioonset"));
  // --keep-results: each run's manifest, per video and mode.
  const QStringList kept = QDir(dir.filePath("results")).entryList({"*.json"}, QDir::Files, QDir::Name);
  // Two videos, each analysed in two modes, leave 2 x 2 = 4 files.
  EXPECT_EQ(kept.size(), 4) << kept.join(", ").toStdString();
  for (const QString& name : kept) EXPECT_TRUE(name.endsWith("-default.json") || name.endsWith("-no-shot-classifier.json"));

  const Json& perfect = summary.at("program_results").at("default settings").at("groups");
  // The two chosen groups and the overall row.
  EXPECT_EQ(perfect.size(), 3u);
  const Json& all = perfect.at("overall");
  EXPECT_EQ(all.at("failures").get<int>(), 0);
  EXPECT_DOUBLE_EQ(all.at("precision").get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(all.at("recall").get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(all.at("beep_found_share").get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(all.at("spurious_strings_per_video").get<double>(), 0.0);
  // A split is compared only when its shots are matched, so a perfect report must leave no split
  // out.
  EXPECT_EQ(all.at("splits_evaluated").get<int>(), all.at("splits_total").get<int>());
  EXPECT_NEAR(all.at("split_error_p95_s").get<double>(), 0.0, 1e-9);
  EXPECT_DOUBLE_EQ(all.at("split_text_equal_share").get<double>(), 1.0);

  // Three strings of four shots (one in clean outdoor, two in multi-string), the last of each
  // missed.
  const Json& missing = summary.at("program_results").at("--disable-shot-classifier").at("groups").at("overall");
  EXPECT_DOUBLE_EQ(missing.at("precision").get<double>(), 1.0);
  // One missed shot in each of the three strings: of their twelve shots, nine are matched.
  EXPECT_EQ(missing.at("true_shots").get<int>() - missing.at("matched_shots").get<int>(), 3);
  // A missed last shot costs only the split that ends at it, so three strings lose three splits. A
  // shot missed in the middle would cost two, its own and the one of the shot after it.
  EXPECT_EQ(missing.at("splits_evaluated").get<int>(), missing.at("splits_total").get<int>() - 3);
}

// Shots reported 3 ms after their onsets, at two gains: the onset error says 3 ms, every shot
// has a candidate within 15 ms (the stand-in lists its shots and one more per string as
// candidates), and the attenuated copies are made once and scored like the originals.
TEST(AccuracyBenchmarkSmokeTest, OnsetErrorsAndCandidatesAtEveryGain) {
  ASSERT_FALSE(QStandardPaths::findExecutable("espeak-ng").isEmpty())
      << "espeak-ng is not installed; scripts/install-deps.sh installs it";
  QTemporaryDir dir;
  // Runs the benchmark in the same work folder each time it is called, which lets the second call
  // find the files of the first. The checks are EXPECT because ASSERT returns without a value and
  // cannot be used in a lambda that returns the output.
  auto run = [&] {
    QProcess p;
    // Each --program-arg hands over one argument, so the option --late-ms and its value 3 need one
    // each.
    p.start(VZ_TEST_BENCH_TOOL, {"--smoke", "--no-aubio", "--groups", "phone-indoor", "--gains", "0,-12",
                                 "--work-dir", dir.path(), "--program", VZ_TEST_FAKE_EXPORT,
                                 "--program-arg", "--late-ms", "--program-arg", "3"});
    EXPECT_TRUE(p.waitForFinished(900000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
  };
  const std::string out = run();
  std::ifstream in(dir.filePath("summary.json").toStdString());
  const Json summary = foundation::json_text::parse(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  const Json& steps = summary.at("program_results").at("default settings").at("gain_steps");
  ASSERT_EQ(steps.size(), 2u);
  // Both steps must give the same scores, since the delay of the reported shots does not depend on
  // the gain.
  for (const char* gain : {"0 dB", "-12 dB"}) {
    const Json& all = steps.at(gain).at("groups").at("overall");
    EXPECT_EQ(all.at("failures").get<int>(), 0) << gain;
    // A delay of 3 ms is well inside the 15 ms window, so it shows up in the onset errors and
    // costs no match.
    EXPECT_DOUBLE_EQ(all.at("recall").get<double>(), 1.0) << gain;
    // Every shot is late by the same 3 ms, so the median and the 95th percentile agree. The signed
    // median is positive because late counts as plus.
    EXPECT_NEAR(all.at("onset_error_median_s").get<double>(), 0.003, 1e-9) << gain;
    EXPECT_NEAR(all.at("onset_error_p95_s").get<double>(), 0.003, 1e-9) << gain;
    EXPECT_NEAR(all.at("onset_error_signed_median_s").get<double>(), 0.003, 1e-9) << gain;
    EXPECT_DOUBLE_EQ(all.at("shots_with_candidate_share").get<double>(), 1.0) << gain;
    EXPECT_EQ(all.at("shots_without_candidate_within_50ms").get<int>(), 0) << gain;
    EXPECT_EQ(all.at("shots_with_only_late_candidate").get<int>(), 0) << gain;
    const int strings = all.at("strings").get<int>();
    // One extra candidate per string: a string of four shots gives five candidates.
    EXPECT_EQ(all.at("candidates").get<int>(), all.at("true_shots").get<int>() + strings) << gain;
    // The rate is worked out again from the two fields it is derived from, so the three cannot
    // drift apart.
    EXPECT_NEAR(all.at("candidates_per_minute").get<double>(),
                all.at("candidates").get<double>() / all.at("minutes").get<double>(), 1e-9);
  }
  QFileInfoList made;
  // Looks in the gain folder of each corpus subfolder; where there is none, QDir lists nothing and
  // adds nothing.
  for (const QString& sub : QDir(dir.filePath("corpus")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    made += QDir(dir.filePath("corpus/" + sub + "/gain")).entryInfoList({"*.mp4"}, QDir::Files);
  }
  // One video at two gains needs one copy, as only the -12 dB step has a file made for it. ASSERT
  // guards the made[0] below.
  ASSERT_EQ(made.size(), 1);
  EXPECT_TRUE(made[0].fileName().endsWith(".-12dB.mp4")) << made[0].fileName().toStdString();
  EXPECT_NE(out.find("soundtrack -12 dB"), std::string::npos) << out;
  EXPECT_NE(out.find("Gain sweep"), std::string::npos) << out;
  // A second run reuses the attenuated copy.
  const QDateTime first = made[0].lastModified();
  // The output of this run is not needed; only its effect on the copy's modification time counts.
  run();
  // QFileInfo caches what it has read. Without the refresh the next line would compare the old
  // time with itself and pass even if the file had been written again.
  made[0].refresh();
  EXPECT_EQ(made[0].lastModified(), first);
}

// A program that fails on a video is a result to report, so the benchmark itself must still exit
// with 0 and write its summary.
TEST(AccuracyBenchmarkSmokeTest, AFailingProgramIsReportedNotFatal) {
  ASSERT_FALSE(QStandardPaths::findExecutable("espeak-ng").isEmpty())
      << "espeak-ng is not installed; scripts/install-deps.sh installs it";
  QTemporaryDir dir;
  QProcess p;
  p.start(VZ_TEST_BENCH_TOOL, {"--smoke", "--no-aubio", "--groups", "steel", "--work-dir", dir.path(), "--program",
                               VZ_TEST_FAKE_EXPORT, "--program-arg", "--fail"});
  ASSERT_TRUE(p.waitForFinished(900000));
  ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  std::ifstream in(dir.filePath("summary.json").toStdString());
  const Json summary = foundation::json_text::parse(
      std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  const Json& result = summary.at("program_results").at("default settings");
  // The one video of the group is counted as failed. Its recall is 0 and not null, so the shots of
  // a failed video count as missed and do not drop out of the score.
  EXPECT_EQ(result.at("groups").at("overall").at("failures").get<int>(), 1);
  EXPECT_DOUBLE_EQ(result.at("groups").at("overall").at("recall").get<double>(), 0.0);
  // ASSERT, because the next check reads element 0.
  ASSERT_EQ(result.at("failures").size(), 1u);
  // The reason joins the exit status to the message of the failing program.
  EXPECT_EQ(result.at("failures")[0].at("failure").get<std::string>(),
            "exit status 1: The analysis failed on purpose.");
}

TEST(AccuracyBenchmarkSmokeTest, BadArgumentsExitWithStatusTwo) {
  // The first list lacks the work folder. Each of the others gives it and has one value to be
  // refused: a group, a mode, an onset method, and a gain above 0 dB.
  for (const QStringList& args : {QStringList{"--smoke"}, QStringList{"--work-dir", "x", "--groups", "mixed"},
                                  QStringList{"--work-dir", "x", "--mode", "fast"},
                                  QStringList{"--work-dir", "x", "--aubio-methods", "wavelet"},
                                  QStringList{"--work-dir", "x", "--gains", "0,6"}}) {
    QProcess p;
    p.start(VZ_TEST_BENCH_TOOL, args);
    ASSERT_TRUE(p.waitForFinished(60000));
    // Status 2 sets refused arguments apart from a run that took place, which the other tests
    // expect to end with 0.
    EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
  }
}

}  // namespace
