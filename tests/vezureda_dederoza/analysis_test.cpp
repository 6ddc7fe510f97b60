/*
 * Runs the analysis pipeline on small generated videos and checks the clips, status lines and
 * error texts it gives back. Clicks are placed at chosen sample positions at 48000 samples per
 * second, so the times expected in the results are those positions divided by 48000. The pipeline
 * fixture writes its videos once and shares the folder between its tests, while the failure
 * wording and the plain branch are tested by direct calls with no video at all. Model loading
 * needs a fresh process per case, so there a helper prints the outcome to standard error and the
 * parent matches that text.
 */
#include "vezureda_dederoza/analysis.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "support/ffmpeg_media.hpp"
#include "support/package_directory.hpp"

namespace vezureda_dederoza {
namespace {

namespace fs = std::filesystem;

// Settings that need no model file: the plain branch, no reloads, no hit positions.
AnalysisSettings plain_settings() {
  AnalysisSettings settings;
  settings.shot_classifier = false;
  settings.reload_classifier = false;
  // Hit positioning sends a status line of its own, so leaving it on would break the tests that
  // compare the exact list of lines.
  settings.auto_position_hits = false;
  return settings;
}

// The videos are encoded once for the suite, so tests must leave alpha, beta and broken as they
// are; a test that needs another file adds it under a new name.
class AnalysisPipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder has to exist before the first call to file(), which builds its paths from it.
    directory_ = std::make_unique<QTemporaryDir>();
    // Clicks at 0.5 s, 1.25 s and 2 s, and at 0.25 s and 1 s.
    vz_test::write_video_with_samples(file("alpha.mkv"),
                                      vz_test::clicks(3.0, {24000, 60000, 96000}));
    vz_test::write_video_with_samples(file("beta.mkv"), vz_test::clicks(1.5, {12000, 48000}));
    // The name looks like a video but the content is plain text, so probing fails. The temporary
    // stream closes at the end of the statement, which puts the text on disk before any test reads
    // it.
    std::ofstream(file("broken.mp4")) << "not a video\n";
  }
  // Resetting the pointer destroys the QTemporaryDir, which removes the folder with its videos.
  static void TearDownTestSuite() { directory_.reset(); }
  static fs::path file(const char* name) {
    return fs::path(directory_->path().toStdString()) / name;
  }

  static inline std::unique_ptr<QTemporaryDir> directory_;
};

TEST_F(AnalysisPipelineTest, PlainBranchFindsTheClicksAndReportsEachVideo) {
  std::vector<std::string> statuses;
  const auto clips =
      analyze_video_paths({file("alpha.mkv"), file("beta.mkv")}, plain_settings(),
                          [&](const std::string& line) { statuses.push_back(line); });
  ASSERT_EQ(clips.size(), 2u);
  EXPECT_EQ(clips[0].metadata.name, "alpha");
  // Sample positions become exact fractions: 24000 / 48000 = 1/2, 60000 / 48000 = 5/4 and 96000 /
  // 48000 = 2, so the times are compared without a tolerance.
  EXPECT_EQ(clips[0].marker_peaks, (std::vector<Time>{Time(1, 2), Time(5, 4), Time(2)}));
  EXPECT_EQ(clips[1].marker_peaks, (std::vector<Time>{Time(1, 4), Time(1)}));
  for (const ClipAnalysis& clip : clips) {
    // A clip in which no beep is found still gets one start, at time zero, and the summary line
    // counts it as one timer string.
    EXPECT_EQ(clip.buzzer_starts, std::vector<Time>{Time(0)});
    EXPECT_EQ(clip.buzzer_start, Time(0));
    EXPECT_EQ(clip.start_time, Time(0));
    EXPECT_TRUE(clip.audio_waveform.empty());
    EXPECT_TRUE(clip.hit_positions.empty());
    EXPECT_TRUE(clip.shot_suggestions.empty());
    EXPECT_TRUE(clip.review_markers.empty());
  }
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "Analyzing alpha\u2026",
                          "Detected 3 shot(s) and 1 timer string(s) in alpha.",
                          "Analyzing beta\u2026",
                          "Detected 2 shot(s) and 1 timer string(s) in beta.",
                      }));
}

