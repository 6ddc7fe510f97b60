/*
 * Compares the loudness of each shot candidate with its surroundings and feeds one set of these
 * comparisons to the prominence model. Both feature functions first reduce the whole recording to
 * a peak and an RMS per block, then read ranges of blocks to the left and right of each candidate,
 * leaving out the blocks next to it. The rows hold the candidate's level in dB followed by its
 * distance in dB from several percentiles, window by window. The scoring functions check that all
 * inputs have one entry per candidate, obtain the features and run the model over them in one
 * call.
 */
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "vezureda_dederoza/detection/models/input_alignment.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Peak and RMS of every block of the whole recording (amplitudes = |sample| / 32767; the last
// block is padded with zeros, which count in its RMS). Computed once per call so that each
// candidate only reads block ranges.
struct BlockStatistics {
  long long block_samples = 0;
  std::vector<double> peak;
  std::vector<double> rms;
  // Peak and RMS have the same length, so either one gives the number of blocks.
  long long count() const { return static_cast<long long>(peak.size()); }
};

BlockStatistics block_statistics(SampleView samples, long long block_samples) {
  BlockStatistics stats;
  stats.block_samples = block_samples;
  const long long total = static_cast<long long>(samples.size());
  // Rounds up so that a partial last block is kept: 1000 samples in blocks of 480 give 3 blocks,
  // the last with 40 samples. An empty recording gives no blocks.
  const long long count = (total + block_samples - 1) / block_samples;
  stats.peak.resize(count);
  stats.rms.resize(count);
  for (long long b = 0; b < count; ++b) {
    const long long start = b * block_samples;
    const long long stop = std::min(total, start + block_samples);
    int peak = 0;
    double squares = 0.0;
    for (long long i = start; i < stop; ++i) {
      // Widened to int before abs, because the magnitude of -32768 does not fit in 16 bits. That
      // sample gives an amplitude slightly above 1.
      const int magnitude = std::abs(static_cast<int>(samples[i]));
      peak = std::max(peak, magnitude);
      const double amplitude = magnitude / 32767.0;
      squares += amplitude * amplitude;
    }
    stats.peak[b] = peak / 32767.0;
    // Divides by the full block length even for the partial block: 40 full-scale samples in a
    // block of 480 give sqrt(40 / 480), about 0.29.
    stats.rms[b] = std::sqrt(squares / static_cast<double>(block_samples));
  }
  return stats;
}

long long blocks_of(double seconds, double block_seconds) {
  return static_cast<long long>(std::nearbyint(seconds / block_seconds));
}

long long samples_of(double seconds) {
  return static_cast<long long>(std::nearbyint(seconds * DEFAULT_ANALYSIS_SAMPLE_RATE));
}

// Percentile with linear interpolation between closest ranks (the median is the 50th); `values`
// is scratch space and gets reordered. Empty input gives 0.
double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0.0;
  // With the values 10, 20, 30, 40 and p = 75 the position is 2.25: rank 2 holds 30, rank 3 holds
  // 40, and the result is 32.5.
  const double position = p / 100.0 * static_cast<double>(values.size() - 1);
  const auto lower = static_cast<std::size_t>(std::floor(position));
  const double fraction = position - static_cast<double>(lower);
  std::nth_element(values.begin(), values.begin() + lower, values.end());
  const double low = values[lower];
  if (fraction == 0.0 || lower + 1 >= values.size()) return low;
  // nth_element leaves everything after lower at least as large as values[lower], so the smallest
  // of that part is the next rank and no full sort is needed.
  const double high = *std::min_element(values.begin() + lower + 1, values.end());
  return low + (high - low) * fraction;
}

// Block ranges around a candidate's centre block with the centre and E blocks on each side left
// out: [left_start, left_stop) and [right_start, right_stop).
struct Surroundings {
  long long left_start, left_stop, right_start, right_stop;
};

// Rounds to the nearest block index, so a candidate 2.6 blocks into the recording gets block 3.
// The clamp keeps a candidate near the end on an existing block; with no blocks at all the result
// is 0.
long long centre_block(const Time& candidate, double block_seconds, long long count) {
  const long long centre = static_cast<long long>(std::nearbyint(to_seconds(candidate) / block_seconds));
  return std::clamp<long long>(centre, 0, std::max<long long>(0, count - 1));
}

