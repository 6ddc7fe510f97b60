/*
 * Picks rejected shot candidates worth showing to a person and leaves the accepted ones as they
 * are. One route holds each candidate's noise contrast and model probabilities against fixed
 * limits. The other learns from the recording itself: confident accepted records become seeds, the
 * element-wise medians of their unit-length descriptors form three prototypes, and a rejected
 * record is suggested when its weighted similarity to them is high and its level is close to the
 * seeds'. Both routes return times in input order and keep no state between calls.
 */
#include "vezureda_dederoza/detection/shots/shot_review_suggestions.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "vezureda_dederoza/detection/media/f32le.hpp"
#include "vezureda_dederoza/detection/models/input_alignment.hpp"
#include "vezureda_dederoza/detection/shots/shot_context_features.hpp"
#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Largest of the values that are numbers; 0 when none is.
double largest_number(std::initializer_list<double> values) {
  double best = 0.0;
  // Without this flag the starting 0 would beat a list of negative values: {-2, -1} gives -1.
  bool any = false;
  for (double value : values) {
    if (std::isnan(value)) continue;
    best = any ? std::max(best, value) : value;
    any = true;
  }
  return best;
}

// Sorts its own copy, so the caller's buffer keeps its order. The list must not be empty, because
// the even branch reads the two middle values: {1, 2, 10, 20} gives 0.5 * (2 + 10) = 6.
double median(std::vector<double> values) {
  const std::size_t n = values.size();
  std::sort(values.begin(), values.end());
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The divisor that makes `values` unit length.
double unit_divisor(const std::vector<double>& values) {
  // The floor keeps a constant spectrum, which is about zero everywhere once its mean is removed,
  // from being divided by zero; it then adds next to nothing to a similarity.
  return std::max(std::sqrt(std::inner_product(values.begin(), values.end(), values.begin(), 0.0)), 0.000001);
}

void scale_to_unit(std::vector<double>& values) {
  const double divisor = unit_divisor(values);
  for (double& value : values) value /= divisor;
}

// Mean removed, then unit length.
std::vector<double> descriptor(std::vector<double> values) {
  // With the mean gone and the length 1, the inner product of two descriptors is their
  // correlation, so a constant offset across a spectrum does not affect the comparison.
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  for (double& value : values) value -= mean;
  scale_to_unit(values);
  return values;
}

std::vector<float> spectrum_values(const Bytes& spectrum_bytes) {
  std::vector<float> values = floats_from_f32le(spectrum_bytes);
  // The row, column and prototype loops index 129 x 31 = 3999 values without checks of their own,
  // so the size is enforced here.
  if (values.size() != SHOT_AUDIO_SPECTRUM_VALUES) {
    throw AnalysisError("Shot evidence spectrum has an unexpected size.");
  }
  return values;
}

// Impulse (every value, row by row), spectral (mean of each frequency row over time) and
// temporal (mean of each frame over frequency) descriptors of one short spectrogram. The impulse
// descriptor, 3999 values, is kept as the mean and divisor that make it: a long video has
// thousands of records, and its values are recomputed from the record's spectrum where needed.
struct Descriptors {
  double impulse_mean = 0.0;
  double impulse_divisor = 1.0;
  std::vector<double> spectral;
  std::vector<double> temporal;

  double impulse(float value) const { return (static_cast<double>(value) - impulse_mean) / impulse_divisor; }
};

Descriptors describe(const Bytes& spectrum_bytes) {
  const std::vector<float> values = spectrum_values(spectrum_bytes);
  constexpr int rows = SHOT_AUDIO_SPECTRUM_ROWS;
  constexpr int cols = SHOT_AUDIO_SPECTRUM_COLS;
  Descriptors result;
  double sum = 0.0;
  for (const float value : values) sum += static_cast<double>(value);
  result.impulse_mean = sum / static_cast<double>(values.size());
  // This centred copy serves only to measure the divisor and is freed on return; impulse() repeats
  // the same subtraction and division for single values.
  std::vector<double> centred(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) centred[i] = static_cast<double>(values[i]) - result.impulse_mean;
  result.impulse_divisor = unit_divisor(centred);
  std::vector<double> spectral(rows, 0.0);
  std::vector<double> temporal(cols, 0.0);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      // Stored row by row, with frequency bins as rows and frames as columns: bin 2, frame 5 is
      // value 2 * 31 + 5 = 67.
      const double value = values[static_cast<std::size_t>(r) * cols + c];
      spectral[r] += value;
      temporal[c] += value;
    }
  }
  for (double& value : spectral) value /= cols;
  for (double& value : temporal) value /= rows;
  result.spectral = descriptor(std::move(spectral));
  result.temporal = descriptor(std::move(temporal));
  return result;
}

