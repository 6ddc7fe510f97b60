/*
 * Pairs event times with the truth and turns those pairs into counts, timing errors and split
 * comparisons. score_video drives the work: it sorts shots and detections, gets pairs from
 * match_events, and reuses the same pairs for the shot counts, the onset errors and the choice of
 * splits that can be judged. match_events cuts the time line into independent groups and leaves
 * each to match_component. Matching and coverage both rely on ascending times, so lists are sorted
 * before they are passed on, and pair indices refer to the sorted order.
 */
#include "scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace vz_bench {

namespace {

// Exact optimum inside one group of events that can interact: dynamic programming over
// (truths used, detections used), maximising the number of pairs, then minimising the error.
// Crossing pairs never help on a line, so the sequences are matched in order.
void match_component(const std::vector<double>& truth, std::size_t t0, std::size_t t1,
                     const std::vector<double>& detected, std::size_t d0, std::size_t d1,
                     double tolerance, std::vector<std::pair<std::size_t, std::size_t>>& out) {
  // A group with only truths or only detections gives no pairs; its events show up later as misses
  // or false alarms in count_matches.
  const std::size_t n = t1 - t0, m = d1 - d0;
  if (n == 0 || m == 0) return;
  struct Cell {
    int count = 0;
    double error = 0;
    unsigned char move = 0;  // 1 skip truth, 2 skip detection, 3 pair
  };
  // Cell (i, j) holds the best result for the first i truths and first j detections of the group,
  // stored row by row with m + 1 columns. Cell (0, 0) keeps its zero defaults as the base.
  std::vector<Cell> f((n + 1) * (m + 1));
  auto at = [&](std::size_t i, std::size_t j) -> Cell& { return f[i * (m + 1) + j]; };
  auto better = [](int c1, double e1, int c2, double e2) { return c1 > c2 || (c1 == c2 && e1 < e2); };
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; j <= m; ++j) {
      if (i == 0 && j == 0) continue;
      // The count of -1 loses to any real cell, so in row 0 skipping the detection is always
      // chosen and a valid move is recorded.
      Cell best{-1, 0, 0};
      if (i > 0) best = {at(i - 1, j).count, at(i - 1, j).error, 1};
      if (j > 0 && better(at(i, j - 1).count, at(i, j - 1).error, best.count, best.error)) {
        best = {at(i, j - 1).count, at(i, j - 1).error, 2};
      }
      if (i > 0 && j > 0) {
        const double e = std::fabs(detected[d0 + j - 1] - truth[t0 + i - 1]);
        // Still needed inside a group, because groups can be chains: 0.000, 0.010 and 0.020 s hang
        // together at 15 ms, yet the outer two may not pair.
        if (e <= tolerance) {
          const Cell& p = at(i - 1, j - 1);
          // Count goes before error. With truths 0.000 and 0.010, detections 0.009 and 0.020 and
          // 15 ms, pairing 0.010 with 0.009 costs just 1 ms but leaves one pair; the two pairs
          // with 19 ms in total win.
          if (better(p.count + 1, p.error + e, best.count, best.error)) best = {p.count + 1, p.error + e, 3};
        }
      }
      at(i, j) = best;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  // Walks the recorded moves back from the full corner. Row 0 holds only move 2 and column 0 only
  // move 1, so neither index can drop below zero.
  for (std::size_t i = n, j = m; i > 0 || j > 0;) {
    const unsigned char move = at(i, j).move;
    if (move == 3) {
      pairs.emplace_back(t0 + i - 1, d0 + j - 1);
      --i;
      --j;
    } else if (move == 1) {
      --i;
    } else {
      --j;
    }
  }
  // The walk found the pairs last to first; appending them reversed keeps the whole result
  // ascending, since groups are handled in time order.
  out.insert(out.end(), pairs.rbegin(), pairs.rend());
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> match_events(const std::vector<double>& truth,
                                                              const std::vector<double>& detected,
                                                              double tolerance) {
  // Times are sample counts over 48000 in doubles: 720 samples apart can come out a few ulps
  // above 0.015 s, and that pair is meant to be inside.
  tolerance += 1e-9;
  // Split both lists at gaps wider than the tolerance: no pair can bridge such a gap.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // The two cursors merge both lists by time; ti and dj mark where the current group starts.
  std::size_t i = 0, j = 0;
  while (i < truth.size() || j < detected.size()) {
    const std::size_t ti = i, dj = j;
    double last = -std::numeric_limits<double>::infinity();
    while (i < truth.size() || j < detected.size()) {
      const bool take_truth = j >= detected.size() || (i < truth.size() && truth[i] <= detected[j]);
      const double next = take_truth ? truth[i] : detected[j];
      // The first event of a group is taken without a gap test, so each outer pass advances and
      // the loop ends. Truths 1.000 and 2.000 with detections 1.010 and 1.030 at 15 ms form the
      // groups {1.000, 1.010}, {1.030} and {2.000}.
      if ((i > ti || j > dj) && next - last > tolerance) break;
      last = next;
      take_truth ? ++i : ++j;
    }
    match_component(truth, ti, i, detected, dj, j, tolerance, out);
  }
  return out;
}

Counts& Counts::operator+=(const Counts& o) {
  true_positives += o.true_positives;
  false_positives += o.false_positives;
  false_negatives += o.false_negatives;
  return *this;
}

double Counts::precision() const {
  const auto d = true_positives + false_positives;
  return d == 0 ? std::nan("") : static_cast<double>(true_positives) / static_cast<double>(d);
}

double Counts::recall() const {
  const auto d = true_positives + false_negatives;
  return d == 0 ? std::nan("") : static_cast<double>(true_positives) / static_cast<double>(d);
}

// Stays defined where precision is not: three truths and no detections give 0 here but NaN there.
double Counts::f1() const {
  const auto d = 2 * true_positives + false_positives + false_negatives;
  return d == 0 ? std::nan("") : 2.0 * static_cast<double>(true_positives) / static_cast<double>(d);
}

// `matched` must not exceed either total, or the unsigned subtractions wrap around. One-to-one
// pairs from match_events keep to that.
Counts count_matches(std::size_t truth, std::size_t detected, std::size_t matched) {
  Counts c;
  c.true_positives = static_cast<std::int64_t>(matched);
  c.false_positives = static_cast<std::int64_t>(detected - matched);
  c.false_negatives = static_cast<std::int64_t>(truth - matched);
  return c;
}

// Expects a count of zero or more, as the remainder would otherwise carry a sign.
std::string split_text_from_samples(std::int64_t samples) {
  // 480 samples per centisecond at 48 kHz.
  std::int64_t q = samples / 480, r = samples % 480;
  // Integer arithmetic keeps ties exact. 720 samples are 1.5 centiseconds and round up to the even
  // 2 (\"0.02\"); 1200 samples are 2.5 and stay at 2.
  if (2 * r > 480 || (2 * r == 480 && (q % 2) != 0)) ++q;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(q / 100), static_cast<long long>(q % 100));
  return text;
}

std::vector<std::vector<std::string>> parse_timer_data(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> splits;
    // \"S1: 1.23 0.45 (2) run.mp4\" gives {\"1.23\", \"0.45\"}: reading starts after the colon and
    // stops at the first token that opens with a parenthesis.
    const auto colon = line.find(": ");
    if (line.rfind("S", 0) == 0 && colon != std::string::npos) {
      std::istringstream tokens(line.substr(colon + 2));
      std::string token;
      while (tokens >> token && token.front() != '(') splits.push_back(token);
    }
    // Lines of another form are pushed too, as empty lists, so that an index into the result
    // remains the line number.
    lines.push_back(std::move(splits));
  }
  return lines;
}