// With centre 2, radius 5, exclusion 1 and 10 blocks, the left range is [0, 1) and the right one
// [4, 8). The max and min calls keep both ranges inside the recording and never reversed, so a
// side without blocks becomes an empty range that gather can copy as it is.
Surroundings surroundings(long long centre, long long radius, long long exclusion, long long count) {
  Surroundings s;
  s.left_start = std::max<long long>(0, centre - radius);
  s.left_stop = std::max(s.left_start, centre - exclusion);
  s.right_start = std::min(count, centre + exclusion + 1);
  s.right_stop = std::max(s.right_start, std::min(count, centre + radius + 1));
  return s;
}

void gather(const std::vector<double>& source, long long start, long long stop, std::vector<double>& out) {
  out.insert(out.end(), source.begin() + start, source.begin() + stop);
}

// Both sides together, or the single value 0 when there is nothing around.
void gather_both(const std::vector<double>& source, const Surroundings& s, std::vector<double>& out) {
  out.clear();
  gather(source, s.left_start, s.left_stop, out);
  gather(source, s.right_start, s.right_stop, out);
  if (out.empty()) out.push_back(0.0);
}

// A silent reference counts as -100 dB, so a candidate at -10 dB stands 90 dB above it. The clamp
// bounds the model input at both ends.
float contrast(double candidate_db, double reference) {
  return static_cast<float>(std::clamp(candidate_db - amplitude_db(reference), -60.0, 100.0));
}

// The names follow the column order of the feature rows: the level first, then all statistics of
// one window before the next window. The number in a name is the full width, twice the radius:
// 0.25 s at a unit_scale of 1000 gives 500.
std::vector<std::string> feature_names(const char* unit, std::span<const double> radii,
                                       std::span<const char* const> stats, double unit_scale) {
  std::vector<std::string> names{"candidate_peak_dbfs"};
  for (double radius : radii) {
    const auto width = static_cast<long long>(std::nearbyint(2.0 * radius * unit_scale));
    for (const char* stat : stats) {
      names.push_back(std::string("peak_minus_") + stat + "_" + std::to_string(width) + unit);
    }
  }
  return names;
}

}  // namespace

const std::vector<std::string>& SHOT_LOCAL_PROMINENCE_FEATURE_NAMES() {
  // The order must match the order in which shot_local_prominence_features writes its columns.
  static const char* const stats[] = {"median_peak", "p75_peak", "median_rms", "p75_pre", "p75_post"};
  static const std::vector<std::string> names =
      feature_names("ms", SHOT_LOCAL_PROMINENCE_WINDOWS_SECONDS, stats, 1000.0);
  return names;
}

const std::vector<std::string>& SHOT_RECORDING_NOISE_FEATURE_NAMES() {
  // The order must match the writes in shot_recording_noise_features.
  static const char* const stats[] = {"median_peak", "p75_peak", "median_rms", "p75_rms"};
  static const std::vector<std::string> names =
      feature_names("s", SHOT_RECORDING_NOISE_WINDOWS_SECONDS, stats, 1.0);
  return names;
}

double amplitude_db(double amplitude) {
  // The inner max avoids the logarithm of 0 and puts the floor at 0.00001, which is -100 dB. An
  // amplitude of 1 gives 0 dB and 0.1 gives -20 dB.
  return std::max(-100.0, 20.0 * std::log10(std::max(amplitude, 0.00001)));
}

