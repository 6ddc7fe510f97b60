#include "vezureda_dederoza/detection/shots/shot_onset.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "vezureda_dederoza/detection/peaks.hpp"

namespace vezureda_dederoza::detection {
namespace {

// Envelope: mean |x| over the 12 samples (0.25 ms) ending at each sample. Short enough to keep a
// muzzle blast's front (a shock front, instantaneous at 48 kHz) within a few samples, long enough
// to ride over the zero crossings of a bipolar pulse and of a clipped burst's ringing. Trailing, so
// the envelope starts to rise exactly at the first sample of the rise.
constexpr long long kEnvelopeSamples = 12;

// The envelope over [from, end), from a running sum of |x| (over fewer samples at the recording's
// start).
std::vector<double> trailing_envelope(SampleView samples, long long from, long long end) {
  const long long read_start = std::max(0LL, from - kEnvelopeSamples + 1);
  std::vector<double> envelope(static_cast<std::size_t>(end - from));
  double sum = 0.0;
  for (long long n = read_start; n < end; ++n) {
    sum += std::abs(int{samples[static_cast<std::size_t>(n)]});
    if (n - kEnvelopeSamples >= read_start) {
      sum -= std::abs(int{samples[static_cast<std::size_t>(n - kEnvelopeSamples)]});
    }
    if (n >= from) envelope[static_cast<std::size_t>(n - from)] = sum / kEnvelopeSamples;
  }
  return envelope;
}

// An arrival is a sample where the envelope stands 12 dB above everything in the 0.5-5 ms before
// it: a shot's front (a blast, a rifle's crack, the direct sound ahead of a louder reflection)
// makes that jump within a fraction of a millisecond, while reverberation, wind and voices
// fluctuate by a few dB only. The 0.5 ms gap keeps the arrival's own first samples, which the
// trailing envelope is still taking in, out of the comparison; 5 ms takes in enough of a noisy
// tail for its largest fluctuations to count.
constexpr double kJumpRatio = 4.0;  // +12 dB
constexpr long long kPastGapSamples = 2 * kEnvelopeSamples;
constexpr double kPastMs = 5.0;

// An arrival counts only when it reaches -20 dB of the candidate's peak envelope: enough for a
// rifle's crack (5-15 dB below its blast) and a direct sound weaker than its early reflection,
// while faint clicks ahead of a shot (action noise, 30-50 dB down) stay out.
constexpr double kArrivalPeakRatio = 0.1;

// The main arrival is the last one at or before the peak (or, when that one stays 6 dB below the
// peak's level, the front where the envelope last rises through half of it). Going back from it,
// an earlier arrival at most 15 ms before the one taken so far and at most 9 dB below the main
// one belongs to the same shot: a direct sound ahead of its early reflections (5-15 ms each; in a
// small room, or behind a phone's limiter that brings every reflection up to the same level, they
// follow each other for 30 ms and more), so the walk goes back over the whole chain, though
// beyond its first step only over arrivals at most 6 dB below the main one (the bursts of a loud
// reverberant tail just before a shot are not its reflections). An echo of the previous shot (a
// berm 20-200 ms behind it) is more than 9 dB below the next shot when it falls just before it,
// and is not taken when it falls more than 15 ms before. A step of up to 20 ms is taken when the
// main arrival begins inside sound that is already there (it rises less than 20 dB over its past:
// a wall reflection arriving while the direct sound still rings, as a shot's own front rising
// out of the quiet before it does not), only to an arrival weaker than the main one, and only
// while that arrival rings on as a room does (the median envelope from 3 ms after it to the main
// arrival 12-24 dB below it; see `kInsideRingRatio`). Before the chain's first arrival, a crack
// at most 30 ms earlier is the shot's onset too: gone again (12 dB down) from 1 to 3 ms after it
// began, like a bullet's N-wave (0.1-0.3 ms) ahead of its blast (8-30 ms for a camera 5-20 m
// downrange), steep (see `kCrackSharpRatio`), and alone from then until the last millisecond
// before the blast: nothing within 6 dB of it, or, indoors, only its own reflections (weaker
// than the crack) over a floor at least 20 dB below it (a burst of a reverberant tail is short
// too, but the tail goes on at its median level). A crack needs to stand only 8 dB above its
// past 5 ms (`kCrackJumpRatio`), not 12: a coded soundtrack smears it over its past.
constexpr double kEarlierArrivalMs = 15.0;
constexpr double kInsideEarlierArrivalMs = 20.0;
constexpr double kInsideRiseRatio = 10.0;  // +20 dB
// A direct sound rings on in the room 12-24 dB below it until its reflection arrives. The previous
// shot's echo just before a shot is short and falls back towards the background (25-35 dB below
// it); a steel plate struck just before a shot rings on within 12 dB of its strike.
constexpr double kInsideRingRatio = 0.063;  // -24 dB
constexpr double kPlateRingRatio = 0.25;    // -12 dB
constexpr double kCrackLeadMs = 30.0;
constexpr double kEarlierLevelRatio = 0.35;  // -9 dB
constexpr double kMainArrivalRatio = 0.5;    // -6 dB of the peak's envelope
constexpr double kFaintMainRatio = 0.71;     // -3 dB of the main arrival
constexpr double kFarMainArrivalRatio = 0.71;  // -3 dB
constexpr double kRingingFarBeforeMs = 25.0;
constexpr double kChainLevelRatio = 0.5;     // -6 dB: further back, only as loud as the main one
constexpr double kCrackTailRatio = 0.25;     // -12 dB
constexpr double kCrackGapRatio = 0.5;       // -6 dB
constexpr double kCrackEchoFloorRatio = 0.1; // -20 dB
constexpr double kArrivalLevelMs = 1.0;
constexpr double kCrackTailEndMs = 3.0;
// A crack is a step: over its first millisecond the largest step between neighbouring samples
// stays within 13 dB of its peak. An echo of the previous shot's blast, short and alone as well,
// has lost its high end over the longer path (15-16 dB below its peak).
constexpr double kCrackSharpRatio = 0.22;  // -13 dB
constexpr double kCrackJumpRatio = 2.5;    // +8 dB
// A crack is at most 18 dB below the blast's front (5-15 dB for a camera 5-20 m downrange); an
// echo of the previous shot just before a clipped shot can lie further below it.
constexpr double kCrackLevelRatio = 0.125;  // -18 dB

// From the chosen arrival the walk goes back over the rest of the rise (the envelope falling,
// sample by sample) until it meets the level the arrival rose from (the largest envelope of its
// recent past, or one step of the 16-bit scale in digital silence), at most 1 ms.
constexpr double kRiseStartRatio = 1.0;
constexpr double kRiseChainStepMs = 25.0;
constexpr double kRiseChainStepRatio = 0.25;  // -12 dB of the sharpest rise's largest step
constexpr double kRiseMaximumMs = 1.0;

// The first arrival of the chain that leads to arrival `main` (ascending `starts`, their levels).
// A step longer than `step_ms`, up to `weaker_step_ms`, reaches only an arrival weaker than the
// main one that still rings when the main one begins (`rings`, when given).
std::size_t first_of_chain(const std::vector<long long>& starts, const std::vector<double>& levels,
                           std::size_t main, double first_step_ratio,
                           double step_ms = kEarlierArrivalMs, double weaker_step_ms = 0.0,
                           const std::vector<bool>* rings = nullptr) {
  std::size_t chosen = main;
  for (std::size_t i = main; i-- > 0;) {
    const long long step = starts[chosen] - starts[i];
    if (step > samples_in_ms(std::max(step_ms, weaker_step_ms))) break;
    if (step > samples_in_ms(step_ms) &&
        (levels[i] >= levels[main] || (rings != nullptr && !(*rings)[i])))
      continue;
    const double ratio = chosen == main ? first_step_ratio : kChainLevelRatio;
    if (levels[i] >= ratio * levels[main]) chosen = i;
  }
  return chosen;
}

// The largest step between neighbouring samples over [from, to): a frame's high frequencies.
int largest_step(SampleView samples, long long from, long long to) {
  to = std::min(to, static_cast<long long>(samples.size()));
  int largest = 0;
  for (long long n = std::max(1LL, from); n < to; ++n) {
    largest = std::max(largest, std::abs(int{samples[static_cast<std::size_t>(n)]} -
                                         int{samples[static_cast<std::size_t>(n - 1)]}));
  }
  return largest;
}

// Without a sharp front on the envelope's scale (a shot inside a loud reverberant tail rises by a
// few dB only over the tail's largest values) the onset is the start of the last steep rise of
// 1 ms frames over their quietest recent past (the transient candidates' rule) that reaches -20 dB
// of the peak, and back over the chain of rises before it (up to 25 ms apart, at most 6 dB below
// it, and with a largest sample-to-sample step within 12 dB of the sharpest rise's: gusts of wind
// as loud as a distant shot rise out of their lulls too, but tens of dB less steeply): the first
// sample there that reaches half its frame's peak. A candidate without either (a slow swell)
// keeps its peak.
long long rise_onset(SampleView samples, long long search_start, long long peak) {
  constexpr long long kFrame = 48;
  const double peak_level = std::abs(int{samples[static_cast<std::size_t>(peak)]});
  std::vector<long long> rises;
  std::vector<double> levels;
  std::vector<double> steps;
  for (const long long rise : transient_rise_starts(samples, search_start, peak + 1)) {
    const int level = peak_magnitude(samples, rise, rise + kFrame);
    if (level < kArrivalPeakRatio * peak_level) continue;
    rises.push_back(rise);
    levels.push_back(level);
    steps.push_back(largest_step(samples, rise, rise + kFrame));
  }
  if (!rises.empty()) {
    const double sharpest = *std::max_element(steps.begin(), steps.end());
    std::vector<double> chain_levels = levels;
    for (std::size_t i = 0; i < rises.size(); ++i) {
      if (steps[i] < kRiseChainStepRatio * sharpest) chain_levels[i] = 0.0;
    }
    const std::size_t first =
        first_of_chain(rises, chain_levels, rises.size() - 1, kChainLevelRatio, kRiseChainStepMs);
    long long onset = rises[first];
    while (2 * std::abs(int{samples[static_cast<std::size_t>(onset)]}) < levels[first]) ++onset;
    return std::min(onset, peak);
  }
  return peak;
}

}  // namespace

long long shot_onset_sample(SampleView samples, long long peak, long long previous_peak) {
  const auto count = static_cast<long long>(samples.size());
  if (peak <= 0 || peak >= count) return std::clamp(peak, 0LL, std::max(0LL, count - 1));
  const long long lower = std::max(0LL, previous_peak + 1);
  const long long search_start = std::max(lower, peak - samples_in_ms(SHOT_ONSET_SEARCH_MS));
  const long long end = std::min(count, peak + kEnvelopeSamples);  // envelope up to here

  const long long past = samples_in_ms(kPastMs);
  // Samples before the search start (the previous candidate's included) are only read, as the
  // past of the earliest arrivals.
  const long long env_start = std::max(0LL, search_start - past);
  const std::vector<double> envelope = trailing_envelope(samples, env_start, end);
  const auto env = [&](long long n) { return envelope[static_cast<std::size_t>(n - env_start)]; };
  const double level = *std::max_element(envelope.begin() + static_cast<std::ptrdiff_t>(peak - env_start),
                                         envelope.end());

  // Largest envelope over the past window of each sample (sliding maximum over
  // [n - past, n - gap], kept in a deque of decreasing values).
  std::deque<long long> window;
  long long next_in = env_start;
  const auto past_max = [&](long long n) {
    const long long newest = n - kPastGapSamples;
    for (; next_in <= newest; ++next_in) {
      while (!window.empty() && env(window.back()) <= env(next_in)) window.pop_back();
      window.push_back(next_in);
    }
    while (!window.empty() && window.front() < n - past) window.pop_front();
    return window.empty() ? 0.0 : env(window.front());
  };

  // Every arrival: the first sample of each run of samples that pass the jump test. The test runs
  // up to the envelope's end: when the peak is the front's first sample (a clean blast), the
  // envelope completes its jump only a few samples after it.
  struct Arrival {
    long long start;
    double past;
  };
  std::vector<Arrival> arrivals;
  std::vector<Arrival> faint;  // runs that pass the crack's smaller jump
  bool passing = false;
  bool passing_faint = false;
  for (long long n = search_start; n < end; ++n) {
    const double recent = past_max(n);
    const bool loud = env(n) >= kArrivalPeakRatio * level;
    const bool passes = loud && env(n) >= kJumpRatio * recent;
    const bool passes_faint = loud && env(n) >= kCrackJumpRatio * recent;
    if (passes && !passing) arrivals.push_back({n, recent});
    if (passes_faint && !passing_faint) faint.push_back({n, recent});
    passing = passes;
    passing_faint = passes_faint;
  }
  if (arrivals.empty()) return rise_onset(samples, search_start, peak);

  const auto max_env = [&](long long from, long long to) {  // over [from, to), within the envelope
    double largest = 0.0;
    for (long long n = std::max(from, env_start); n < std::min(to, end); ++n) largest = std::max(largest, env(n));
    return largest;
  };
  const auto median_env = [&](long long from, long long to) {  // over [from, to), within the envelope
    std::vector<double> values;
    for (long long n = std::max(from, env_start); n < std::min(to, end); ++n) values.push_back(env(n));
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  };
  const long long level_span = samples_in_ms(kArrivalLevelMs);
  const auto arrival_level = [&](long long start) { return max_env(start, start + level_span); };
  // The shot's own front may not pass the jump test when an echo of the previous shot lies in its
  // past 5 ms; an arrival that stays 6 dB below the peak's level is then not the main one: the
  // front is where the envelope last rises through half that level before the peak. Nor is one
  // more than 25 ms before the peak that stays 3 dB below it and rings on (a steel plate struck
  // just before the shot; a crack is gone again within 3 ms, a clipped burst's front is as loud as
  // its late peak, and a wall reflection louder than the direct sound follows it within 25 ms).
  const long long last = arrivals.back().start;
  const bool rings_on_far_before =
      peak - last > samples_in_ms(kRingingFarBeforeMs) &&
      arrival_level(last) < kFarMainArrivalRatio * level &&
      max_env(last + level_span, last + samples_in_ms(kCrackTailEndMs)) >=
          kCrackTailRatio * arrival_level(last);
  if (arrival_level(last) < kMainArrivalRatio * level || rings_on_far_before) {
    long long front =
        end - 1;  // the trailing envelope completes a clean front's rise after the peak
    const double half = kMainArrivalRatio * level;
    while (front > arrivals.back().start + 1 && !(env(front - 1) < half && env(front) >= half))
      --front;
    if (front > arrivals.back().start + 1)
      arrivals.push_back({front, max_env(front - past, front - kPastGapSamples + 1)});
  }
  std::vector<long long> starts;
  std::vector<double> levels;
  for (const Arrival& a : arrivals) {
    starts.push_back(a.start);
    levels.push_back(arrival_level(a.start));
  }
  // The main arrival rising less than 20 dB over its past begins inside sound that is already
  // there: a reflection while the direct sound still rings.
  const bool inside = levels.back() < kInsideRiseRatio * arrivals.back().past;
  // Whether each earlier arrival still rings when the main one begins: only the longer steps
  // inside sound that is already there ask.
  std::vector<bool> rings(arrivals.size(), false);
  for (std::size_t i = 0; inside && i + 1 < arrivals.size(); ++i) {
    const double ringing =
        median_env(starts[i] + samples_in_ms(kCrackTailEndMs), starts.back() - level_span);
    rings[i] = ringing >= kInsideRingRatio * levels[i] && ringing < kPlateRingRatio * levels[i];
  }
  std::size_t chosen =
      first_of_chain(starts, levels, arrivals.size() - 1, kEarlierLevelRatio, kEarlierArrivalMs,
                     inside ? kInsideEarlierArrivalMs : 0.0, inside ? &rings : nullptr);
  // Crack candidates, earliest first: the arrivals before the chain's first one, and the runs
  // that pass the crack's smaller jump at least 3 ms before it (a coded soundtrack smears a
  // crack over its past, so that it stands only 9-11 dB above it).
  // A main arrival inside sound that is already there may be a reflection of a direct sound that
  // rose out of a loud tail by only 8-12 dB (the crack's smaller jump): a run as loud as it (3 dB
  // at most below it) 3-15 ms before it is that direct sound, a phone's limiter holding both at
  // one level. Closer runs are the front's own first samples, smeared ahead of it by the codec.
  Arrival main_arrival = arrivals[chosen];
  for (const Arrival& run : faint) {
    if (!inside || main_arrival.start - run.start < samples_in_ms(kCrackTailEndMs)) break;
    if (main_arrival.start - run.start > samples_in_ms(kEarlierArrivalMs)) continue;
    if (arrival_level(run.start) >= kFaintMainRatio * levels[chosen]) {
      main_arrival = run;
      break;
    }
  }
  std::vector<Arrival> cracks(arrivals.begin(), arrivals.begin() + static_cast<std::ptrdiff_t>(chosen));
  for (const Arrival& a : faint) {
    if (main_arrival.start - a.start >= samples_in_ms(kCrackTailEndMs)) cracks.push_back(a);
  }
  std::sort(cracks.begin(), cracks.end(),
            [](const Arrival& a, const Arrival& b) { return a.start < b.start; });
  Arrival taken = main_arrival;
  for (const Arrival& crack : cracks) {
    const long long start = crack.start;
    if (main_arrival.start - start > samples_in_ms(kCrackLeadMs)) continue;
    const double crack_level = arrival_level(start);
    const bool gone = max_env(start + level_span, start + samples_in_ms(kCrackTailEndMs)) <
                      kCrackTailRatio * crack_level;
    const bool sharp = largest_step(samples, start, start + level_span) >=
                       kCrackSharpRatio * peak_magnitude(samples, start, start + level_span);
    if (!sharp || crack_level < kCrackLevelRatio * levels[chosen]) continue;
    const long long gap_start = start + samples_in_ms(kCrackTailEndMs);
    const long long gap_end = main_arrival.start - level_span;
    const double gap_max = max_env(gap_start, gap_end);
    const bool alone = gap_max < kCrackGapRatio * crack_level ||
                       (gap_max < crack_level &&
                        median_env(gap_start, gap_end) < kCrackEchoFloorRatio * crack_level);
    if (gone && alone) {
      taken = crack;
      break;
    }
  }
  const long long arrival = taken.start;
  const double arrival_past = taken.past;

  const double rise_floor = std::max(kRiseStartRatio * arrival_past, 1.0);
  const long long rise_limit = std::max(search_start, arrival - samples_in_ms(kRiseMaximumMs));
  long long onset = arrival;
  while (onset > rise_limit && env(onset - 1) < env(onset) && env(onset - 1) > rise_floor) --onset;
  return std::min(onset, peak);
}

long long shot_onset_after(SampleView samples, long long peak, long long sound) {
  const long long after = sound + samples_in_ms(SHOT_ONSET_PAST_SOUND_MS);
  if (peak <= after || peak >= static_cast<long long>(samples.size())) return sound;
  const long long onset = shot_onset_sample(samples, peak, after);
  if (onset > after && onset < peak) return onset;
  // A front less than 12 dB above the sound before it passes no jump test: it is where the
  // envelope last rises through half its level at the peak, back to where that rise began.
  const long long end = std::min(static_cast<long long>(samples.size()), peak + kEnvelopeSamples);
  const long long from = after - kEnvelopeSamples;
  const std::vector<double> envelope = trailing_envelope(samples, from, end);
  const auto env = [&](long long n) { return envelope[static_cast<std::size_t>(n - from)]; };
  const double half =
      kMainArrivalRatio *
      *std::max_element(envelope.begin() + static_cast<std::ptrdiff_t>(peak - from), envelope.end());
  long long front = end - 1;
  while (front > after && !(env(front - 1) < half && env(front) >= half)) --front;
  if (front <= after) return sound;
  const long long limit = std::max(after, front - samples_in_ms(kRiseMaximumMs));
  while (front > limit && env(front - 1) < env(front)) --front;
  return std::min(front, peak);
}

std::vector<Time> shot_candidate_onsets(SampleView samples, const std::vector<Time>& peaks) {
  std::vector<Time> onsets;
  onsets.reserve(peaks.size());
  long long previous = -1;
  for (const Time& peak_time : peaks) {
    const long long peak = sample_at_or_before(peak_time, DEFAULT_ANALYSIS_SAMPLE_RATE);
    const long long onset = shot_onset_sample(samples, peak, previous);
    // A peak between two samples (never made by the peak detectors) keeps its own time.
    onsets.push_back(onset == peak ? peak_time : time_from_samples(onset));
    previous = peak;
  }
  return onsets;
}

}  // namespace vezureda_dederoza::detection