// Element-wise median of the columns `value(s, i)` over the seeds s, made unit length (not
// re-centred).
template <typename Value>
std::vector<double> prototype(std::size_t seed_count, std::size_t length, const Value& value) {
  std::vector<double> result(length);
  std::vector<double> column(seed_count);
  for (std::size_t i = 0; i < length; ++i) {
    // The column is refilled for each position. With three or more seeds the median damps a single
    // odd one; with two it is simply their mean.
    for (std::size_t s = 0; s < seed_count; ++s) column[s] = value(s, i);
    result[i] = median(column);
  }
  // Medians taken position by position need not have unit length, so they are rescaled to keep
  // each later inner product within -1 to 1.
  scale_to_unit(result);
  return result;
}

// The floor turns silence into -120 dB instead of minus infinity, so level differences stay
// finite; a level of 0.5 gives about -6 dB.
double level_db(double level) { return 20.0 * std::log10(std::max(level, 0.000001)); }

}  // namespace

double evidence_lane_score(const ShotCandidateEvidence& record) {
  return largest_number({record.original_probability, record.enhanced_probability,
                         record.prominence_probability.value_or(0.0)});
}

std::vector<Time> recording_noise_review_candidates(
    const std::vector<Time>& candidates, const FloatMatrix& recording_noise_features,
    const std::vector<double>& primary_probabilities, const std::vector<double>& recovery_probabilities,
    const std::optional<std::vector<double>>& prominence_probabilities, const std::set<Time>& accepted) {
  const std::size_t count = candidates.size();
  // Candidates, feature rows and probabilities are matched by index alone, so their counts are
  // compared before the loop reads them.
  require_aligned(recording_noise_features.rows == static_cast<int>(count) &&
                      primary_probabilities.size() == count && recovery_probabilities.size() == count,
                  "recording-noise review inputs must align");
  require_aligned(!prominence_probabilities || prominence_probabilities->size() == count,
                  "recording-noise prominence inputs must align");
  require_aligned(recording_noise_features.cols == SHOT_RECORDING_NOISE_FEATURE_COUNT &&
                      recording_noise_features.values.size() == count * SHOT_RECORDING_NOISE_FEATURE_COUNT,
                  "recording-noise review features have an invalid shape");
  std::vector<Time> suggestions;
  for (std::size_t i = 0; i < count; ++i) {
    const double primary = primary_probabilities[i];
    // A NaN primary probability drops the candidate even if another model is confident. Accepted
    // shots are recognised by equal time, so the set must hold the same times as the candidate
    // list.
    if (std::isnan(primary) || accepted.contains(candidates[i])) continue;
    const int row = static_cast<int>(i);
    // The smallest contrast decides, so one weak noise span is enough to reject: 25, 23 and 19 dB
    // give 19, below the limit of 21.
    const double contrast = std::min({recording_noise_features.at(row, 4), recording_noise_features.at(row, 8),
                                      recording_noise_features.at(row, 12)});
    const double prominence = prominence_probabilities ? (*prominence_probabilities)[i] : 0.0;
    // One confident model suffices: 0.2, 0.93 and 0 give 0.93, which passes the floor of 0.9.
    const double best = largest_number({primary, recovery_probabilities[i], prominence});
    if (contrast >= SHOT_RECORDING_NOISE_REVIEW_CONTRAST_DB && best >= SHOT_RECORDING_NOISE_REVIEW_MODEL_FLOOR) {
      suggestions.push_back(candidates[i]);
    }
  }
  return suggestions;
}

