#pragma once
// The benchmark's corpus: synthetic runs in named condition groups, from seeds that training
// never uses (see README.md), generated once into the work folder and reused.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scene.hpp"

namespace vz_bench {

// Seed ranges: training and other tools use seeds below kTuningSeedBase; the aubio tuning subset
// and the held-out evaluation corpus have their own ranges.
inline constexpr std::uint64_t kTuningSeedBase = 8'000'000'000ULL;
inline constexpr std::uint64_t kHeldOutSeedBase = 9'000'000'000ULL;

struct Group {
  std::string name;            // "clean outdoor"
  vz_synth::Condition condition;
};
const std::vector<Group>& groups();

struct CorpusOptions {
  int videos_per_group = 20;
  int tuning_per_group = 2;
  int tuning_groups = 1000;    // only the first this many (selected) groups get tuning videos
  std::vector<std::string> only_conditions;  // condition names to keep; empty: every group
  bool fast_video = false;     // plain 640x360 picture instead of the drawn target scene
  bool short_runs = false;     // one or two strings of four shots (smoke runs)
  int jobs = 2;
};

struct CorpusItem {
  std::string group;
  bool tuning = false;
  std::uint64_t seed = 0;
  std::filesystem::path video, truth;
};

// The items of the corpus (held-out and tuning), in a fixed order.
std::vector<CorpusItem> plan_corpus(const std::filesystem::path& folder, const CorpusOptions& options);

// Writes the missing videos and truth files (reusing those present from an earlier run with the
// same options); `progress` gets one line per generated video. Throws std::runtime_error.
void generate_corpus(const std::vector<CorpusItem>& items, const CorpusOptions& options,
                     const std::function<void(const std::string&)>& progress);

}  // namespace vz_bench
