#include "vezureda_dederoza/analysis_classifier.hpp"

#include <gtest/gtest.h>

#include "support/ffmpeg_media.hpp"

namespace vezureda_dederoza {
namespace {

// Until shot scoring lands the branch scores every candidate 1.0, so this covers what the branch
// decides around the scores: which candidates may be accepted, the buzzer overlap rule, the
// sparse-result rule and the final filtering.
TEST(ClassifierBranchTest, AdaptiveOnlyCandidatesAreNeverAcceptedAndOverlappedBeepsAreDropped) {
  auto samples = vz_test::clicks(3.0, {24000, 48000, 96000, 120000});
  samples[72000] = 2000;  // quiet: only the adaptive detector proposes it
  AnalysisSettings settings;
  settings.adaptive_shot_candidates = true;
  const ClassifierModels models;
  std::vector<std::string> statuses;
  const ClassifierBranchResult result = run_classifier_branch(ClassifierBranchInput{
      .samples = samples,
      .settings = settings,
      .models = models,
      // The first range holds the shot at 0.5 s, the last one the shot at 2.5 s.
      .buzzer_ranges = {{Time(2, 5), Time(1, 2)},
                        {Time(5, 4), Time(3, 2)},
                        {Time(5, 2), Time(13, 5)}},
      .name = "clip",
      .on_status = [&](const std::string& line) { statuses.push_back(line); },
  });
  EXPECT_EQ(result.final_shots, (std::vector<Time>{Time(1, 2), Time(1), Time(2), Time(5, 2)}));
  EXPECT_EQ(result.buzzer_ranges, (std::vector<detection::BuzzerRange>{{Time(5, 4), Time(3, 2)}}));
  EXPECT_EQ(statuses, (std::vector<std::string>{
                          "Ignored a buzzer detection that overlapped a classified shot in clip.",
                          "Audio classifier kept 4 of 5 candidate(s) in clip.",
                      }));
}

TEST(ClassifierBranchTest, NoCandidateAtAll) {
  const detection::SampleArray samples(48000, 0);
  const AnalysisSettings settings;
  const ClassifierModels models;
  std::vector<std::string> statuses;
  const ClassifierBranchResult result = run_classifier_branch(ClassifierBranchInput{
      .samples = samples,
      .settings = settings,
      .models = models,
      .buzzer_ranges = {{Time(1, 10), Time(1, 5)}},
      .name = "quiet",
      .on_status = [&](const std::string& line) { statuses.push_back(line); },
  });
  EXPECT_TRUE(result.final_shots.empty());
  EXPECT_TRUE(result.candidate_evidence.empty());
  EXPECT_EQ(result.buzzer_ranges.size(), 1u);  // sparse: the detected beep is kept as it is
  EXPECT_EQ(statuses,
            std::vector<std::string>{"Audio classifier kept 0 of 0 candidate(s) in quiet."});
}

}  // namespace
}  // namespace vezureda_dederoza
