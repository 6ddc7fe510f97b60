/*
 * Adds to the accepted shots those candidates that fit a string of shots following a start beep.
 * The helpers measure a sound's spectral shape, the background before a beep and the rise at an
 * onset; shooter_string_members takes such measurements as lists parallel to the candidates or the
 * beeps. It first builds a string per beep, judging candidates against a reference level and shape
 * drawn from that string's anchors. A second pass compares the strings by how loud their beeps
 * are, which needs the first pass finished for every beep.
 */
#include "vezureda_dederoza/detection/shots/shooter_strings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "vezureda_dederoza/detection/shots/shot_spectrogram.hpp"

namespace vezureda_dederoza::detection {
namespace {

// The decay's frames: 20 to 50 ms after the window peak (2.67 ms per frame).
constexpr int kDecayFirstFrame = SHOT_PEAK_FIRST_FRAME + 8;
// Inclusive, so the decay covers 12 frames; the loop bound and the averaging in shot_shape both
// count it that way.
constexpr int kDecayLastFrame = SHOT_PEAK_FIRST_FRAME + 19;

// The lower limit turns zero energy into -120 dB instead of minus infinity.
double energy_db(double energy) { return 10.0 * std::log10(std::max(energy, 1e-12)); }

// Uses 20 rather than 10 because levels are amplitudes: twice the level is about 6 dB. The limits
// keep a zero level from dividing by zero or giving an infinite result.
double amplitude_ratio_db(double a, double b) { return 20.0 * std::log10(std::max(a, 1e-9) / std::max(b, 1e-9)); }

// The spectrogram holds ln(1 + 8 |X|) (shot_spectrogram.cpp); the shape reads energies.
double energy_of(float value) {
  // Inverts the logarithm: a stored ln 9 gives (9 - 1) / 8 = 1.
  const double magnitude = (std::exp(static_cast<double>(value)) - 1.0) / 8.0;
  return magnitude * magnitude;
}

// Takes a copy because it sorts. The list must not be empty; an even count gives the mean of the
// middle two, so 1, 2, 4, 10 gives 3.
double median_of(std::vector<double> values) {
  const std::size_t n = values.size();
  std::sort(values.begin(), values.end());
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

// The result holds the band energies in dB relative to their own mean, followed by one decay
// value. Entries are thus all in dB and can be compared directly by shot_shape_distance.
ShotShape shot_shape(std::span<const float> spectrum) {
  if (spectrum.size() != SHOT_AUDIO_SPECTRUM_VALUES) throw std::invalid_argument("A shot shape needs a short spectrogram.");
  constexpr int cols = SHOT_AUDIO_SPECTRUM_COLS;
  const auto value = [&](int row, int col) { return spectrum[static_cast<std::size_t>(row) * cols + col]; };
  ShotShape shape{};
  double peak_energy = 0.0, decay_energy = 0.0;
  for (std::size_t band = 0; band < SHOT_SHAPE_BANDS; ++band) {
    // Bands double in width: band 0 is row 1, band 1 is rows 2 and 3, band 2 is rows 4 to 7. Row 0
    // belongs to no band.
    const int first = 1 << band;
    const int last = std::min(2 * first, SHOT_AUDIO_SPECTRUM_ROWS);  // the top band takes the Nyquist bin
    const int end = band + 1 == SHOT_SHAPE_BANDS ? SHOT_AUDIO_SPECTRUM_ROWS : last;
    double energy = 0.0;
    for (int row = first; row < end; ++row) {
      for (int col = SHOT_PEAK_FIRST_FRAME; col < SHOT_PEAK_FIRST_FRAME + SHOT_PEAK_FRAMES; ++col) {
        energy += energy_of(value(row, col));
      }
      for (int col = kDecayFirstFrame; col <= kDecayLastFrame; ++col) decay_energy += energy_of(value(row, col));
    }
    peak_energy += energy;
    shape[band] = energy_db(energy);
  }
  // Subtracting the mean takes loudness out of the shape: a sound 10 dB stronger in every band
  // raises the mean by 10 dB too, and the differences stay the same.
  const double mean = std::accumulate(shape.begin(), shape.begin() + SHOT_SHAPE_BANDS, 0.0) / SHOT_SHAPE_BANDS;
  for (std::size_t band = 0; band < SHOT_SHAPE_BANDS; ++band) shape[band] -= mean;
  // Per frame, so the decay compares like with like.
  shape[SHOT_SHAPE_BANDS] = energy_db(decay_energy / (kDecayLastFrame - kDecayFirstFrame + 1)) -
                            energy_db(peak_energy / SHOT_PEAK_FRAMES);
  return shape;
}

// Root mean square difference in dB, with the decay weighing as much as one band. Shapes that
// differ by 3 dB in every entry are 3 dB apart.
double shot_shape_distance(const ShotShape& a, const ShotShape& b) {
  double sum = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
  return std::sqrt(sum / static_cast<double>(a.size()));
}

// Returns a percentile of block peaks on a scale where 32767 is 1. Using peaks per block lets a
// few loud blocks before the beep count as a few entries, instead of setting the result as a
// single overall peak would.
double background_before(SampleView samples, long long beep_start) {
  // Must come out above zero, or the loop over blocks would not advance.
  const long long block = std::llround(BEEP_STRING_BACKGROUND_BLOCK_SECONDS * DEFAULT_ANALYSIS_SAMPLE_RATE);
  const long long end = std::clamp<long long>(beep_start, 0, static_cast<long long>(samples.size()));
  const long long start =
      std::max<long long>(0, end - std::llround(BEEP_STRING_BACKGROUND_SECONDS * DEFAULT_ANALYSIS_SAMPLE_RATE));
  std::vector<double> peaks;
  for (long long from = start; from < end; from += block) {
    int peak = 0;
    for (long long i = from; i < std::min(end, from + block); ++i) peak = std::max(peak, std::abs(int{samples[i]}));
    peaks.push_back(peak / 32767.0);
  }
  // A beep at the very start has nothing before it. The background of 0 then lets any candidate
  // with a positive level pass the level check in shooter_string_members.
  if (peaks.empty()) return 0.0;
  std::sort(peaks.begin(), peaks.end());
  // Interpolates between neighbouring ranks: a 50th percentile of four peaks has position 1.5,
  // halfway between the second and third.
  const double position = BEEP_STRING_BACKGROUND_PERCENTILE / 100.0 * static_cast<double>(peaks.size() - 1);
  const std::size_t below = static_cast<std::size_t>(std::floor(position));
  const std::size_t above = std::min(below + 1, peaks.size() - 1);
  return peaks[below] + (position - static_cast<double>(below)) * (peaks[above] - peaks[below]);
}

// Compares the strongest short block after the onset with the mean energy shortly before it. The
// gap left between the two keeps the beginning of the front out of the earlier measurement if the
// onset was placed slightly late.
double front_rise_db(SampleView samples, long long onset) {
  const auto samples_of = [](double seconds) { return std::llround(seconds * DEFAULT_ANALYSIS_SAMPLE_RATE); };
  const long long size = static_cast<long long>(samples.size());
  // Mean energy per sample over [from, to) within the samples; -1 where the span is empty.
  const auto energy = [&](long long from, long long to) {
    from = std::clamp<long long>(from, 0, size);
    to = std::clamp<long long>(to, 0, size);
    // No real mean energy is negative, so -1 marks an empty span unmistakably.
    if (to <= from) return -1.0;
    double sum = 0.0;
    for (long long i = from; i < to; ++i) sum += double{samples[i]} * double{samples[i]};
    return sum / static_cast<double>(to - from);
  };
  const long long gap_end = onset - samples_of(BEEP_STRING_BEFORE_FRONT_GAP_SECONDS);
  const double before = energy(gap_end - samples_of(BEEP_STRING_BEFORE_FRONT_SECONDS), gap_end);
  // With no samples before the onset the rise cannot be measured; infinity passes the minimum rise
  // check.
  if (before < 0.0) return std::numeric_limits<double>::infinity();
  const long long block = samples_of(BEEP_STRING_FRONT_BLOCK_SECONDS);
  double front = 0.0;
  for (long long from = onset; from < onset + samples_of(BEEP_STRING_FRONT_SECONDS); from += block) {
    // Blocks past the end of the recording return -1 and cannot replace the starting 0.
    front = std::max(front, energy(from, from + block));
  }
  // A digital silence before the onset: one quantisation step's energy, so any sound rises above it.
  return energy_db(front) - energy_db(std::max(before, 1.0 / 12.0));
}

// Returns the candidates to add, ascending and without those already accepted. Onsets must ascend
// and beeps must be in time order, since the searches and the limit at the next beep depend on it.
// The backgrounds are linear amplitudes on the same scale as the candidates' levels.
std::vector<std::size_t> shooter_string_members(const ShooterStringInputs& inputs,
                                                const std::vector<StartBeep>& start_beeps,
                                                const std::vector<double>& backgrounds) {
  std::vector<BuzzerRange> beeps;
  for (const StartBeep& beep : start_beeps) beeps.push_back(beep.range);
  const std::size_t count = inputs.onsets.size();
  if (inputs.levels.size() != count || inputs.shapes.size() != count || inputs.rises_db.size() != count) {
    throw std::invalid_argument("Every candidate needs an onset, a level, a shape and a rise.");
  }
  if (backgrounds.size() != beeps.size()) throw std::invalid_argument("Every beep needs a background.");
  std::vector<double> seconds;
  for (const Time& onset : inputs.onsets) seconds.push_back(onset.get_d());
  const auto inside_a_beep = [&](std::size_t i) {
    return std::any_of(beeps.begin(), beeps.end(),
                       [&](const BuzzerRange& r) { return r.first <= inputs.onsets[i] && inputs.onsets[i] <= r.second; });
  };
  // The loudest sound within the fastest split around it (the earlier of two as loud).
  const auto loudest_around = [&](std::size_t i) {
    // Walks back until the split time is reached; testing j-- > 0 stops the unsigned index at 0.
    // An equally loud earlier sound wins here, while the forward loop rejects only for a louder
    // one, so exactly one of two equals survives.
    for (std::size_t j = i; j-- > 0 && seconds[i] - seconds[j] < BEEP_STRING_MIN_SPLIT_SECONDS;) {
      if (inputs.levels[j] >= inputs.levels[i]) return false;
    }
    for (std::size_t j = i + 1; j < count && seconds[j] - seconds[i] < BEEP_STRING_MIN_SPLIT_SECONDS; ++j) {
      if (inputs.levels[j] > inputs.levels[i]) return false;
    }
    return true;
  };
  // Candidate i answers shot m at a delay at which candidates answer BEEP_STRING_ECHO_REPEATS other
  // shots too.
  const auto answers_a_shot = [&](std::size_t i, const std::set<std::size_t>& shots) {
    // Suppose a candidate comes 0.3 s after a shot at 1.0 s. With further shots at 2.0 s and 3.5
    // s, candidates near 2.3 s and 3.8 s count as two repeats of that delay. A repeat may be any
    // candidate, accepted or not.
    for (std::size_t m : shots) {
      // The set ascends, so no later entry can precede the candidate.
      if (m >= i) break;
      const double delay = seconds[i] - seconds[m];
      if (delay > BEEP_STRING_ECHO_MAX_DELAY_SECONDS) continue;
      std::size_t found = 0;
      for (std::size_t other : shots) {
        if (other == m || other == i) continue;
        const double at = seconds[other] + delay;
        const auto it = std::lower_bound(seconds.begin(), seconds.end(), at - BEEP_STRING_ECHO_TOLERANCE_SECONDS);
        if (it != seconds.end() && *it <= at + BEEP_STRING_ECHO_TOLERANCE_SECONDS && ++found >= BEEP_STRING_ECHO_REPEATS) {
          return true;
        }
      }
    }
    return false;
  };

  // Each beep's members, and whether lane-accepted shots anchor them.
  std::vector<std::vector<std::size_t>> strings(beeps.size());
  std::vector<char> anchored(beeps.size(), 0);
  for (std::size_t k = 0; k < beeps.size(); ++k) {
    const double beep_end = beeps[k].second.get_d();
    // The last beep's string has no following beep to end it.
    const double next_beep = k + 1 < beeps.size() ? beeps[k + 1].first.get_d() : std::numeric_limits<double>::infinity();
    const double window_end = beep_end + BEEP_STRING_FIRST_SHOT_SECONDS;
    // Converts the margin in dB to an amplitude factor; 20 dB would be ten times the background.
    const double floor = backgrounds[k] * std::pow(10.0, BEEP_STRING_MIN_OVER_BACKGROUND_DB / 20.0);
    const auto first = std::upper_bound(seconds.begin(), seconds.end(), beep_end);
    const std::size_t begin = static_cast<std::size_t>(first - seconds.begin());
    std::vector<char> eligible(count, 0);
    for (std::size_t i = begin; i < count && seconds[i] < next_beep; ++i) {
      eligible[i] = inputs.levels[i] > floor && !inside_a_beep(i) && loudest_around(i);
    }

    std::vector<std::size_t> anchors;
    // The value count stands for none found yet.
    std::size_t loudest = count;
    // Anchors come from the time allowed for the first shot, not from the whole string, so later
    // sounds do not shape the reference.
    for (std::size_t i = begin; i < count && seconds[i] <= window_end && seconds[i] < next_beep; ++i) {
      if (!eligible[i]) continue;
      if (inputs.accepted.contains(i)) anchors.push_back(i);
      if (loudest == count || inputs.levels[i] > inputs.levels[loudest]) loudest = i;
    }
    if (loudest == count) continue;  // no string
    // Without an accepted shot the loudest eligible sound serves as reference, and the string
    // counts as unanchored below.
    if (anchors.empty()) anchors.push_back(loudest);
    std::vector<double> anchor_levels;
    for (std::size_t a : anchors) anchor_levels.push_back(inputs.levels[a]);
    // A median keeps one unusual anchor among several from moving the reference far.
    const double reference_level = median_of(anchor_levels);
    ShotShape reference_shape{};
    for (std::size_t d = 0; d < reference_shape.size(); ++d) {
      std::vector<double> column;
      for (std::size_t a : anchors) column.push_back(inputs.shapes[a][d]);
      reference_shape[d] = median_of(column);
    }
    // As far from the reference as the string's own anchors lie, at least the spread of one gun.
    double shape_limit = BEEP_STRING_MIN_SHAPE_SPREAD_DB;
    // A single anchor lies at distance 0 from the reference, so the minimum spread applies. The
    // cap that follows can leave a far-off anchor outside the limit.
    for (std::size_t a : anchors) shape_limit = std::max(shape_limit, shot_shape_distance(inputs.shapes[a], reference_shape));
    shape_limit = std::min(shape_limit, BEEP_STRING_MAX_SHAPE_DISTANCE_DB);
    const auto alike = [&](std::size_t i) {
      return std::abs(amplitude_ratio_db(inputs.levels[i], reference_level)) <= BEEP_STRING_LEVEL_RANGE_DB &&
             shot_shape_distance(inputs.shapes[i], reference_shape) <= shape_limit;
    };

    // Every sound that could be one of the string's shots: an answer to them recurs behind them.
    std::set<std::size_t> shots = inputs.accepted;
    for (std::size_t i = begin; i < count && seconds[i] < next_beep; ++i) {
      if (eligible[i] && alike(i)) shots.insert(i);
    }
    std::vector<std::size_t> members;
    for (std::size_t i = begin; i < count && seconds[i] < next_beep; ++i) {
      // Before the first member the limit is the first-shot window; afterwards it is the gap since
      // the last member. Onsets ascend, so once one candidate is too late the rest are too.
      // Rejected candidates do not extend the string.
      if (members.empty() ? seconds[i] > window_end : seconds[i] - seconds[members.back()] > BEEP_STRING_MAX_GAP_SECONDS) {
        break;
      }
      if (!eligible[i] || !alike(i)) continue;
      if (!members.empty() && seconds[i] - seconds[members.back()] < BEEP_STRING_MIN_SPLIT_SECONDS) continue;
      if (answers_a_shot(i, shots)) continue;
      // An accepted candidate is excused from the rise check, though not from the checks above.
      if (!inputs.accepted.contains(i) && inputs.rises_db[i] < BEEP_STRING_MIN_FRONT_RISE_DB) continue;
      members.push_back(i);
    }
    anchored[k] = inputs.accepted.contains(anchors.front());
    strings[k] = std::move(members);
  }
  // The shooter's timer sounds beside the shooter, a neighbouring bay's far off: where strings
  // anchored by the lanes show how loud the shooter's own beeps are, a string no lane anchors
  // needs a beep about as loud (within the range of one place, as the shots).
  double quietest_anchored_beep = std::numeric_limits<double>::infinity();
  // Stays infinite when no string is anchored; the beep loudness check below is then skipped.
  for (std::size_t k = 0; k < beeps.size(); ++k) {
    if (anchored[k]) quietest_anchored_beep = std::min(quietest_anchored_beep, start_beeps[k].level_db);
  }
  std::set<std::size_t> joined;
  for (std::size_t k = 0; k < beeps.size(); ++k) {
    const bool beep_too_quiet = std::isfinite(quietest_anchored_beep) &&
                                start_beeps[k].level_db < quietest_anchored_beep - BEEP_STRING_LEVEL_RANGE_DB;
    // An unanchored string needs at least two members, because a lone sound after a beep has
    // nothing to support it. An anchored string may add even a single candidate.
    if (!anchored[k] && (strings[k].size() < 2 || beep_too_quiet)) {
      continue;
    }
    for (std::size_t i : strings[k]) {
      if (!inputs.accepted.contains(i)) joined.insert(i);
    }
  }
  return {joined.begin(), joined.end()};
}

}  // namespace vezureda_dederoza::detection
