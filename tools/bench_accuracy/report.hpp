#pragma once
// Totals per condition group and the printed tables.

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
  void add(const VideoScore& score);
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
void print_peer_table(std::ostream& out, const std::vector<std::string>& group_order,
                      const std::vector<PeerResult>& peers);

foundation::json_text::Json tally_json(const Tally& tally);

}  // namespace vz_bench