// Fills one row per candidate, in candidate order. Given levels are used as they are; without them
// each level is measured at gain 0. The block statistics are computed once, before the loop, since
// they do not depend on the candidate.
FloatMatrix shot_local_prominence_features(SampleView samples, const std::vector<Time>& candidates,
                                           const std::optional<std::vector<double>>& levels) {
  FloatMatrix features(static_cast<int>(candidates.size()), SHOT_LOCAL_PROMINENCE_FEATURE_COUNT);
  if (candidates.empty()) return features;
  require_aligned(!levels || levels->size() == candidates.size(),
                  "shot candidates and prominence levels must align");
  const double block_seconds = SHOT_LOCAL_PROMINENCE_BLOCK_SECONDS;
  const BlockStatistics stats =
      block_statistics(samples, samples_of(block_seconds));
  const long long exclusion = blocks_of(SHOT_LOCAL_PROMINENCE_EXCLUSION_SECONDS, block_seconds);
  std::vector<double> scratch;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    float* row = features.row(static_cast<int>(i));
    const double level = levels ? (*levels)[i] : shot_candidate_level(samples, candidates[i], 0.0);
    const double level_db = amplitude_db(level);
    row[0] = static_cast<float>(level_db);
    const long long centre = centre_block(candidates[i], block_seconds, stats.count());
    int column = 1;
    for (double radius_seconds : SHOT_LOCAL_PROMINENCE_WINDOWS_SECONDS) {
      // At least one block wider than the exclusion; otherwise a short window would leave nothing
      // to compare with, even in the middle of a recording.
      const long long radius = std::max(exclusion + 1, blocks_of(radius_seconds, block_seconds));
      const Surroundings s = surroundings(centre, radius, exclusion, stats.count());
      gather_both(stats.peak, s, scratch);
      row[column++] = contrast(level_db, percentile(scratch, 50.0));
      // percentile has reordered scratch by now, but it still holds the same values, so it can be
      // used again for another percentile.
      row[column++] = contrast(level_db, percentile(scratch, 75.0));
      gather_both(stats.rms, s, scratch);
      row[column++] = contrast(level_db, percentile(scratch, 50.0));
      // The before and after columns look at one side each. When that side has no blocks, as
      // before a candidate at the very start, percentile returns 0 and the reference becomes -100
      // dB: a candidate at -6 dB then gets 94.
      scratch.clear();
      gather(stats.peak, s.left_start, s.left_stop, scratch);
      row[column++] = contrast(level_db, percentile(scratch, 75.0));
      scratch.clear();
      gather(stats.peak, s.right_start, s.right_stop, scratch);
      row[column++] = contrast(level_db, percentile(scratch, 75.0));
    }
  }
  return features;
}

// Works like shot_local_prominence_features with its own block length, exclusion and windows, but
// takes both sides together for all four statistics, so a candidate at an edge is compared with
// whichever side exists.
FloatMatrix shot_recording_noise_features(SampleView samples, const std::vector<Time>& candidates,
                                          const std::optional<std::vector<double>>& levels) {
  FloatMatrix features(static_cast<int>(candidates.size()), SHOT_RECORDING_NOISE_FEATURE_COUNT);
  if (candidates.empty()) return features;
  require_aligned(!levels || levels->size() == candidates.size(),
                  "shot candidates and recording-noise levels must align");
  const double block_seconds = SHOT_RECORDING_NOISE_BLOCK_SECONDS;
  const BlockStatistics stats =
      block_statistics(samples, samples_of(block_seconds));
  const long long exclusion = blocks_of(SHOT_RECORDING_NOISE_EXCLUSION_SECONDS, block_seconds);
  std::vector<double> scratch;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    float* row = features.row(static_cast<int>(i));
    const double level = levels ? (*levels)[i] : shot_candidate_level(samples, candidates[i], 0.0);
    const double level_db = amplitude_db(level);
    row[0] = static_cast<float>(level_db);
    const long long centre = centre_block(candidates[i], block_seconds, stats.count());
    int column = 1;
    for (double radius_seconds : SHOT_RECORDING_NOISE_WINDOWS_SECONDS) {
      const long long radius = std::max(exclusion + 1, blocks_of(radius_seconds, block_seconds));
      const Surroundings s = surroundings(centre, radius, exclusion, stats.count());
      gather_both(stats.peak, s, scratch);
      row[column++] = contrast(level_db, percentile(scratch, 50.0));
      row[column++] = contrast(level_db, percentile(scratch, 75.0));
      gather_both(stats.rms, s, scratch);
      row[column++] = contrast(level_db, percentile(scratch, 50.0));
      // Reads the RMS values gathered for the median above, not the peaks.
      row[column++] = contrast(level_db, percentile(scratch, 75.0));
    }
  }
  return features;
}

