/*
 * Plans the benchmark's synthetic videos and creates those that are not there yet. plan_corpus
 * turns the options into a fixed list of items with seeds and file paths, without touching the
 * disk; generate_corpus takes that list and lets several threads write a video and a truth file
 * for each missing item. Both must get the same options, because the folder name and the content
 * of a scene depend on them.
 */
#include "corpus.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "truth.hpp"
#include "video.hpp"
#include "wav.hpp"

namespace vz_bench {

// The position in this list is part of each item's seed, so inserting or reordering groups changes
// the seeds of those that move.
const std::vector<Group>& groups() {
  static const std::vector<Group> all{
      {"clean outdoor", vz_synth::Condition::clean_outdoor},
      {"indoor echo", vz_synth::Condition::indoor_echo},
      {"steel", vz_synth::Condition::steel},
      {"adjacent bays", vz_synth::Condition::adjacent_bays},
      {"low gain", vz_synth::Condition::low_gain},
      {"head-cam clipped", vz_synth::Condition::headcam_clipped},
      {"fast doubles", vz_synth::Condition::fast_doubles},
      {"multi-string", vz_synth::Condition::multi_string},
      {"phone indoor", vz_synth::Condition::phone_indoor},
  };
  return all;
}

namespace {

// Bumped whenever the generator's scenes or truth change, so that a work folder made by an
// older generator is not scored against the new truth.
constexpr const char* kGeneratorVersion = "g2";

// Gives folder names such as "g2-full" or "g2-fast-short", so runs with different picture or
// length settings never share files.
std::string options_tag(const CorpusOptions& options) {
  return std::string(kGeneratorVersion) + "-" + (options.fast_video ? "fast" : "full") +
         (options.short_runs ? "-short" : "");
}

vz_synth::SceneOptions scene_options(const CorpusItem& item, const CorpusOptions& options) {
  vz_synth::SceneOptions scene;
  scene.seed = item.seed;
  scene.preset = vz_synth::Preset::realistic;
  for (const auto& g : groups()) {
    // A group name that matches nothing leaves the scene's default condition in place.
    if (g.name == item.group) scene.condition = g.condition;
  }
  if (options.short_runs) {
    scene.strings = scene.condition == vz_synth::Condition::multi_string ? 2 : 1;
    scene.shots_per_string = 4;
  }
  if (options.fast_video) {
    scene.picture = vz_synth::PictureKind::plain;
    scene.width = 640;
    scene.height = 360;
  }
  return scene;
}

}  // namespace

std::vector<CorpusItem> plan_corpus(const std::filesystem::path& folder, const CorpusOptions& options) {
  std::vector<CorpusItem> items;
  const auto sub = folder / options_tag(options);
  int selected = 0;
  for (std::size_t g = 0; g < groups().size(); ++g) {
    const std::string condition = vz_synth::condition_name(groups()[g].condition);
    if (!options.only_conditions.empty() &&
        std::find(options.only_conditions.begin(), options.only_conditions.end(), condition) ==
            options.only_conditions.end()) {
      continue;
    }
    // Counted after the filter: with tuning_groups at 1, only the first group that was kept gets
    // tuning videos, wherever it stands in the full list.
    const bool tuned = selected++ < options.tuning_groups;
    for (int tuning = 0; tuning < 2; ++tuning) {
      const int count = !tuning ? options.videos_per_group : tuned ? options.tuning_per_group : 0;
      for (int i = 0; i < count; ++i) {
        CorpusItem item;
        item.group = groups()[g].name;
        item.tuning = tuning == 1;
        // The third group (g = 2) and tuning item 1 give 8'000'000'000 + 200'000 + 1 =
        // 8'000'200'001. Since g is the index in the full list, filtering does not change a seed.
        // Groups stay apart as long as each has at most 100'000 items of a kind.
        item.seed = (tuning ? kTuningSeedBase : kHeldOutSeedBase) + g * 100'000 + static_cast<std::uint64_t>(i);
        const std::string stem = std::string(vz_synth::condition_name(groups()[g].condition)) +
                                 (tuning ? "-tune-" : "-") + std::to_string(i);
        item.video = sub / (stem + ".mp4");
        item.truth = sub / (stem + ".json");
        items.push_back(item);
      }
    }
  }
  return items;
}

void generate_corpus(const std::vector<CorpusItem>& items, const CorpusOptions& options,
                     const std::function<void(const std::string&)>& progress) {
  std::vector<const CorpusItem*> missing;
  for (const auto& item : items) {
    bool present = std::filesystem::exists(item.video) && std::filesystem::exists(item.truth);
    if (present) {
      try {
        // The files alone are not enough: a truth file with another seed, or one that cannot be
        // read, sends the item back for generation.
        present = vz_synth::read_truth(item.truth).seed == item.seed;
      } catch (const std::exception&) {
        present = false;
      }
    }
    // Holds pointers into the caller's vector, which stay valid because all threads are joined
    // before this function returns.
    if (!present) missing.push_back(&item);
  }
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::exception_ptr failure;
  auto work = [&] {
    // The atomic increment hands each index to exactly one thread, so no two threads write the
    // same files.
    for (std::size_t i = next++; i < missing.size(); i = next++) {
      {
        std::lock_guard lock(mutex);
        // After a failure no thread begins another item; those already at work finish theirs.
        if (failure) return;
      }
      try {
        const CorpusItem& item = *missing[i];
        std::filesystem::create_directories(item.video.parent_path());
        const vz_synth::Scene scene = vz_synth::synthesise_scene(scene_options(item, options));
        // The sound goes through a temporary file beside the video, with the same name but ending
        // in .wav, and is deleted once encoded.
        auto wav = item.video;
        wav.replace_extension(".wav");
        vz_synth::PcmAudio pcm;
        pcm.samples = vz_synth::to_pcm16(scene.audio);
        vz_synth::write_wav(wav, pcm);
        vz_synth::encode_video(scene, wav, item.video);
        std::filesystem::remove(wav);
        // The truth goes last: its presence marks a finished item.
        vz_synth::write_truth(item.truth, scene);
        std::lock_guard lock(mutex);
        // Called from worker threads but under the lock, so calls never overlap. The number is the
        // item's place in the queue, so lines can appear out of order.
        progress("Generated " + item.video.filename().string() + " (" + std::to_string(i + 1) + " of " +
                 std::to_string(missing.size()) + ").");
      } catch (...) {
        std::lock_guard lock(mutex);
        // Only the first exception is kept, for the caller's thread to rethrow.
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  // A job count of zero or less still gives one worker.
  for (int t = 0; t < std::max(1, options.jobs); ++t) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  // Every writer has been joined, so the exception can be read here without the lock.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vz_bench
