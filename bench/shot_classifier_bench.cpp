// Cost of the shot classifier branch per 1000 candidates: the features of every candidate plus
// one batched forward pass per model, measured on a synthetic ten-minute recording. Prints wall
// time and processor time (all threads) side by side; on a busy machine the wall time grows
// with the other load, and OpenCV's spinning worker threads add processor time.
//
//   vz-shot-classifier-bench [CANDIDATES] [SHOT_MODEL] [PROMINENCE_MODEL]
//
// Defaults: 2000 candidates and the fixture models of the test suite; pass the trained models to
// see their forward-pass cost.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "vezureda_dederoza/detection/shots/shot_candidate_inputs.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_evidence.hpp"
#include "vezureda_dederoza/detection/shots/shot_scoring.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

using namespace vezureda_dederoza;
using namespace vezureda_dederoza::detection;

namespace {

// Both figures are in seconds; print turns them into milliseconds. The processor figure can exceed
// the wall figure when several threads work at once.
struct Cost {
  double wall = 0.0;
  double processor = 0.0;
};

// This clock adds up the processor time of all threads of the process, so work done on library
// worker threads is counted too.
double processor_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The cheaper of two runs, so that a first-touch page fault or a burst of other load does not
// decide the figure.
Cost cost_of(const std::function<void()>& work) {
  // The start values are larger than a real measurement, so the first run replaces them.
  Cost best{1e300, 1e300};
  for (int run = 0; run < 2; ++run) {
    const auto wall_start = std::chrono::steady_clock::now();
    const double processor_start = processor_seconds();
    // The work is called twice, so it must overwrite or clear its results instead of adding to
    // them.
    work();
    // The two minima are taken separately, so the wall and processor figures may come from
    // different runs.
    best.processor = std::min(best.processor, processor_seconds() - processor_start);
    best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
  }
  return best;
}

// The scale converts a cost for the whole candidate list to one per 1000 candidates, and the
// factor 1000 converts seconds to milliseconds.
void print(const char* what, const Cost& cost, double scale) {
  std::printf("  %-46s %9.1f ms wall %9.1f ms processor\n", what, 1000 * cost.wall * scale,
              1000 * cost.processor * scale);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 here and is then turned away by the check for a positive
  // count.
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  // VZ_BENCH_DEFAULT_MODEL_DIR has to be a string literal, because it is joined to the file name
  // at compile time.
  const std::string shot_path = argc > 2 ? argv[2] : VZ_BENCH_DEFAULT_MODEL_DIR "/level-sigmoid-shot.onnx";
  const std::string prominence_path =
      argc > 3 ? argv[3] : VZ_BENCH_DEFAULT_MODEL_DIR "/audio-mean-prominence.onnx";
  if (count <= 0) {
    std::fprintf(stderr, "The candidate count must be positive.\n");
    return 2;
  }

  // Ten minutes of quiet noise with one decaying click per candidate, spread evenly.
  const long long length = 600LL * 48000;
  SampleArray samples(length);
  // The fixed seed gives the same noise sequence from run to run, so timings are compared on equal
  // input.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 300.0);
  // Clamping comes before the cast because converting a double outside the 16-bit range is
  // undefined.
  for (auto& s : samples) s = static_cast<std::int16_t>(std::clamp(noise(random), -32768.0, 32767.0));
  std::vector<Time> candidates;
  // Keeps one second free at both ends of the recording. With 2000 candidates the spacing is
  // 28704000 / 2000 = 14352 samples, about 0.3 s; above 11960 candidates it falls below the 2400
  // samples of a click, and neighbouring clicks overlap.
  const long long spacing = (length - 96000) / count;
  for (int i = 0; i < count; ++i) {
    const long long at = 48000 + i * spacing;
    for (int n = 0; n < 2400 && at + n < length; ++n) {
      // The click fades by a factor of e every 300 samples, leaving about 8 of the 25000 after
      // 2400 samples. The modulo term is a repeatable jitter from -1.0 to 0.99: n = 0 gives -1.0,
      // and n = 1 gives 7919 % 200 = 119, hence 0.19.
      const double v = samples[at + n] + 25000.0 * std::exp(-n / 300.0) * ((n * 7919 % 200) / 100.0 - 1.0);
      samples[at + n] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    // The candidate time is the first sample of its click.
    candidates.push_back(time_from_samples(at));
  }

  const ModelHandle shot_model = OnnxModel::load(shot_path);
  const ModelHandle prominence_model = OnnxModel::load(prominence_path);
  score_shot_candidates(samples, {candidates.front()}, *shot_model);  // warm-up

  std::vector<float> spectra;
  std::vector<double> primary, levels, prominence;
  FloatMatrix local, noise_features;
  std::vector<ShotCandidateEvidence> evidence;
  // The stages run in this order because later ones read what earlier ones leave behind: spectra
  // and levels feed the bare forward pass, and primary, local and prominence feed the evidence.
  const Cost spectra_cost = cost_of([&] { spectra = shot_audio_spectrogram_batch(samples, candidates); });
  const Cost level_cost = cost_of([&] {
    // Without this the second run of cost_of would append again, leaving two levels per candidate.
    levels.clear();
    for (const Time& t : candidates) levels.push_back(shot_candidate_level(samples, t));
  });
  // The model input is single precision; converting here keeps the copy out of the timed forward
  // pass.
  std::vector<float> level_input(levels.begin(), levels.end());
  const Cost pass_cost = cost_of([&] {
    // The result is dropped, since just the time of the pass matters. The first dimension of both
    // inputs must equal the number of candidates, as the raw pointers carry no length.
    shot_model->run_rows({{"spectrum", {count, 1, SHOT_AUDIO_SPECTRUM_ROWS, SHOT_AUDIO_SPECTRUM_COLS}, spectra.data()},
                          {"level", {count, 1}, level_input.data()}},
                         {"shot_probability"}, candidates.size());
  });
  const Cost scoring_cost = cost_of([&] { primary = score_shot_candidates(samples, candidates, *shot_model); });
  // Recovery is an alias of primary, so the scoring is timed once and counted twice in the branch
  // total below.
  const std::vector<double>& recovery = primary;
  const Cost local_cost = cost_of([&] { local = shot_local_prominence_features(samples, candidates); });
  const Cost prominence_cost = cost_of([&] {
    // Passing the local features measured above keeps their cost out of this figure.
    prominence = score_prominence_shot_candidates(samples, candidates, levels, primary, recovery,
                                                  *prominence_model, local);
  });
  const Cost noise_cost = cost_of([&] { noise_features = shot_recording_noise_features(samples, candidates, levels); });
  // Treats all candidates as accepted when the evidence is built.
  const std::set<Time> accepted(candidates.begin(), candidates.end());
  const Cost evidence_cost = cost_of([&] {
    evidence = combined_shot_candidate_evidence(samples, candidates, primary, recovery, accepted, 0.5, local,
                                                prominence, noise_features);
  });

  // For the default 2000 candidates this is 0.5, which halves the measured totals.
  const double scale = 1000.0 / count;
  std::printf("candidates: %d over %.0f s of audio\nshot model: %s\nprominence model: %s\n", count,
              length / 48000.0, shot_path.c_str(), prominence_path.c_str());
  std::printf("per 1000 candidates:\n");
  print("short spectrograms", spectra_cost, scale);
  print("levels", level_cost, scale);
  print("shot model forward pass (one batch)", pass_cost, scale);
  print("score_shot_candidates (all of the above)", scoring_cost, scale);
  print("local prominence features", local_cost, scale);
  print("prominence model forward pass (one batch)", prominence_cost, scale);
  print("recording-noise features", noise_cost, scale);
  print("combined evidence records", evidence_cost, scale);
  // Scoring counts twice, for primary and recovery. The spectrogram, level and bare forward-pass
  // costs are left out because the scoring figure already contains them.
  const Cost branch{2 * scoring_cost.wall + local_cost.wall + prominence_cost.wall + noise_cost.wall + evidence_cost.wall,
                    2 * scoring_cost.processor + local_cost.processor + prominence_cost.processor +
                        noise_cost.processor + evidence_cost.processor};
  print("features + one pass per model (primary, recovery,", branch, scale);
  std::printf("  %-46s\n", "prominence) + evidence: the export's branch");

  // The same branch end to end, side by side: every stage measuring the candidates itself (the
  // sample-based operations) against one table read by all stages (what the pipeline does).
  const Cost per_stage = cost_of([&] {
    const std::vector<double> p = score_shot_candidates(samples, candidates, *shot_model);
    // A real second scoring run, not the alias used above, so both variants pay for two passes of
    // the shot model.
    const std::vector<double> r = score_shot_candidates(samples, candidates, *shot_model);
    std::vector<double> own_levels;
    for (const Time& t : candidates) own_levels.push_back(shot_candidate_level(samples, t));
    const FloatMatrix own_local = shot_local_prominence_features(samples, candidates);
    const std::vector<double> q =
        score_prominence_shot_candidates(samples, candidates, own_levels, p, r, *prominence_model, own_local);
    const FloatMatrix own_noise = shot_recording_noise_features(samples, candidates, own_levels);
    evidence = combined_shot_candidate_evidence(samples, candidates, p, r, accepted, 0.5, own_local, q, own_noise);
  });
  const Cost one_table = cost_of([&] {
    // The table is built inside the timed work, so its cost is charged to this variant.
    const ShotCandidateInputs inputs(samples, candidates);
    const std::vector<double> p = score_shot_candidates(inputs, *shot_model);
    const std::vector<double> r = score_shot_candidates(inputs, *shot_model);
    const std::vector<double> q = score_prominence_shot_candidates(inputs, p, r, *prominence_model);
    evidence = combined_shot_candidate_evidence(inputs, p, r, accepted, 0.5, q);
  });
  print("branch, each stage measuring the candidates", per_stage, scale);
  print("branch, one table of candidate inputs", one_table, scale);
  // A ratio above 1 means that sharing one table is cheaper.
  std::printf("  %-46s %9.2f wall %9.2f processor\n", "ratio per-stage / one table", per_stage.wall / one_table.wall,
              per_stage.processor / one_table.processor);
  // Both variants overwrite the evidence, so this counts the records of the last run with the
  // shared table.
  std::printf("evidence records: %zu\n", evidence.size());
  return 0;
}
