#pragma once
// Scoring detections against the truth of synthetic runs: one-to-one matching within a
// tolerance, shot precision and recall, split timing, beeps. Times are seconds unless a name
// says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vz_bench {

// The largest one-to-one matching of detections to true events with |detection - truth| at most
// `tolerance`; among those, the one with the smallest total absolute error. Both lists must be
// ascending. Returns (truth index, detection index) pairs in ascending order.
std::vector<std::pair<std::size_t, std::size_t>> match_events(const std::vector<double>& truth,
                                                              const std::vector<double>& detected,
                                                              double tolerance);

struct Counts {
  std::int64_t true_positives = 0, false_positives = 0, false_negatives = 0;
  Counts& operator+=(const Counts& other);
  // NaN when undefined (nothing detected, or nothing to find).
  double precision() const;
  double recall() const;
  double f1() const;
};

Counts count_matches(std::size_t truth, std::size_t detected, std::size_t matched);

// A split as the timer-data text writes it: centiseconds rounded to the nearest, halves to even,
// from a whole number of samples at 48 kHz ("1.23").
std::string split_text_from_samples(std::int64_t samples);

// The splits of each line of a per-video timer-data text ("S1: 1.23 0.45 (2) run.mp4"), in line
// order. Lines that do not have the form give an empty list.
std::vector<std::vector<std::string>> parse_timer_data(const std::string& text);

// One string of the truth.
struct TrueString {
  std::int64_t beep_sample = 0;
  std::vector<std::int64_t> shot_samples;
};

// What the program reported for one video.
struct Reported {
  std::vector<double> shot_times;
  std::vector<double> string_starts;
  std::vector<std::vector<std::string>> split_texts;  // per string start, from timer_data
  double duration = 0;
  // Times of the shot candidates the manifest's evidence records describe; absent when the
  // manifest has no evidence list (a run without the shot classifier, a peer).
  std::optional<std::vector<double>> candidate_times;
};

struct VideoScore {
  Counts shots;
  std::int64_t strings = 0, strings_found = 0, spurious_strings = 0;
  std::vector<double> split_errors;   // seconds, for splits whose shot and predecessor matched
  std::int64_t splits_total = 0;      // true splits of all true strings
  std::int64_t split_texts_equal = 0; // among the evaluated splits
  // Detected minus true time of every matched shot (seconds; positive: late).
  std::vector<double> onset_errors;
  // Candidates, when the report has them: own shots with a candidate within
  // kCandidateToleranceSeconds of their onset, those with none within kCandidateNearSeconds,
  // and the number of candidates.
  bool candidates_known = false;
  std::int64_t own_shots = 0;
  std::int64_t shots_with_candidate = 0;
  std::int64_t shots_without_near_candidate = 0;
  // Own shots whose only candidates within kCandidateNearSeconds come more than
  // kCandidateToleranceSeconds after the onset (a clipped burst's last peak, a reflection, the
  // blast behind a crack).
  std::int64_t shots_with_only_late_candidate = 0;
  std::int64_t candidates = 0;
};

inline constexpr double kShotToleranceSeconds = 0.015;
inline constexpr double kBeepToleranceSeconds = 0.050;
inline constexpr double kCandidateToleranceSeconds = 0.015;
inline constexpr double kCandidateNearSeconds = 0.050;

// How many of the true times (ascending) have some candidate (ascending) in
// [time - before, time + after]; candidates may serve several true times.
std::int64_t count_covered(const std::vector<double>& truth, const std::vector<double>& candidates,
                           double before, double after);
inline std::int64_t count_covered(const std::vector<double>& truth, const std::vector<double>& candidates,
                                  double tolerance) {
  return count_covered(truth, candidates, tolerance, tolerance);
}

// Scores one video: every own shot (in strings or loose) against the reported shot times; each
// true beep against the string starts; each true split against the program's split where the
// shot, its predecessor (or the beep) and the string all matched.
VideoScore score_video(const std::vector<TrueString>& strings,
                       const std::vector<std::int64_t>& loose_shot_samples,
                       const Reported& reported);

// Percentile with linear interpolation between order statistics (q in 0..1); NaN when empty.
double percentile(std::vector<double> values, double q);

}  // namespace vz_bench