TEST_F(AnalysisPipelineTest, WaveformComesFromTheSameSamples) {
  AnalysisSettings settings = plain_settings();
  // The waveform is collected on request; the test above, which does not ask for it, expects it
  // empty.
  settings.collect_audio_waveform = true;
  const auto clips = analyze_video_paths({file("alpha.mkv")}, settings);
  ASSERT_EQ(clips[0].audio_waveform.size(), 150u);                   // 3 s at 50 values per second
  EXPECT_DOUBLE_EQ(clips[0].audio_waveform[25], 30000.0 / 32768.0);  // the click at 0.5 s
  // One value covers 48000 / 50 = 960 samples, and the click at sample 24000 is the first sample
  // of value 25 (24000 / 960). Its neighbour must therefore stay at zero, and a shift of a single
  // sample in the grouping would show here.
  EXPECT_DOUBLE_EQ(clips[0].audio_waveform[24], 0.0);
}

TEST_F(AnalysisPipelineTest, CancellationIsCheckedBetweenStages) {
  // Checks run before probing, after decoding and after shot detection of each video.
  const std::vector<std::vector<std::string>> statuses_before_failure = {
      {},
      {"Analyzing alpha\u2026"},
      {"Analyzing alpha\u2026"},
      {"Analyzing alpha\u2026", "Detected 3 shot(s) and 1 timer string(s) in alpha."},
      {"Analyzing alpha\u2026", "Detected 3 shot(s) and 1 timer string(s) in alpha.",
       "Analyzing beta\u2026"},
      {"Analyzing alpha\u2026", "Detected 3 shot(s) and 1 timer string(s) in alpha.",
       "Analyzing beta\u2026"},
  };
  // Pass n lets n - 1 checks through and cancels at the nth. Three checks for each of two videos
  // make six passes, and entry n - 1 of the table holds the lines sent by then. For example, pass
  // 4 stops before beta is probed, when alpha's summary is already out.
  for (std::size_t cancel_at = 1; cancel_at <= statuses_before_failure.size(); ++cancel_at) {
    std::vector<std::string> statuses;
    std::size_t checks = 0;
    try {
      analyze_video_paths(
          {file("alpha.mkv"), file("beta.mkv")}, plain_settings(),
          [&](const std::string& line) { statuses.push_back(line); },
          [&] { return ++checks == cancel_at; });
      ADD_FAILURE() << "check " << cancel_at << " should have cancelled";
    } catch (const AnalysisCancelled& cancelled) {
      EXPECT_STREQ(cancelled.what(), "Video analysis was cancelled.");
    }
    EXPECT_EQ(statuses, statuses_before_failure[cancel_at - 1]) << "check " << cancel_at;
  }
  // The callback would cancel at a seventh check, so a run that ends normally with the counter at
  // 6 proves that exactly six checks were made.
  std::size_t checks = 0;
  analyze_video_paths({file("alpha.mkv"), file("beta.mkv")}, plain_settings(), {},
                      [&] { return ++checks > 6; });
  EXPECT_EQ(checks, 6u);
}

TEST_F(AnalysisPipelineTest, AFailingVideoFailsTheWholeRun) {
  std::vector<std::string> statuses;
  EXPECT_THROW(analyze_video_paths({file("alpha.mkv"), file("broken.mp4"), file("beta.mkv")},
                                   plain_settings(),
                                   [&](const std::string& line) { statuses.push_back(line); }),
               AnalysisError);
  // The two lines are alpha's start and its summary, so broken.mp4 fails before a line announces
  // it.
  EXPECT_EQ(statuses.size(), 2u);  // alpha only; beta is never started
}

// Unlike the run above, a batch turns a failure into an outcome and goes on. Outcomes keep the
// order of the input paths, and std::get throws if an entry holds the other alternative, so each
// access also checks success or failure.
TEST_F(AnalysisPipelineTest, ABatchAnalysesEveryVideoAndNamesTheOnesThatFailed) {
  std::ofstream(file("empty.mp4")) << "";
  // The only input is a generated test picture, so the file is a valid video without an audio
  // stream.
  vz_test::run_ffmpeg({"-f", "lavfi", "-t", "1", "-i", "testsrc2=size=64x36:rate=5", "-c:v",
                       "mpeg4", file("silent-film.mkv").string()});
  std::vector<std::string> statuses;
  const std::vector<VideoOutcome> outcomes = analyze_video_batch(
      {file("alpha.mkv"), file("broken.mp4"), file("empty.mp4"), file("silent-film.mkv"),
       file("beta.mkv")},
      plain_settings(), [&](const std::string& line) { statuses.push_back(line); });
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(std::get<ClipAnalysis>(outcomes[0]).marker_peaks.size(), 3u);
  EXPECT_EQ(std::get<ClipAnalysis>(outcomes[4]).marker_peaks.size(), 2u);
  const std::string reasons[] = {
      "broken.mp4 could not be read as a video (Invalid data found when processing input): it is "
      "damaged or not a video file. Check that it plays in a video player, or copy it from the "
      "camera again.",
      "empty.mp4 is empty (0 bytes): its copy from the camera or card did not finish. Copy it "
      "again.",
      "silent-film.mkv has no sound track, so its start beep and shots cannot be found. Use the "
      "camera's own file, with its sound.",
  };
  // The three failing files sit at positions 1 to 3, between alpha and beta, hence i + 1. Each
  // reason must also have been sent as a status line, word for word.
  for (std::size_t i = 0; i < 3; ++i) {
    const FailedVideo& failed = std::get<FailedVideo>(outcomes[i + 1]);
    EXPECT_EQ(failed.reason, reasons[i]);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), reasons[i]), statuses.end()) << i;
  }
  EXPECT_EQ(std::get<FailedVideo>(outcomes[1]).path, file("broken.mp4"));
  // Beta comes after all the failures, so its summary as the last line shows that the batch ran to
  // its end.
  EXPECT_EQ(statuses.back(), "Detected 2 shot(s) and 1 timer string(s) in beta.");
}

