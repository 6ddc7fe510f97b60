/*
 * Collects the scores of single videos into totals and presents those totals as fixed-width text
 * tables and as JSON. A score enters through Tally::add, and tallies are then merged with +=,
 * which keeps the single error values so that percentiles can be taken over all of them at output
 * time. The printers lay out rows or columns in the caller's group order and look the names up in
 * the tallies, where "overall" is an entry like the groups. A ratio with nothing to divide by
 * becomes NaN on the way and ends as "-" in a table or null in JSON.
 */
#include "report.hpp"

#include <cmath>
#include <cstdio>

namespace vz_bench {

// Adds what score_video found. The video count, failures, minutes and wall time are not touched:
// the caller sets them, as main does on a fresh Tally for each video.
void Tally::add(const VideoScore& s, double video_minutes) {
  onset_errors.insert(onset_errors.end(), s.onset_errors.begin(), s.onset_errors.end());
  // A video without a known candidate list stays out of both the numerator and the denominator.
  // With two videos of 10 shots, one of them unknown and the other with 9 shots covered, the share
  // is 9/10 and not 9/20.
  if (s.candidates_known) {
    ++candidate_videos;
    candidate_minutes += video_minutes;
    candidate_shots += s.own_shots;
    shots_with_candidate += s.shots_with_candidate;
    shots_without_near_candidate += s.shots_without_near_candidate;
    shots_with_only_late_candidate += s.shots_with_only_late_candidate;
    candidates += s.candidates;
  }
  shots += s.shots;
  strings += s.strings;
  strings_found += s.strings_found;
  spurious_strings += s.spurious_strings;
  // One entry per evaluated split, so the size of this list also serves as the evaluated count;
  // splits_total includes those that could not be evaluated.
  split_errors.insert(split_errors.end(), s.split_errors.begin(), s.split_errors.end());
  splits_total += s.splits_total;
  split_texts_equal += s.split_texts_equal;
}

// Has to cover every field of Tally: the group and overall rows are built only through this
// operator, so a field missing here would stay at its initial value in all output.
Tally& Tally::operator+=(const Tally& o) {
  videos += o.videos;
  failures += o.failures;
  minutes += o.minutes;
  wall_seconds += o.wall_seconds;
  shots += o.shots;
  strings += o.strings;
  strings_found += o.strings_found;
  spurious_strings += o.spurious_strings;
  split_errors.insert(split_errors.end(), o.split_errors.begin(), o.split_errors.end());
  splits_total += o.splits_total;
  split_texts_equal += o.split_texts_equal;
  onset_errors.insert(onset_errors.end(), o.onset_errors.begin(), o.onset_errors.end());
  candidate_videos += o.candidate_videos;
  candidate_minutes += o.candidate_minutes;
  candidate_shots += o.candidate_shots;
  shots_with_candidate += o.shots_with_candidate;
  shots_without_near_candidate += o.shots_without_near_candidate;
  shots_with_only_late_candidate += o.shots_with_only_late_candidate;
  candidates += o.candidates;
  return *this;
}

namespace {

// Formats one double with a printf format that must take exactly one. Percentiles and ratios
// without data arrive as NaN and come out as "-".
std::string number(double v, const char* format) {
  if (!std::isfinite(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// A zero divisor gives NaN whatever the numerator, so 5/0 is shown as "-" and not as infinity.
double ratio(double a, double b) { return b == 0 ? std::nan("") : a / b; }


}  // namespace

void print_program_table(std::ostream& out, const std::string& title, const std::vector<std::string>& group_order,
                         const GroupTallies& tallies) {
  out << title << "\n";
  char line[400];
  // The widths here and in the row format below must stay the same, or the columns no longer line
  // up.
  std::snprintf(line, sizeof line, "%-17s %6s %6s %6s %6s %6s %6s %11s %7s %7s %6s %7s %9s %8s\n", "group", "videos",
                "failed", "shots", "P", "R", "F1", "splits", "med ms", "p95 ms", "text=", "beeps", "spur/vid",
                "s/min");
  out << line;
  std::vector<std::string> order = group_order;
  order.push_back("overall");
  for (const auto& name : order) {
    const auto it = tallies.find(name);
    // A group may have no tally, for instance when its only videos are tuning videos; its row is
    // left out.
    if (it == tallies.end()) continue;
    const Tally& t = it->second;
    const std::string splits = std::to_string(t.split_errors.size()) + "/" + std::to_string(t.splits_total);
    // The shots column is the true number, matched plus missed: 95 matched and 5 missed print 100
    // with a recall of 0.950, however many false detections there are. The pointers from c_str()
    // stay valid because the temporary strings live until the end of this whole statement.
    std::snprintf(line, sizeof line, "%-17s %6d %6d %6lld %6s %6s %6s %11s %7s %7s %6s %7s %9s %8s\n", name.c_str(),
                  t.videos, t.failures, static_cast<long long>(t.shots.true_positives + t.shots.false_negatives),
                  number(t.shots.precision(), "%.3f").c_str(), number(t.shots.recall(), "%.3f").c_str(),
                  number(t.shots.f1(), "%.3f").c_str(), splits.c_str(),
                  number(percentile(t.split_errors, 0.5) * 1000, "%.1f").c_str(),
                  number(percentile(t.split_errors, 0.95) * 1000, "%.1f").c_str(),
                  number(ratio(static_cast<double>(t.split_texts_equal), static_cast<double>(t.split_errors.size())), "%.3f").c_str(),
                  number(ratio(static_cast<double>(t.strings_found), static_cast<double>(t.strings)), "%.3f").c_str(),
                  number(ratio(static_cast<double>(t.spurious_strings), t.videos), "%.2f").c_str(),
                  number(ratio(t.wall_seconds, t.minutes), "%.1f").c_str());
    out << line;
  }
  out << "P/R/F1: shots matched one-to-one within 15 ms. splits: evaluated/true (shot and predecessor matched); "
         "med/p95: absolute split error; text=: share of evaluated splits whose two-decimal text equals the "
         "truth's; beeps: share of true beeps with a string start within 50 ms; spur/vid: string starts "
         "matching no beep, per video; s/min: wall seconds per minute of video.\n\n";
}

namespace {
// Works on its own copy, since print_onset_table and tally_json also need the signed values: for
// -4, 1 and 2 ms the signed median is 1 but the absolute median is 2.
std::vector<double> absolute(std::vector<double> values) {
  for (double& v : values) v = std::fabs(v);
  return values;
}
}  // namespace

// %g drops needless zeros: -6.0 gives "-6 dB" and -7.5 gives "-7.5 dB". Negative zero compares
// equal to 0.0 and is replaced, as it would print "-0 dB". The text is more than a heading: main
// uses it as a JSON key and cuts it at the space for a folder name.
std::string gain_label(double gain_db) {
  char text[32];
  std::snprintf(text, sizeof text, "%g dB", gain_db == 0.0 ? 0.0 : gain_db);
  return text;
}

void print_onset_table(std::ostream& out, const std::string& title, const std::vector<std::string>& group_order,
                       const GroupTallies& tallies) {
  out << title << "\n";
  char line[300];
  std::snprintf(line, sizeof line, "%-17s %6s %7s %7s %8s %7s %8s %7s %7s %9s\n", "group", "shots", "on med",
                "on p95", "late med", "matched", "cand15", "late c", "no c50", "cand/min");
  out << line;
  std::vector<std::string> order = group_order;
  order.push_back("overall");
  for (const auto& name : order) {
    const auto it = tallies.find(name);
    if (it == tallies.end()) continue;
    const Tally& t = it->second;
    const auto errors = absolute(t.onset_errors);
    // One video with a candidate list is enough to fill the candidate columns; they then describe
    // only such videos, while the shots column counts all of them.
    const bool known = t.candidate_videos > 0;
    // The error columns turn seconds into milliseconds. The late median keeps its sign and prints
    // it even when positive, so +1.50 means detected after the onset.
    std::snprintf(line, sizeof line, "%-17s %6lld %7s %7s %8s %7lld %8s %7s %7s %9s\n", name.c_str(),
                  static_cast<long long>(t.shots.true_positives + t.shots.false_negatives),
                  number(percentile(errors, 0.5) * 1000, "%.2f").c_str(),
                  number(percentile(errors, 0.95) * 1000, "%.2f").c_str(),
                  number(percentile(t.onset_errors, 0.5) * 1000, "%+.2f").c_str(),
                  static_cast<long long>(t.shots.true_positives),
                  known ? number(ratio(static_cast<double>(t.shots_with_candidate), static_cast<double>(t.candidate_shots)), "%.4f").c_str() : "-",
                  known ? std::to_string(t.shots_with_only_late_candidate).c_str() : "-",
                  known ? std::to_string(t.shots_without_near_candidate).c_str() : "-",
                  known ? number(ratio(static_cast<double>(t.candidates), t.candidate_minutes), "%.1f").c_str() : "-");
    out << line;
  }
  out << "on med/p95: absolute error of matched shot times against the true onsets (ms); late med: median signed "
         "error (ms, positive: after the onset); cand15: share of own shots with a candidate (the manifest's "
         "evidence times) within 15 ms of the onset; late c: own shots whose only candidates within 50 ms come 15-50 ms "
         "after the onset; no c50: own shots without any candidate within 50 ms; "
         "cand/min: candidates per minute of video (\"-\": the report listed no candidates).\n\n";
}

// One row per group and one column per gain. Header and rows walk the same map, whose descending
// order runs from 0 dB to the quietest level, so the columns match.
void print_gain_sweep(std::ostream& out, const std::vector<std::string>& group_order,
                      const std::map<double, GroupTallies, std::greater<>>& by_gain) {
  out << "Gain sweep: shot recall / share of own shots with a candidate within 15 ms, per soundtrack gain\n";
  char cell[64];
  std::snprintf(cell, sizeof cell, "%-17s", "group");
  std::string header = cell;
  for (const auto& [gain, tallies] : by_gain) {
    std::snprintf(cell, sizeof cell, " %15s", gain_label(gain).c_str());
    header += cell;
  }
  out << header << "\n";
  std::vector<std::string> order = group_order;
  order.push_back("overall");
  for (const auto& name : order) {
    std::snprintf(cell, sizeof cell, "%-17s", name.c_str());
    std::string line = cell;
    for (const auto& [gain, tallies] : by_gain) {
      const auto it = tallies.find(name);
      // A group missing at some level still gets a cell, because skipping it would shift the later
      // levels to the left.
      std::string text = "-";
      if (it != tallies.end()) {
        const Tally& t = it->second;
        // Two figures of three decimals, such as "0.950 / 0.980", take 13 characters and fit the
        // 15-wide column.
        text = number(t.shots.recall(), "%.3f") + " / " +
               (t.candidate_videos > 0
                    ? number(ratio(static_cast<double>(t.shots_with_candidate), static_cast<double>(t.candidate_shots)), "%.3f")
                    : std::string("-"));
      }
      std::snprintf(cell, sizeof cell, " %15s", text.c_str());
      line += cell;
    }
    out << line << "\n";
  }
  out << "\n";
}

// One row per method, at the threshold main chose for it. The per-group columns have only numbers
// as headings; the line below the table gives their names.
void print_peer_table(std::ostream& out, const std::vector<std::string>& group_order,
                      const std::vector<PeerResult>& peers) {
  out << "Peer baseline: aubioonset, shots only (threshold tuned per method on the tuning subset for best F1)\n";
  char cell[64];
  std::string header;
  std::snprintf(cell, sizeof cell, "%-9s %6s %7s %6s %6s %6s", "method", "thresh", "tune F1", "P", "R", "F1");
  header = cell;
  for (std::size_t g = 0; g < group_order.size(); ++g) {
    // Numbered from 1 in group_order, as in the closing line, so both must use the same list.
    std::snprintf(cell, sizeof cell, " %6s", ("F1 g" + std::to_string(g + 1)).c_str());
    header += cell;
  }
  // Nine characters, matching the space and eight-wide field that end each row.
  header += "    s/min\n";
  out << header;
  for (const auto& p : peers) {
    const auto overall = p.tallies.find("overall");
    // A method without any scored held-out video has no overall tally and gets no row.
    if (overall == p.tallies.end()) continue;
    const Tally& t = overall->second;
    std::snprintf(cell, sizeof cell, "%-9s %6g %7s %6s %6s %6s", p.method.c_str(), p.threshold,
                  number(p.tuning_f1, "%.3f").c_str(), number(t.shots.precision(), "%.3f").c_str(),
                  number(t.shots.recall(), "%.3f").c_str(), number(t.shots.f1(), "%.3f").c_str());
    std::string line = cell;
    for (const auto& g : group_order) {
      const auto it = p.tallies.find(g);
      std::snprintf(cell, sizeof cell, " %6s", it == p.tallies.end() ? "-" : number(it->second.shots.f1(), "%.3f").c_str());
      line += cell;
    }
    std::snprintf(cell, sizeof cell, " %8s\n", number(ratio(t.wall_seconds, t.minutes), "%.1f").c_str());
    out << line << cell;
  }
  out << "groups:";
  // Puts a comma after each name but the last.
  for (std::size_t g = 0; g < group_order.size(); ++g) out << " g" << g + 1 << " " << group_order[g] << (g + 1 < group_order.size() ? "," : "");
  out << "\n\n";
}

// Holds the same figures as the tables but unrounded, with errors in seconds instead of
// milliseconds.
foundation::json_text::Json tally_json(const Tally& t) {
  using Json = foundation::json_text::Json;
  // JSON has no way to write NaN or infinity, so an undefined figure is stored as null and not as
  // a misleading 0.
  auto finite_or_null = [](double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); };
  Json j = Json::object();
  j["videos"] = t.videos;
  j["failures"] = t.failures;
  j["minutes"] = t.minutes;
  // With 95 matched, 5 missed and 3 false shots, true_shots is 100 and detected_shots 98, which
  // gives a recall of 0.950 and a precision of 0.969.
  j["true_shots"] = t.shots.true_positives + t.shots.false_negatives;
  j["detected_shots"] = t.shots.true_positives + t.shots.false_positives;
  j["matched_shots"] = t.shots.true_positives;
  j["precision"] = finite_or_null(t.shots.precision());
  j["recall"] = finite_or_null(t.shots.recall());
  j["f1"] = finite_or_null(t.shots.f1());
  j["splits_total"] = t.splits_total;
  j["splits_evaluated"] = t.split_errors.size();
  j["split_error_median_s"] = finite_or_null(percentile(t.split_errors, 0.5));
  j["split_error_p95_s"] = finite_or_null(percentile(t.split_errors, 0.95));
  // Divided by the evaluated splits, not by splits_total. The cast matters because both counts are
  // integers and their quotient would be cut to 0 or 1.
  j["split_text_equal_share"] =
      finite_or_null(t.split_errors.empty() ? std::nan("") : static_cast<double>(t.split_texts_equal) / t.split_errors.size());
  j["strings"] = t.strings;
  j["strings_found"] = t.strings_found;
  j["beep_found_share"] = finite_or_null(t.strings == 0 ? std::nan("") : static_cast<double>(t.strings_found) / t.strings);
  j["spurious_strings_per_video"] = finite_or_null(t.videos == 0 ? std::nan("") : static_cast<double>(t.spurious_strings) / t.videos);
  const auto errors = absolute(t.onset_errors);
  j["onset_error_median_s"] = finite_or_null(percentile(errors, 0.5));
  j["onset_error_p95_s"] = finite_or_null(percentile(errors, 0.95));
  j["onset_error_signed_median_s"] = finite_or_null(percentile(t.onset_errors, 0.5));
  // The raw candidate counts appear only when some report listed candidates. The two derived
  // figures are present in both cases, as null here below, so readers of the file can rely on
  // those keys.
  if (t.candidate_videos > 0) {
    j["candidate_videos"] = t.candidate_videos;
    j["candidate_shots"] = t.candidate_shots;
    j["shots_with_candidate"] = t.shots_with_candidate;
    j["shots_with_candidate_share"] =
        finite_or_null(t.candidate_shots == 0 ? std::nan("") : static_cast<double>(t.shots_with_candidate) / t.candidate_shots);
    j["shots_without_candidate_within_50ms"] = t.shots_without_near_candidate;
    j["shots_with_only_late_candidate"] = t.shots_with_only_late_candidate;
    j["candidates"] = t.candidates;
    j["candidates_per_minute"] = finite_or_null(t.candidate_minutes == 0 ? std::nan("") : t.candidates / t.candidate_minutes);
  } else {
    j["shots_with_candidate_share"] = nullptr;
    j["candidates_per_minute"] = nullptr;
  }
  j["wall_seconds"] = t.wall_seconds;
  j["wall_seconds_per_minute"] = finite_or_null(t.minutes == 0 ? std::nan("") : t.wall_seconds / t.minutes);
  return j;
}

}  // namespace vz_bench
