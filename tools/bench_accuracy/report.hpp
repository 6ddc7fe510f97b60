#pragma once
// Totals per condition group and the printed tables.

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "scoring.hpp"

namespace vz_bench {

struct Tally {
  int videos = 0, failures = 0;
  double minutes = 0;         // of video
  double wall_seconds = 0;    // of the program (or the peer)
  Counts shots;
  std::int64_t strings = 0, strings_found = 0, spurious_strings = 0;
  std::vector<double> split_errors;
  std::int64_t splits_total = 0, split_texts_equal = 0;
  std::vector<double> onset_errors;   // seconds, detected minus true, matched shots
  // Over the videos whose report listed candidates.
  int candidate_videos = 0;
  double candidate_minutes = 0;
  std::int64_t candidate_shots = 0, shots_with_candidate = 0, shots_without_near_candidate = 0;
  std::int64_t shots_with_only_late_candidate = 0;
  std::int64_t candidates = 0;
  // `video_minutes`: the scored video's length, for candidates per minute.
  void add(const VideoScore& score, double video_minutes = 0);
  Tally& operator+=(const Tally& other);
};

using GroupTallies = std::map<std::string, Tally>;  // by group name, plus "overall"

struct PeerResult {
  std::string method;
  double threshold = 0;
  double tuning_f1 = 0;
  GroupTallies tallies;
};

void print_program_table(std::ostream& out, const std::string& title, const std::vector<std::string>& group_order,
                         const GroupTallies& tallies);
// Shot times against the onsets and the candidates behind them, per group.
void print_onset_table(std::ostream& out, const std::string& title, const std::vector<std::string>& group_order,
                       const GroupTallies& tallies);
// Recall and candidate coverage per group at every gain step (columns), gain in dB.
void print_gain_sweep(std::ostream& out, const std::vector<std::string>& group_order,
                      const std::map<double, GroupTallies, std::greater<>>& by_gain);
std::string gain_label(double gain_db);

void print_peer_table(std::ostream& out, const std::vector<std::string>& group_order,
                      const std::vector<PeerResult>& peers);

foundation::json_text::Json tally_json(const Tally& tally);

}  // namespace vz_bench
