#include "vezureda_dederoza/analysis_classifier.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/detection/models/model_loading.hpp"

namespace vezureda_dederoza {
namespace {

// The fixture models behave predictably: level-sigmoid gives sigmoid(20 level - 8) (0.1 from
// level 0.29, 0.99 from 0.63), steep-level-sigmoid sigmoid(40 level - 30) (0.1 from 0.695),
// spectrum-probe a value above 1 for any audible candidate, audio-mean-prominence the mean of
// the primary and recovery probabilities and the level.
detection::ModelHandle fixture(const char* name) {
  return detection::load_shot_audio_model_path(std::filesystem::path(VZ_TEST_FIXTURE_DIR) / "models" / name);
}

// Silence with one single-sample click per entry: time in milliseconds -> level (0..1).
detection::SampleArray clicks(double seconds, const std::map<int, double>& levels) {
  detection::SampleArray samples(static_cast<std::size_t>(seconds * 48000), 0);
  for (const auto& [ms, level] : levels) samples[ms * 48] = static_cast<std::int16_t>(std::lround(level * 32767));
  return samples;
}

Time ms(int milliseconds) { return time_from_samples(48LL * milliseconds); }

ClassifierModels shot_models(const char* primary, const char* recovery = nullptr, const char* prominence = nullptr) {
  ClassifierModels models;
  models.shot = fixture(primary);
  if (recovery) models.recovery = fixture(recovery);
  if (prominence) models.prominence = fixture(prominence);
  return models;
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

// Beeps found on their own evidence, each -20 dB loud.
std::vector<detection::StartBeep> beeps_at(const std::vector<detection::BuzzerRange>& ranges) {
  std::vector<detection::StartBeep> beeps;
  for (const auto& range : ranges) beeps.push_back({range, 3000.0, -20.0});
  return beeps;
}

BranchRun run(const detection::SampleArray& samples, const AnalysisSettings& settings, const ClassifierModels& models,
              const std::vector<detection::BuzzerRange>& beeps = {}) {
  BranchRun r;
  r.result = run_classifier_branch(ClassifierBranchInput{
      .samples = samples,
      .settings = settings,
      .models = models,
      .beeps = beeps_at(beeps),
      .name = "clip",
      .on_status = [&](const std::string& line) { r.statuses.push_back(line); },
  });
  return r;
}

TEST(ClassifierBranchTest, AdaptiveOnlyCandidatesAreNeverAcceptedAndNothingInsideABeepIsAShot) {
  // The probe model scores every audible candidate above 1, the quiet adaptive one included.
  const auto samples = clicks(3.0, {{500, 0.9}, {1000, 0.9}, {1500, 0.06}, {2000, 0.9}, {2500, 0.9}});
  AnalysisSettings settings;
  settings.adaptive_shot_candidates = true;
  const ClassifierModels models = shot_models("spectrum-probe-shot.onnx");
  // The first beep holds the shot at 0.5 s and starts the string of the shots from 1 s; the last
  // one holds the shot at 2.5 s; the one in the pause before 2 s follows the string's start.
  const BranchRun r = run(samples, settings, models,
                          {{Time(2, 5), Time(1, 2)}, {Time(5, 4), Time(3, 2)}, {Time(5, 2), Time(13, 5)}});
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{ms(1000), ms(2000)}));
  EXPECT_EQ(ranges_of(r.result.string_beeps), (std::vector<detection::BuzzerRange>{{Time(2, 5), Time(1, 2)}}));
  EXPECT_EQ(r.statuses, (std::vector<std::string>{
                            "Ignored 2 buzzer detection(s) that did not precede a classified shot group in clip.",
                            "Audio classifier kept 2 of 5 candidate(s) in clip.",
                        }));
  EXPECT_TRUE(r.result.candidate_evidence.empty());
}

TEST(ClassifierBranchTest, NoCandidateAtAll) {
  const detection::SampleArray samples(48000, 0);
  AnalysisSettings settings;
  settings.adaptive_shot_candidates = true;
  settings.collect_correction_evidence = true;
  const ClassifierModels models = shot_models("level-sigmoid-shot.onnx", "level-sigmoid-shot.onnx", "audio-mean-prominence.onnx");
  const BranchRun r = run(samples, settings, models, {{Time(1, 10), Time(1, 5)}});
  EXPECT_TRUE(r.result.final_shots.empty());
  EXPECT_TRUE(r.result.candidate_evidence.empty());
  EXPECT_EQ(r.result.string_beeps.size(), 1u);  // sparse: the beep is kept though no shot follows
  EXPECT_EQ(r.statuses, std::vector<std::string>{"Audio classifier kept 0 of 0 candidate(s) in clip."});
}

// The export command's settings: adaptive candidates, all three shot lanes, evidence collected.
AnalysisSettings export_settings() {
  AnalysisSettings settings;
  settings.adaptive_shot_candidates = true;
  settings.enhanced_sensitivity = true;
  settings.collect_correction_evidence = true;
  return settings;
}

TEST(ClassifierBranchTest, LanesSuggestionsAndCombinedEvidence) {
  // Primary: steep sigmoid; recovery: level sigmoid; prominence: mean of the scores.
  //   0.92: primary accepts (base candidate)
  //   0.66: only the recovery lane accepts (0.9945)
  //   0.52: recovery 0.917: a recovery suggestion, and far above the recording's noise
  //   0.30: adaptive only, no lane is confident
  const auto samples = clicks(4.0, {{500, 0.92}, {1000, 0.66}, {1500, 0.52}, {2000, 0.30}, {2500, 0.92}, {3000, 0.92}});
  const ClassifierModels models = shot_models("steep-level-sigmoid-shot.onnx", "level-sigmoid-shot.onnx", "audio-mean-prominence.onnx");
  const BranchRun r = run(samples, export_settings(), models);
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{ms(500), ms(1000), ms(2500), ms(3000)}));
  EXPECT_EQ(r.result.shot_suggestions, (std::vector<Time>{ms(1500)}));
  ASSERT_EQ(r.result.candidate_evidence.size(), 6u);
  const auto& evidence = r.result.candidate_evidence;
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(evidence[i].spectrum_f32le.size(), 15996u);
    EXPECT_EQ(evidence[i].context_spectrum_f32le->size(), 32508u);
    EXPECT_EQ(evidence[i].prominence_features_f32le->size(), 84u);
    EXPECT_EQ(evidence[i].recording_noise_features_f32le->size(), 52u);
    EXPECT_TRUE(evidence[i].prominence_probability.has_value());
    EXPECT_EQ(evidence[i].accepted, i != 2 && i != 3);
    EXPECT_EQ(evidence[i].suggested, i == 2);
  }
  EXPECT_NEAR(evidence[1].enhanced_probability, 1.0 / (1.0 + std::exp(-(20 * 0.66 - 8))), 1e-4);
  EXPECT_NEAR(*evidence[3].prominence_probability,
              (evidence[3].original_probability + evidence[3].enhanced_probability + evidence[3].level) / 3, 1e-5);
  EXPECT_EQ(r.statuses.back(), "Audio classifier kept 4 of 6 candidate(s) in clip.");
}