namespace {

// One batched pass of the prominence model over aligned inputs.
std::vector<double> run_prominence_model(const FloatMatrix& features, const std::vector<double>& levels,
                                         const std::vector<double>& primary_probabilities,
                                         const std::vector<double>& recovery_probabilities, OnnxModel& model) {
  const std::size_t count = levels.size();
  // The model reads the matrix through a raw pointer, so its declared shape and the actual number
  // of values are both checked first.
  require_aligned(features.rows == static_cast<int>(count) &&
                      features.cols == SHOT_LOCAL_PROMINENCE_FEATURE_COUNT &&
                      features.values.size() == count * SHOT_LOCAL_PROMINENCE_FEATURE_COUNT,
                  "Shot prominence features must align with candidates");
  // One row of three per candidate, in the order primary probability, recovery probability, level.
  // Candidate i starts at position 3 * i.
  std::vector<float> scores;
  scores.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    scores.push_back(static_cast<float>(primary_probabilities[i]));
    scores.push_back(static_cast<float>(recovery_probabilities[i]));
    scores.push_back(static_cast<float>(levels[i]));
  }
  const int rows = static_cast<int>(count);
  std::vector<std::vector<float>> outputs;
  try {
    outputs = model.run_rows({{"prominence_features", {rows, SHOT_LOCAL_PROMINENCE_FEATURE_COUNT},
                               features.values.data()},
                              {"audio_scores", {rows, 3}, scores.data()}},
                             {"shot_probability"}, count);
  } catch (const ModelRunError&) {
    // Both model errors are turned into AnalysisError with a message of their own, so callers can
    // tell a failed run from a wrong number of results.
    throw AnalysisError(SHOT_PROMINENCE_RUN_FAILED_MESSAGE);
  } catch (const ModelOutputCountError&) {
    throw AnalysisError(SHOT_PROMINENCE_RESULT_COUNT_MESSAGE);
  }
  return {outputs.front().begin(), outputs.front().end()};
}

// Has to run before run_prominence_model, which indexes both probability lists by candidate
// without checking their lengths.
void require_prominence_inputs_aligned(std::size_t count, const std::vector<double>& levels,
                                       const std::vector<double>& primary_probabilities,
                                       const std::vector<double>& recovery_probabilities) {
  require_aligned(levels.size() == count && primary_probabilities.size() == count &&
                      recovery_probabilities.size() == count,
                  "Shot prominence classifier inputs must align");
}

}  // namespace

std::vector<double> score_prominence_shot_candidates(
    SampleView samples, const std::vector<Time>& candidates, const std::vector<double>& levels,
    const std::vector<double>& primary_probabilities, const std::vector<double>& recovery_probabilities,
    OnnxModel& model, const std::optional<FloatMatrix>& prominence_features) {
  if (candidates.empty()) return {};
  require_prominence_inputs_aligned(candidates.size(), levels, primary_probabilities, recovery_probabilities);
  if (prominence_features) {
    return run_prominence_model(*prominence_features, levels, primary_probabilities, recovery_probabilities, model);
  }
  // With no matrix supplied, the features are measured here and take their level from the samples
  // at gain 0; the levels argument goes into the audio scores only.
  return run_prominence_model(shot_local_prominence_features(samples, candidates), levels, primary_probabilities,
                              recovery_probabilities, model);
}

// Same scoring, with levels and features read from the shared table, so columns already measured
// for another stage are reused. The early return for an empty table comes before any column is
// measured.
std::vector<double> score_prominence_shot_candidates(const ShotCandidateInputs& inputs,
                                                     const std::vector<double>& primary_probabilities,
                                                     const std::vector<double>& recovery_probabilities,
                                                     OnnxModel& model) {
  if (inputs.size() == 0) return {};
  require_prominence_inputs_aligned(inputs.size(), inputs.levels(), primary_probabilities, recovery_probabilities);
  return run_prominence_model(inputs.prominence_features(), inputs.levels(), primary_probabilities,
                              recovery_probabilities, model);
}

}  // namespace vezureda_dederoza::detection
