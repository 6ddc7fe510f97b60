// The classifier branch's start-beep steps: beeps overlapping shots dropped, the timer model
// adding and dropping beeps unless a sparse result keeps its detected one, and the review timer
// model proposing disagreements in either case.

#include <gtest/gtest.h>

#include <map>

#include "vezureda_dederoza/analysis_classifier.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"

namespace vezureda_dederoza {
namespace {

// level-sigmoid-shot accepts a click of level 0.9 (probability about 1); steady-timer places a
// beep 0.6 s after the start of its scan (5.6 s for a stage starting at 10 s) with confidence 0.97.
detection::ModelHandle fixture(const char* name) {
  return detection::OnnxModel::load(std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models" / name);
}

detection::SampleArray clicks(double seconds, const std::vector<int>& milliseconds) {
  detection::SampleArray samples(static_cast<std::size_t>(seconds * 48000), 0);
  for (const int ms : milliseconds) samples[ms * 48] = 29490;  // level 0.9
  return samples;
}

Time t(long numerator, long denominator = 1) {
  Time time(numerator, denominator);
  time.canonicalize();
  return time;
}

struct BranchRun {
  ClassifierBranchResult result;
  std::vector<std::string> statuses;
};

BranchRun run(const detection::SampleArray& samples, const ClassifierModels& models,
              std::vector<detection::BuzzerRange> ranges) {
  static const AnalysisSettings settings;
  BranchRun r;
  r.result = run_classifier_branch(ClassifierBranchInput{
      .samples = samples,
      .settings = settings,
      .models = models,
      .buzzer_ranges = std::move(ranges),
      .name = "clip",
      .on_status = [&](const std::string& line) { r.statuses.push_back(line); },
      .detect_buzzer_ranges = {},
  });
  return r;
}

ClassifierModels models_with(const char* timer, const char* review) {
  ClassifierModels models;
  models.shot = fixture("level-sigmoid-shot.onnx");
  if (timer) models.timer = fixture(timer);
  if (review) models.timer_review = fixture(review);
  return models;
}

TEST(ClassifierTimerStepsTest, TimerModelReplacesAStrayBeep) {
  // Three shots from 10 s: not sparse. The range at 1.0..1.5 s ends 8.5 s before them.
  const BranchRun r = run(clicks(12.0, {10000, 10500, 11000}), models_with("steady-timer.onnx", nullptr),
                          {{t(1), t(3, 2)}});
  EXPECT_EQ(r.result.buzzer_ranges, (std::vector<detection::BuzzerRange>{{t(28, 5), t(25, 4)}}));
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{t(10), t(21, 2), t(11)}));
  EXPECT_TRUE(r.result.timer_review_candidates.empty());
  EXPECT_EQ(r.statuses, (std::vector<std::string>{
                            "Timer classifier added 1 high-confidence buzzer(s) in clip.",
                            "Ignored 1 buzzer detection(s) that did not precede a classified shot group in clip.",
                            "Audio classifier kept 3 of 3 candidate(s) in clip.",
                        }));
}

TEST(ClassifierTimerStepsTest, SparseResultKeepsItsBeepButIsStillReviewed) {
  // Two shots: sparse. The detected beep (4.0..4.5 s) stays although it precedes no stage and the
  // timer model would place another; the review model disagrees with it (5.6 s vs 4.0 s).
  const BranchRun r = run(clicks(12.0, {10000, 10500}), models_with("steady-timer.onnx", "steady-timer.onnx"),
                          {{t(4), t(9, 2)}});
  EXPECT_EQ(r.result.buzzer_ranges, (std::vector<detection::BuzzerRange>{{t(4), t(9, 2)}}));
  ASSERT_EQ(r.result.timer_review_candidates.size(), 1u);
  const TimerReviewCandidate& proposal = r.result.timer_review_candidates[0];
  EXPECT_EQ(proposal.timestamp, t(28, 5));
  EXPECT_EQ(proposal.shot_group_start, t(10));
  EXPECT_EQ(proposal.replaces_timestamp, std::nullopt);  // 6 s before the stage
  EXPECT_EQ(r.statuses, (std::vector<std::string>{
                            "Timer review model found 1 location(s) to verify in clip.",
                            "Audio classifier kept 2 of 2 candidate(s) in clip.",
                        }));
}

TEST(ClassifierTimerStepsTest, LevelRecoveryRunsWithoutTheTimerModel) {
  // A loud 2 kHz tone (-10.5 dBFS, below the shot candidates' -8 dBFS) over 8.0..8.5 s before
  // three shots: recovered one 10 ms level window after its start.
  detection::SampleArray samples = clicks(12.0, {10000, 10500, 11000});
  for (long n = 384000; n < 408000; ++n) samples[n] = (n / 12) % 2 ? 9830 : -9830;
  const BranchRun r = run(samples, models_with(nullptr, nullptr), {});
  EXPECT_EQ(r.result.buzzer_ranges, (std::vector<detection::BuzzerRange>{{t(801, 100), t(17, 2)}}));
  EXPECT_EQ(r.statuses, (std::vector<std::string>{
                            "Recovered 1 pre-shot buzzer(s) from sustained audio in clip.",
                            "Audio classifier kept 3 of 3 candidate(s) in clip.",
                        }));
}

TEST(ClassifierTimerStepsTest, ABeepHoldingAShotGoesBeforeTheTimerModelRuns) {
  // The range 9.9..10.2 s holds the shot at 10 s: dropped (one message), then the timer model
  // finds the stage without a beep and adds one.
  const BranchRun r = run(clicks(12.0, {10000, 10500, 11000}), models_with("steady-timer.onnx", nullptr),
                          {{t(99, 10), t(51, 5)}, {t(10), t(51, 5)}});
  EXPECT_EQ(r.result.buzzer_ranges, (std::vector<detection::BuzzerRange>{{t(28, 5), t(25, 4)}}));
  EXPECT_EQ(r.statuses, (std::vector<std::string>{
                            "Ignored a buzzer detection that overlapped a classified shot in clip.",
                            "Timer classifier added 1 high-confidence buzzer(s) in clip.",
                            "Audio classifier kept 3 of 3 candidate(s) in clip.",
                        }));
}

}  // namespace
}  // namespace vezureda_dederoza