TEST(ClassifierBranchTest, ProminenceLaneAcceptsWhatNoOtherLaneTakes) {
  // The linear probe scores every candidate far above 0.97: the prominence lane accepts the
  // adaptive candidates that no other lane takes.
  const auto samples = clicks(4.0, {{500, 0.92}, {1000, 0.35}, {2000, 0.92}});
  const ClassifierModels models = shot_models("steep-level-sigmoid-shot.onnx", "level-sigmoid-shot.onnx", "linear-probe-prominence.onnx");
  const BranchRun r = run(samples, export_settings(), models);
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{ms(500), ms(1000), ms(2000)}));
  EXPECT_TRUE(r.result.shot_suggestions.empty());
  ASSERT_EQ(r.result.candidate_evidence.size(), 3u);
  EXPECT_TRUE(r.result.candidate_evidence[1].accepted);
  EXPECT_GT(*r.result.candidate_evidence[1].prominence_probability, 0.97);
}

TEST(ClassifierBranchTest, QuieterShotsBeforeTheBeepBecomeSuggestions) {
  // Every candidate is accepted (linear probe); the one before the beep is 5 dB below the string.
  const auto samples = clicks(4.0, {{500, 0.5}, {1500, 0.92}, {2000, 0.92}});
  const ClassifierModels models = shot_models("steep-level-sigmoid-shot.onnx", "level-sigmoid-shot.onnx", "linear-probe-prominence.onnx");
  AnalysisSettings settings = export_settings();
  const std::vector<detection::BuzzerRange> beep = {{ms(1000), ms(1200)}};
  const BranchRun r = run(samples, settings, models, beep);
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{ms(1500), ms(2000)}));
  EXPECT_EQ(r.result.shot_suggestions, (std::vector<Time>{ms(500)}));
  ASSERT_EQ(r.result.candidate_evidence.size(), 3u);
  EXPECT_FALSE(r.result.candidate_evidence[0].accepted);
  EXPECT_TRUE(r.result.candidate_evidence[0].suggested);
  EXPECT_EQ(r.statuses.back(), "Audio classifier kept 2 of 3 candidate(s) in clip.");

  // Without a beep nothing is compared; with a suggestion window it is no suggestion either.
  EXPECT_EQ(run(samples, settings, models).result.final_shots, (std::vector<Time>{ms(500), ms(1500), ms(2000)}));
  settings.shot_suggestion_window_seconds = 2.0;
  const BranchRun windowed = run(samples, settings, models, beep);
  EXPECT_EQ(windowed.result.final_shots, (std::vector<Time>{ms(1500), ms(2000)}));
  EXPECT_TRUE(windowed.result.shot_suggestions.empty());
  EXPECT_FALSE(windowed.result.candidate_evidence[0].suggested);
}