std::vector<Time> recording_shot_profile_review_candidates(
    const std::vector<ShotCandidateEvidence>& evidence) {
  if (evidence.size() < static_cast<std::size_t>(SHOT_VIDEO_PROTOTYPE_MINIMUM_SEEDS)) return {};
  std::vector<std::size_t> seeds;
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    if (evidence[i].accepted && evidence_lane_score(evidence[i]) >= SHOT_VIDEO_PROTOTYPE_SEED_THRESHOLD) {
      seeds.push_back(i);
    }
  }
  // Leaving here also means that no spectrum is decoded or size-checked when the recording has too
  // few seeds.
  if (seeds.size() < static_cast<std::size_t>(SHOT_VIDEO_PROTOTYPE_MINIMUM_SEEDS)) return {};

  std::vector<Descriptors> descriptors;
  // Built for every record, not just the seeds, so that an evidence index, including those in
  // `seeds`, also selects the matching descriptors.
  descriptors.reserve(evidence.size());
  for (const ShotCandidateEvidence& record : evidence) descriptors.push_back(describe(record.spectrum_f32le));

  // The impulse prototype reads the seeds' spectra value by value where the records hold them.
  std::vector<double> prototypes[3];
  prototypes[0] = prototype(seeds.size(), SHOT_AUDIO_SPECTRUM_VALUES, [&](std::size_t s, std::size_t i) {
    return descriptors[seeds[s]].impulse(f32le_value(evidence[seeds[s]].spectrum_f32le, i));
  });
  prototypes[1] = prototype(seeds.size(), SHOT_AUDIO_SPECTRUM_ROWS,
                            [&](std::size_t s, std::size_t i) { return descriptors[seeds[s]].spectral[i]; });
  prototypes[2] = prototype(seeds.size(), SHOT_AUDIO_SPECTRUM_COLS,
                            [&](std::size_t s, std::size_t i) { return descriptors[seeds[s]].temporal[i]; });
  std::vector<double> seed_levels;
  for (std::size_t s : seeds) seed_levels.push_back(level_db(evidence[s].level));
  const double seed_level_db = median(seed_levels);

  constexpr double weights[3] = {0.6, 0.3, 0.1};
  std::vector<Time> suggestions;
  for (std::size_t i = 0; i < evidence.size(); ++i) {
    const ShotCandidateEvidence& record = evidence[i];
    // These cheap tests come before the spectrum is decoded a second time for its impulse values.
    if (record.accepted || evidence_lane_score(record) < SHOT_VIDEO_PROTOTYPE_MODEL_FLOOR) continue;
    const Descriptors& d = descriptors[i];
    const std::vector<float> values = spectrum_values(record.spectrum_f32le);
    double impulse = 0.0;
    for (std::size_t k = 0; k < values.size(); ++k) impulse = impulse + d.impulse(values[k]) * prototypes[0][k];
    double similarity = 0.0;
    // The weights add up to 1, so a perfect match scores 1. Impulse 0.95, spectral 0.98 and
    // temporal 0.9 give 0.57 + 0.294 + 0.09 = 0.954 and pass 0.94; an impulse of 0.9 lowers the
    // sum to 0.924 and fails.
    similarity += weights[0] * impulse;
    similarity += weights[1] * std::inner_product(d.spectral.begin(), d.spectral.end(), prototypes[1].begin(), 0.0);
    similarity += weights[2] * std::inner_product(d.temporal.begin(), d.temporal.end(), prototypes[2].begin(), 0.0);
    // Counts in both directions, louder or quieter. Against a seed level of 0.5 (-6 dB), a record
    // at 0.1 (-20 dB) is 14 dB away and is left out by the 12 dB limit.
    const double level_distance = std::abs(level_db(record.level) - seed_level_db);
    if (similarity >= SHOT_VIDEO_PROTOTYPE_SIMILARITY_THRESHOLD &&
        level_distance <= SHOT_VIDEO_PROTOTYPE_LEVEL_DELTA_DB) {
      suggestions.push_back(record.timestamp);
    }
  }
  return suggestions;
}

}  // namespace vezureda_dederoza::detection
