#include "vezureda_dederoza/detection/beep/start_beeps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "vezureda_dederoza/detection/beep/voiced_lines.hpp"

namespace vezureda_dederoza::detection {
namespace {

double median_of(std::vector<double> values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  if (values.size() % 2 == 1) return values[middle];
  const double upper = values[middle];
  return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle)));
}

// The entries [first, last] of the longest steady stretch: consecutive entries (at most
// BEEP_STEADY_MAX_GAP_FRAMES frames apart) whose levels all lie within BEEP_STEADY_RANGE_DB of each
// other; the earliest of equally long ones. A stretch is followed no further than one frame past
// the longest beep (any longer one is as much too long), so that a tone sounding for minutes costs
// no more than a beep per frame.
std::pair<std::size_t, std::size_t> steady_entries(const ToneTrack& track) {
  const auto longest = static_cast<long long>(std::ceil(BEEP_MAX_SECONDS * DEFAULT_ANALYSIS_SAMPLE_RATE /
                                                        BEEP_SPECTRUM_HOP_SAMPLES)) + 1;
  std::pair<std::size_t, std::size_t> best{0, 0};
  long long best_frames = 0;
  for (std::size_t first = 0; first < track.frames.size(); ++first) {
    double low = track.levels_db[first];
    double high = low;
    std::size_t last = first;
    for (std::size_t next = first + 1; next < track.frames.size(); ++next) {
      if (track.frames[next] - track.frames[last] > BEEP_STEADY_MAX_GAP_FRAMES + 1) break;
      if (track.frames[next] - track.frames[first] + 1 > longest) break;
      low = std::min(low, track.levels_db[next]);
      high = std::max(high, track.levels_db[next]);
      if (high - low > BEEP_STEADY_RANGE_DB) break;
      last = next;
    }
    const long long frames = track.frames[last] - track.frames[first] + 1;
    if (frames > best_frames) {
      best_frames = frames;
      best = {first, last};
    }
  }
  return best;
}

// The frequencies with each replaced by the median of it and its two neighbours: a single frame
// that a click or a codec disturbs moves no pitch.
std::vector<double> smoothed(const std::vector<double>& values) {
  if (values.size() < 3) return values;
  std::vector<double> out(values);
  for (std::size_t i = 1; i + 1 < values.size(); ++i) out[i] = median_of({values[i - 1], values[i], values[i + 1]});
  return out;
}

// Median level of the track's bin in the 50 ms before its first frame; -infinity when that lies
// before the recording.
double level_before(SampleView samples, const ToneTrack& track) {
  const long long first = track.frames.front();
  const int bin = track.bins.front();
  std::vector<double> levels;
  for (int back = BEEP_RISE_FIRST_FRAME_BEFORE; back <= BEEP_RISE_LAST_FRAME_BEFORE; ++back) {
    if (first - back < 0) break;
    levels.push_back(tone_bin_level_db(samples, first - back, bin));
  }
  return levels.empty() ? -std::numeric_limits<double>::infinity() : median_of(levels);
}

}  // namespace