TEST(ClassifierBranchTest, SuggestionWindowAndBeepFilter) {
  // Recovery level sigmoid: 0.55 scores 0.95 (suggested, not accepted at 0.99).
  const auto samples = clicks(6.0, {{1000, 0.92}, {1500, 0.55}, {2000, 0.92}, {3000, 0.55}, {4000, 0.92}, {4300, 0.55}});
  const ClassifierModels models = shot_models("steep-level-sigmoid-shot.onnx", "level-sigmoid-shot.onnx");
  AnalysisSettings settings = export_settings();
  const std::vector<detection::BuzzerRange> beep = {{ms(200), ms(600)}, {ms(4250), ms(4350)}};
  EXPECT_EQ(run(samples, settings, models, beep).result.shot_suggestions, (std::vector<Time>{ms(1500), ms(3000)}));
  settings.shot_suggestion_window_seconds = 2.5;  // within 2.5 s after some range start
  EXPECT_EQ(run(samples, settings, models, beep).result.shot_suggestions, (std::vector<Time>{ms(1500)}));
}

TEST(ClassifierBranchTest, SparseResultIsReScoredAtBoostedGains) {
  // No recovery model: a sparse result (1 accepted shot) takes enhanced evidence, whose
  // suggestions replace the others. Level 0.2 scores 0.018 with the level sigmoid (at least 0.005).
  const auto samples = clicks(3.0, {{500, 0.92}, {1000, 0.2}, {1500, 0.01}});
  AnalysisSettings settings = export_settings();
  const ClassifierModels models = shot_models("level-sigmoid-shot.onnx");
  const BranchRun r = run(samples, settings, models);
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{ms(500)}));
  EXPECT_EQ(r.result.shot_suggestions, (std::vector<Time>{ms(1000)}));
  ASSERT_EQ(r.result.candidate_evidence.size(), 3u);
  EXPECT_TRUE(r.result.candidate_evidence[1].suggested);
  EXPECT_EQ(r.result.candidate_evidence[1].enhanced_gain_db, 9.0);
  EXPECT_FALSE(r.result.candidate_evidence[1].prominence_features_f32le.has_value());
  EXPECT_EQ(r.statuses, (std::vector<std::string>{"Found 1 possible shot(s) for review in clip.",
                                                  "Audio classifier kept 1 of 3 candidate(s) in clip."}));

  // Without evidence collection the suggestions still come, with no records.
  settings.collect_correction_evidence = false;
  const BranchRun quiet = run(samples, settings, models);
  EXPECT_EQ(quiet.result.shot_suggestions, (std::vector<Time>{ms(1000)}));
  EXPECT_TRUE(quiet.result.candidate_evidence.empty());

  // Neither enhanced sensitivity nor a recovery model: baseline evidence, no suggestions.
  settings = export_settings();
  settings.enhanced_sensitivity = false;
  const BranchRun baseline = run(samples, settings, models);
  EXPECT_TRUE(baseline.result.shot_suggestions.empty());
  ASSERT_EQ(baseline.result.candidate_evidence.size(), 3u);
  EXPECT_EQ(baseline.result.candidate_evidence[1].enhanced_probability,
            baseline.result.candidate_evidence[1].original_probability);
}

TEST(ClassifierBranchTest, MarksALoudRejectedCandidateBetweenShots) {
  // Threshold 0.9999: full-scale clicks pass (0.99995), a 0.92 click scores 0.9989 and is
  // rejected although loud: a possible missed shot midway between two shots of the string.
  const auto samples = clicks(4.0, {{2000, 1.0}, {2250, 0.92}, {2500, 1.0}});
  AnalysisSettings settings;
  settings.shot_classifier_threshold = 0.9999;
  const ClassifierModels models = shot_models("steep-level-sigmoid-shot.onnx");
  const BranchRun r = run(samples, settings, models, {{ms(1000), ms(1400)}});
  EXPECT_EQ(r.result.final_shots, (std::vector<Time>{ms(2000), ms(2500)}));
  EXPECT_EQ(r.result.review_markers, (std::vector<ReviewMarker>{{ms(2250), "Review: possible missed shot"}}));
  // Before the beep the same layout belongs to no string.
  EXPECT_TRUE(run(samples, settings, models, {{ms(3000), ms(3400)}}).result.review_markers.empty());
}

TEST(ClassifierBranchTest, ModelFailuresEndTheBranch) {
  const auto samples = clicks(2.0, {{500, 0.92}, {1000, 0.92}});
  AnalysisSettings settings = export_settings();
  const std::pair<ClassifierModels, const char*> cases[] = {
      {shot_models("wrong-count-shot.onnx"), "The shot audio classifier returned an unexpected number of results."},
      {shot_models("level-sigmoid-shot.onnx", "narrow-input-shot.onnx"),
       "OpenCV could not run the bundled shot audio classifier. Pass --disable-shot-classifier to use legacy peak "
       "detection."},
      {shot_models("level-sigmoid-shot.onnx", "level-sigmoid-shot.onnx", "wrong-count-prominence.onnx"),
       "The local-loudness shot classifier returned an invalid result"},
  };
  for (const auto& [models, message] : cases) {
    try {
      run(samples, settings, models);
      ADD_FAILURE() << message;
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), message);
    }
  }
}

}  // namespace
}  // namespace vezureda_dederoza