TEST(VideoFailureTest, NamesTheFileAndWhatCouldNotBeDone) {
  const fs::path path = "/media/card/Stage 3.MP4";
  // Of the two lines of tool output only the last reaches the user, without the path in front of
  // it and without the line break.
  EXPECT_EQ(describe_video_failure(path, VideoStage::decode,
                                   "[aac @ 0x1] invalid band type\n/media/card/Stage 3.MP4: "
                                   "Invalid data found when processing input\n"),
            "The sound of Stage 3.MP4 could not be read (Invalid data found when processing "
            "input). It may be damaged or not completely copied; copy it from the camera or card "
            "again.");
  EXPECT_EQ(describe_video_failure(path, VideoStage::probe,
                                   "/media/card/Stage 3.MP4 does not contain a video stream."),
            "Stage 3.MP4 holds no video picture, only sound; choose the camera's video file.");
  EXPECT_EQ(describe_video_failure(path, VideoStage::probe,
                                   "/media/card/Stage 3.MP4: moov atom not found\n"),
            "Stage 3.MP4 could not be opened as a video (moov atom not found). It may be damaged "
            "or not completely copied; copy it from the camera or card again.");
  // The full stop of the inner message is dropped, because the text goes into brackets in the
  // middle of a sentence.
  EXPECT_EQ(describe_video_failure(path, VideoStage::detect, "The shot model failed."),
            "Stage 3.MP4 could not be analyzed (The shot model failed).");
}

TEST(PlainBranchTest, ShotsStartAfterTheFirstBeepAndSkipEveryBeep) {
  const auto samples = vz_test::clicks(4.0, {12000, 30000, 48000, 96000, 120000, 144000, 168000});
  const std::vector<detection::BuzzerRange> ranges{{Time(1, 2), Time(1)}, {Time(5, 2), Time(3)}};
  // 0.25 s lies before the first beep ends, 0.625 s and 1 s inside it, 2.5 s and 3 s inside the
  // second one (both ends count).
  EXPECT_EQ(plain_branch_shots(samples, plain_settings(), ranges),
            (std::vector<Time>{Time(2), Time(7, 2)}));
  // With no beep there is nothing to wait for or to skip, so all seven clicks count as shots.
  EXPECT_EQ(plain_branch_shots(samples, plain_settings(), {}).size(), 7u);
}

TEST(PlainBranchTest, StringsStartAtTheBeepsTheLoudPeaksFollow) {
  // The peak at 0.25 s comes before the beep at 0.5 s, which starts the string after the pause.
  const auto samples = vz_test::clicks(4.0, {12000, 72000, 96000, 168000});
  const std::vector<detection::StartBeep> beeps{{{Time(1, 2), Time(1)}, 3000.0, -20.0},
                                                {{Time(49, 20), Time(13, 5)}, 3000.0, -10.0}};
  // The second beep is the louder one and lies between the peaks at 2 s and 3.5 s, yet it is left
  // out: loudness alone does not make a beep the start of a string.
  EXPECT_EQ(plain_branch_string_beeps(samples, plain_settings(), beeps), (std::vector<detection::StartBeep>{beeps[0]}));
  EXPECT_TRUE(plain_branch_string_beeps(samples, plain_settings(), {}).empty());
}

// ---------------------------------------------------------------------------------------------
// Model loading. The model folder is fixed once per process, so each case runs the pipeline in a
// fresh child process (a death test re-executing this binary) whose package directory is a
// temporary folder; the child reports how the run ended on standard error.