ToneJudgement judge_tone_track(SampleView samples, const ToneTrack& track) {
  ToneJudgement judgement;
  if (track.frames.empty()) return judgement;
  const auto [first, last] = steady_entries(track);
  const auto begin = static_cast<std::ptrdiff_t>(first);
  const auto end = static_cast<std::ptrdiff_t>(last) + 1;
  const std::vector<double> levels(track.levels_db.begin() + begin, track.levels_db.begin() + end);
  const std::vector<double> frequencies(track.frequencies_hz.begin() + begin, track.frequencies_hz.begin() + end);

  // From where the line appeared (a room's tail builds up behind the direct sound, so the steady
  // part may begin a few frames later) to the end of the steady part.
  judgement.beep.range = {time_from_samples(tone_frame_centre(track.frames.front())),
                          time_from_samples(tone_frame_centre(track.frames[last]))};
  judgement.beep.frequency_hz = median_of(frequencies);
  judgement.beep.level_db = median_of(levels);
  judgement.seconds = static_cast<double>((track.frames[last] - track.frames[first] + 1) * BEEP_SPECTRUM_HOP_SAMPLES) /
                      DEFAULT_ANALYSIS_SAMPLE_RATE;
  // The pitch away from the ends: a frame whose window reaches past the tone's start or end sees it
  // switched on or off, which spreads it over the neighbouring bins and pulls the peak.
  const std::size_t edge = frequencies.size() > 2 * BEEP_PITCH_EDGE_FRAMES ? BEEP_PITCH_EDGE_FRAMES : 0;
  const std::vector<double> pitch = smoothed(frequencies);
  const auto inner_begin = pitch.begin() + static_cast<std::ptrdiff_t>(edge);
  const auto inner_end = pitch.end() - static_cast<std::ptrdiff_t>(edge);
  const auto [low, high] = std::minmax_element(inner_begin, inner_end);
  judgement.pitch_spread_hz = *high - *low;
  const std::size_t third = std::max<std::size_t>(1, levels.size() / 3);
  const auto third_length = static_cast<std::ptrdiff_t>(third);
  judgement.decay_db = median_of(std::vector<double>(levels.end() - third_length, levels.end())) -
                       median_of(std::vector<double>(levels.begin(), levels.begin() + third_length));
  judgement.rise_db = judgement.beep.level_db - level_before(samples, track);
  for (const std::size_t quarter : {1, 2, 3}) {
    const std::size_t entry = first + (last - first) * quarter / 4;
    if (line_is_voice_harmonic(samples, track.frames[entry], track.frequencies_hz[entry])) ++judgement.voiced_frames;
  }

  if (judgement.seconds < BEEP_MIN_SECONDS) {
    judgement.verdict = ToneVerdict::too_short;
  } else if (judgement.seconds > BEEP_MAX_SECONDS) {
    judgement.verdict = ToneVerdict::too_long;
  } else if (judgement.pitch_spread_hz > BEEP_MAX_PITCH_SPREAD_HZ) {
    judgement.verdict = ToneVerdict::unsteady_pitch;
  } else if (judgement.decay_db < -BEEP_MAX_DECAY_DB) {
    judgement.verdict = ToneVerdict::decaying;
  } else if (judgement.rise_db < BEEP_MIN_RISE_DB) {
    judgement.verdict = ToneVerdict::no_onset;
  } else if (judgement.voiced_frames > BEEP_MAX_VOICED_FRAMES) {
    judgement.verdict = ToneVerdict::voice;
  } else {
    judgement.verdict = ToneVerdict::beep;
  }
  return judgement;
}

std::vector<StartBeep> find_start_beeps(SampleView samples, double search_seconds) {
  long long stop = static_cast<long long>(samples.size());
  if (search_seconds > 0.0) {
    stop = std::min(stop, static_cast<long long>(std::nearbyint(search_seconds * DEFAULT_ANALYSIS_SAMPLE_RATE)));
  }
  std::vector<StartBeep> beeps;
  for (const ToneTrack& track : link_tone_tracks(find_tone_lines(samples, stop))) {
    // Too few frames to hold the shortest beep: no need to measure them.
    if (static_cast<double>(track.frames.back() - track.frames.front() + 1) * BEEP_SPECTRUM_HOP_SAMPLES <
        BEEP_MIN_SECONDS * DEFAULT_ANALYSIS_SAMPLE_RATE) {
      continue;
    }
    const ToneJudgement judgement = judge_tone_track(samples, track);
    if (judgement.verdict == ToneVerdict::beep) beeps.push_back(judgement.beep);
  }
  // Loudest first, each keeping its place unless a louder one overlaps it.
  std::stable_sort(beeps.begin(), beeps.end(),
                   [](const StartBeep& a, const StartBeep& b) { return a.level_db > b.level_db; });
  std::vector<StartBeep> kept;
  for (const StartBeep& beep : beeps) {
    const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const StartBeep& k) {
      return beep.range.first <= k.range.second && k.range.first <= beep.range.second;
    });
    if (!overlaps) kept.push_back(beep);
  }
  std::sort(kept.begin(), kept.end(), [](const StartBeep& a, const StartBeep& b) { return a.range < b.range; });
  return kept;
}

}  // namespace vezureda_dederoza::detection