VideoScore score_video(const std::vector<TrueString>& strings,
                       const std::vector<std::int64_t>& loose_shot_samples,
                       const Reported& reported) {
  constexpr double kRate = 48000.0;
  VideoScore score;
  // All own shots, ascending, remembering which string shot each one is.
  struct Own {
    std::int64_t sample;
    // -1 marks a loose shot: it counts for shots and candidates but belongs to no split.
    int string = -1, index = -1;
  };
  std::vector<Own> own;
  for (std::size_t s = 0; s < strings.size(); ++s) {
    for (std::size_t k = 0; k < strings[s].shot_samples.size(); ++k) {
      own.push_back({strings[s].shot_samples[k], static_cast<int>(s), static_cast<int>(k)});
    }
  }
  for (auto sample : loose_shot_samples) own.push_back({sample, -1, -1});
  std::sort(own.begin(), own.end(), [](const Own& a, const Own& b) { return a.sample < b.sample; });
  std::vector<double> own_times;
  // Built after the sort, so a truth index from shot_pairs is valid for both own and own_times.
  for (const auto& o : own) own_times.push_back(static_cast<double>(o.sample) / kRate);
  std::vector<double> detected = reported.shot_times;
  std::sort(detected.begin(), detected.end());
  const auto shot_pairs = match_events(own_times, detected, kShotToleranceSeconds);
  score.shots = count_matches(own_times.size(), detected.size(), shot_pairs.size());
  score.own_shots = static_cast<std::int64_t>(own_times.size());
  for (const auto& [t, d] : shot_pairs) score.onset_errors.push_back(detected[d] - own_times[t]);
  // Without a candidate list the counts stay 0 and candidates_known stays false, which tells \"not
  // reported\" from \"reported none\".
  if (reported.candidate_times) {
    std::vector<double> candidates = *reported.candidate_times;
    std::sort(candidates.begin(), candidates.end());
    score.candidates_known = true;
    score.candidates = static_cast<std::int64_t>(candidates.size());
    score.shots_with_candidate = count_covered(own_times, candidates, kCandidateToleranceSeconds);
    score.shots_without_near_candidate =
        score.own_shots - count_covered(own_times, candidates, kCandidateNearSeconds);
    // Covered within -15..+50 ms but not within 15 ms: the candidate came late.
    score.shots_with_only_late_candidate =
        count_covered(own_times, candidates, kCandidateToleranceSeconds, kCandidateNearSeconds) -
        score.shots_with_candidate;
  }

  // Beeps against string starts.
  std::vector<double> beeps;
  // Not sorted here, because a beep index must also be the index into strings. The caller
  // therefore has to pass the strings in ascending beep order.
  for (const auto& s : strings) beeps.push_back(static_cast<double>(s.beep_sample) / kRate);
  std::vector<double> starts = reported.string_starts;
  std::sort(starts.begin(), starts.end());
  const auto beep_pairs = match_events(beeps, starts, kBeepToleranceSeconds);
  score.strings = static_cast<std::int64_t>(strings.size());
  score.strings_found = static_cast<std::int64_t>(beep_pairs.size());
  score.spurious_strings = static_cast<std::int64_t>(starts.size() - beep_pairs.size());

  // Which detection each true string shot matched.
  std::vector<std::vector<std::optional<std::size_t>>> matched(strings.size());
  for (std::size_t s = 0; s < strings.size(); ++s) matched[s].resize(strings[s].shot_samples.size());
  for (const auto& [t, d] : shot_pairs) {
    if (own[t].string >= 0) matched[static_cast<std::size_t>(own[t].string)][static_cast<std::size_t>(own[t].index)] = d;
  }
  // Every string shot ends one split, the first one running from the beep. Splits of strings that
  // were not found are included.
  for (const auto& s : strings) score.splits_total += static_cast<std::int64_t>(s.shot_samples.size());

  for (const auto& [s, j] : beep_pairs) {
    // The program's string j: its shots lie strictly between its start and the next start.
    const double begin = starts[j];
    const double end = j + 1 < starts.size() ? starts[j + 1] : std::numeric_limits<double>::infinity();
    std::vector<std::size_t> line;  // detection indices of the string, ascending
    // Unmatched detections are kept in the line as well; they are what reveals an extra shot
    // between two true ones below.
    for (std::size_t d = 0; d < detected.size(); ++d) {
      if (detected[d] > begin && detected[d] < end) line.push_back(d);
    }
    // Index j comes from the sorted starts, so split_texts has to be in ascending start order.
    // With too few lines the timing is still scored, only the text is not.
    const std::vector<std::string>* texts = j < reported.split_texts.size() ? &reported.split_texts[j] : nullptr;
    const auto& truth = strings[s];
    for (std::size_t k = 0; k < truth.shot_samples.size(); ++k) {
      if (!matched[s][k]) continue;
      const auto pos = std::find(line.begin(), line.end(), *matched[s][k]);
      // The shot was matched by time alone, so its detection may lie outside this string's span.
      if (pos == line.end()) continue;
      const auto m = static_cast<std::size_t>(pos - line.begin());
      double detected_split = 0;
      std::int64_t true_split_samples = 0;
      if (k == 0) {
        if (m != 0) continue;  // an extra detection before the first shot
        detected_split = detected[line[0]] - begin;
        true_split_samples = truth.shot_samples[0] - truth.beep_sample;
      } else {
        // Both shots must be matched and their detections must be neighbours. If the line is a, x,
        // b and the truth matched a and b, then b sits at m = 2 with x before it, and the split is
        // left out.
        if (m == 0 || !matched[s][k - 1] || line[m - 1] != *matched[s][k - 1]) continue;
        detected_split = detected[line[m]] - detected[line[m - 1]];
        true_split_samples = truth.shot_samples[k] - truth.shot_samples[k - 1];
      }
      score.split_errors.push_back(std::fabs(detected_split - static_cast<double>(true_split_samples) / kRate));
      // Compares the text as displayed: a true split of 59520 samples must read \"1.24\". The
      // error above uses the unrounded times.
      if (texts && m < texts->size() && (*texts)[m] == split_text_from_samples(true_split_samples)) {
        ++score.split_texts_equal;
      }
    }
  }
  return score;
}

std::int64_t count_covered(const std::vector<double>& truth, const std::vector<double>& candidates,
                           double before, double after) {
  // As in match_events: whole samples over 48000 in doubles may land a few ulps outside.
  before += 1e-9;
  after += 1e-9;
  std::int64_t covered = 0;
  for (double t : truth) {
    // This is the earliest candidate not before the window; if it already lies past the end, no
    // other can be inside.
    const auto it = std::lower_bound(candidates.begin(), candidates.end(), t - before);
    if (it != candidates.end() && *it <= t + after) ++covered;
  }
  return covered;
}

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return std::nan("");
  std::sort(values.begin(), values.end());
  // For 1, 2, 3, 10 and q = 0.5 the position is 1.5, which gives 2 + (3 - 2) * 0.5 = 2.5.
  const double pos = q * static_cast<double>(values.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  // Keeps the upper neighbour inside the list when q is 1 or there is a single value.
  const auto hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace vz_bench