std::string regex_escaped(const std::string& text) {
  // EXPECT_EXIT treats its last argument as a regular expression, while messages and paths hold
  // dots and brackets that must match literally. For example, "shot(s)" becomes "shot\(s\)".
  std::string escaped;
  for (const char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

[[noreturn]] void run_and_report(const std::vector<fs::path>& paths,
                                 const AnalysisSettings& settings) {
  // Counts the status lines sent before the run ended; zero in the report means that the run
  // failed before it announced a video.
  int statuses = 0;
  try {
    analyze_video_paths(paths, settings, [&](const std::string&) { ++statuses; });
    std::cerr << "statuses=" << statuses << " OK" << std::endl;
  } catch (const std::exception& error) {
    std::cerr << "statuses=" << statuses << " FAILED: " << error.what() << std::endl;
  }
  // Both outcomes exit with code 0, so the tests tell them apart by the printed text alone. _Exit
  // ends the child at once, without running destructors or exit handlers.
  std::_Exit(0);
}

class ModelLoadingDeathTest : public vz_test::PackageDirectoryDeathTest {
 protected:
  // The file exists but cannot be parsed, which takes the loader past its check for a missing file
  // and into the failure to load.
  void write_text_model(const char* name) { std::ofstream(models_ / name) << "not a network\n"; }

  // A path no prober could open: a run that reached it would fail with ffprobe's message.
  const std::vector<fs::path> unreachable_{"/nonexistent/never-probed.mp4"};
};

// The default settings ask for the reload model too, so the message also shows that the shot model
// is looked for first.
TEST_F(ModelLoadingDeathTest, MissingPrimaryShotModelFailsBeforeAnyVideo) {
  const std::string expected = "statuses=0 FAILED: The bundled shot audio model is missing: " +
                               (models_ / "shot-audio-classifier.onnx").string();
  EXPECT_EXIT(run_and_report(unreachable_, AnalysisSettings{}), ::testing::ExitedWithCode(0),
              regex_escaped(expected));
}

TEST_F(ModelLoadingDeathTest, UnreadableShotModelNamesTheWayAround) {
  write_text_model("shot-audio-classifier.onnx");
  AnalysisSettings settings;
  // This path does not exist either; the primary model's error must come first, which fixes the
  // loading order.
  settings.shot_recovery_model_path = models_ / "missing-recovery.onnx";
  EXPECT_EXIT(run_and_report(unreachable_, settings), ::testing::ExitedWithCode(0),
              regex_escaped("statuses=0 FAILED: OpenCV could not load the bundled shot audio "
                            "classifier. Reinstall OpenCV or pass --disable-shot-classifier."));
}

TEST_F(ModelLoadingDeathTest, ReloadModelIsLoadedWithoutTheShotClassifier) {
  AnalysisSettings settings;
  settings.shot_classifier = false;
  EXPECT_EXIT(run_and_report(unreachable_, settings), ::testing::ExitedWithCode(0),
              regex_escaped("statuses=0 FAILED: The bundled reload audio model is missing: " +
                            (models_ / "reload-audio-classifier.onnx").string()));
  // With the same settings, a file that is present but unreadable changes the message from missing
  // to could not load.
  write_text_model("reload-audio-classifier.onnx");
  EXPECT_EXIT(run_and_report(unreachable_, settings), ::testing::ExitedWithCode(0),
              regex_escaped("statuses=0 FAILED: OpenCV could not load the bundled reload audio "
                            "classifier. Reinstall OpenCV or pass --disable-reload-classifier."));
}

TEST_F(ModelLoadingDeathTest, ModelsOutsideTheirConditionsAreNeverOpened) {
  // This case must run to its end, so it needs a real video; its one click at sample 24000 (0.5 s)
  // is the single shot.
  QTemporaryDir media;
  const fs::path video = fs::path(media.path().toStdString()) / "clip.mkv";
  vz_test::write_video_with_samples(video, vz_test::clicks(1.0, {24000}));
  // Without the shot classifier neither timer model nor the recovery and prominence models load,
  // whatever their settings say; hit positioning alone needs no model file either.
  AnalysisSettings settings;
  settings.shot_classifier = false;
  settings.reload_classifier = false;
  // The timer model is asked for and the paths below name files that do not exist, so an attempt
  // to load one of those files would end the run as FAILED instead of OK.
  settings.timer_classifier = true;
  settings.shot_recovery_model_path = models_ / "missing-recovery.onnx";
  settings.shot_prominence_model_path = models_ / "missing-prominence.onnx";
  settings.timer_review_model_path = models_ / "missing-review.onnx";
  // "Analyzing", "Finding the hits of 1 shot(s)" and the summary.
  EXPECT_EXIT(run_and_report({video}, settings), ::testing::ExitedWithCode(0),
              regex_escaped("statuses=3 OK"));
}

}  // namespace
}  // namespace vezureda_dederoza
