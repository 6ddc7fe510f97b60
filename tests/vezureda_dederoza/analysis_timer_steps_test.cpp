// The classifier branch's string starts: the beeps the accepted shots follow, every beep kept when a
// sparse result cannot judge them, and the review timer model proposing disagreements either way.

#include <gtest/gtest.h>

#include <map>

#include "vezureda_dederoza/analysis_classifier.hpp"
#include "vezureda_dederoza/detection/models/onnx_model.hpp"

namespace vezureda_dederoza {
namespace {

// level-sigmoid-shot accepts a click of level 0.9 (probability about 1); steady-timer (as the review
// model) places a beep 0.6 s after the start of its scan (5.6 s for a stage starting at 10 s) with
// confidence 0.97.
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

std::vector<detection::BuzzerRange> ranges_of(const std::vector<detection::StartBeep>& beeps) {
  std::vector<detection::BuzzerRange> ranges;
  for (const auto& beep : beeps) ranges.push_back(beep.range);
  return ranges;
}

struct BranchRun {
  ClassifierBranchResult result;
  std::vector<std::string> statuses;
};

detection::StartBeep beep(Time from, Time to, double level_db) { return {{std::move(from), std::move(to)}, 3000.0, level_db}; }

BranchRun run(const detection::SampleArray& samples, const ClassifierModels& models,
              std::vector<detection::StartBeep> beeps) {
  static const AnalysisSettings settings;
  BranchRun r;
  r.result = run_classifier_branch(ClassifierBranchInput{
      .samples = samples,
      .settings = settings,
      .models = models,
      .beeps = std::move(beeps),
      .name = "clip",
      .on_status = [&](const std::string& line) { r.statuses.push_back(line); },
  });
  return r;
}

ClassifierModels models_with(const char* review) {
  ClassifierModels models;
  models.shot = fixture("level-sigmoid-shot.onnx");
  if (review) models.timer_review = fixture(review);
  return models;
}

TEST(ClassifierStringStartsTest, TheLoudestBeepBeforeAStringStartsItAndStrayOnesAreIgnored) {
  // Three shots from 10 s: not sparse. The beep at 1 s ends 8.5 s before them; of the two within
  // reach the louder starts the string (a neighbour's beep is the quieter one).
  const BranchRun r = run(clicks(12.0, {10000, 10500, 11000}), models_with(nullptr),
                          {beep(t(1), t(3, 2), -10.0), beep(t(7), t(37, 5), -34.0), beep(t(8), t(42, 5), -12.0)});
  EXPECT_EQ(ranges_of(r.result.string_beeps), (std::vector<detection::BuzzerRange>{{t(8), t(42, 5)}}));
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{t(10), t(21, 2), t(11)}));
  EXPECT_EQ(r.statuses, (std::vector<std::string>{
                            "Ignored 2 buzzer detection(s) that did not precede a classified shot group in clip.",
                            "Audio classifier kept 3 of 3 candidate(s) in clip.",
                        }));
}

TEST(ClassifierStringStartsTest, SparseResultKeepsItsBeepButIsStillReviewed) {
  // Two shots: sparse. The beep (4.0..4.5 s) stays although it precedes no stage; the review model
  // disagrees with it (5.6 s vs 4.0 s).
  const BranchRun r = run(clicks(12.0, {10000, 10500}), models_with("steady-timer.onnx"), {beep(t(4), t(9, 2), -20.0)});
  EXPECT_EQ(ranges_of(r.result.string_beeps), (std::vector<detection::BuzzerRange>{{t(4), t(9, 2)}}));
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

}  // namespace
}  // namespace vezureda_dederoza
