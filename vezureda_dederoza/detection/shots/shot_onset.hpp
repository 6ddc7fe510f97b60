#pragma once
// Shot onsets: the sample where each candidate's shot began, found by a short backward search from
// the candidate's window peak. A shot timer registers the start of the shot; the window peak of a
// clipped burst is its last full-scale sample, and in a room an early reflection can outweigh the
// direct sound, so the peak lies up to tens of milliseconds after the shot began.
// Pure functions over the read-only sample array; times are exact (sample index / 48000).

#include <map>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// Longest backward search from the window peak: 50 ms, longer than a clipped indoor burst
// (5-30 ms) and than a rifle's crack leads its blast at 20 m downrange (27-30 ms).
inline constexpr double SHOT_ONSET_SEARCH_MS = 50.0;

// The onset of every candidate, in candidate order. `peaks` are the candidates' window peaks,
// ascending; each onset lies after the previous candidate's peak and at or before its own peak.
std::vector<Time> shot_candidate_onsets(SampleView samples, const std::vector<Time>& peaks);

// The onset sample of one window peak; the search never reaches `previous_peak` or earlier
// (-1 when there is no previous candidate).
long long shot_onset_sample(SampleView samples, long long peak, long long previous_peak = -1);

// The onset of a shot whose search took the sound that began at sample `sound` (an earlier
// shot's echo) for its direct sound: the search from the window peak once more, not reaching back
// into that sound's first SHOT_ONSET_PAST_SOUND_MS; where the shot's front stands too little
// above that sound for the search, the last rise through half the peak's level. `sound` itself
// when neither finds a front of the shot's own after it (the candidate is that sound).
inline constexpr double SHOT_ONSET_PAST_SOUND_MS = 1.0;
long long shot_onset_after(SampleView samples, long long peak, long long sound);

// Window peak -> onset of every candidate; a time that is no candidate maps to itself.
class OnsetMap {
 public:
  OnsetMap(const std::vector<Time>& peaks, const std::vector<Time>& onsets) {
    for (std::size_t i = 0; i < peaks.size(); ++i) onsets_.emplace(peaks[i], onsets[i]);
  }
  const Time& operator()(const Time& peak) const {
    const auto found = onsets_.find(peak);
    return found == onsets_.end() ? peak : found->second;
  }
  std::vector<Time> all(const std::vector<Time>& peaks) const {
    std::vector<Time> out;
    out.reserve(peaks.size());
    for (const Time& peak : peaks) out.push_back((*this)(peak));
    return out;
  }

 private:
  std::map<Time, Time> onsets_;
};

}  // namespace vezureda_dederoza::detection
