#include "export_run.hpp"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "preview.hpp"

namespace vz_datasets {

ModelExport model_export(const std::string& model, const std::filesystem::path& work_folder) {
  if (model == "shot") return shot_export(export_command_settings());
  if (model == "timer") return timer_export(export_command_settings());
  if (model == "reload") return reload_export(export_command_settings());
  if (model == "hit") return hit_export(work_folder);
  throw std::invalid_argument("--model must be one of shot, timer, reload, hit.");
}

const std::vector<std::string>& model_names() {
  static const std::vector<std::string> names{"shot", "timer", "reload", "hit"};
  return names;
}

namespace {

void check_options(const ExportOptions& options) {
  if (options.split != "train" && options.split != "validation") {
    throw std::invalid_argument("--split must be train or validation.");
  }
  if (options.videos == 0) throw std::invalid_argument("--videos must be at least 1.");
  if (options.jobs < 1 || options.jobs > 16) throw std::invalid_argument("--jobs must be between 1 and 16.");
  if (!(options.codec_share >= 0.0 && options.codec_share <= 1.0)) {
    throw std::invalid_argument("--codec-share must be between 0 and 1.");
  }
  if (options.seed_base >= kBenchmarkSeedBase || options.videos > kBenchmarkSeedBase - options.seed_base) {
    throw std::invalid_argument("Dataset seeds must stay below 8000000000 (the accuracy benchmark's seeds).");
  }
}

std::int64_t count_positives(const RowChunk& chunk) {
  const auto label = chunk.arrays.find("label");
  if (label == chunk.arrays.end()) return static_cast<std::int64_t>(chunk.rows());
  std::int64_t count = 0;
  for (float value : label->second) count += value == 1.0f;
  return count;
}

}  // namespace

ExportSummary run_export(const ExportOptions& options, const std::function<void(const std::string&)>& progress) {
  check_options(options);
  const auto started = std::chrono::steady_clock::now();
  QTemporaryDir work;
  if (!work.isValid()) throw std::runtime_error("Could not create a temporary folder.");
  const std::filesystem::path work_folder = work.path().toStdString();
  const ModelExport exporter = model_export(options.model, work_folder);
  SceneAudioOptions audio;
  audio.codec_share = options.codec_share;
  audio.work_folder = work_folder;

  DatasetFolder folder(options.root / options.split / options.model, exporter.arrays);
  std::optional<PreviewWriter> preview;
  if (options.preview) preview.emplace(*options.preview / options.split / options.model, options.model, options.preview_per_label);

  ExportSummary summary;
  std::map<std::string, std::int64_t> kinds;
  std::mutex mutex;
  std::map<std::size_t, RowChunk> finished;  // scenes done but not yet appended
  std::size_t next_to_append = 0;
  std::atomic<std::size_t> next_scene{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;

  // Appends every finished scene whose predecessors are in; the caller holds the lock.
  const auto append_ready = [&] {
    for (auto it = finished.find(next_to_append); it != finished.end() && !stop;
         it = finished.find(next_to_append)) {
      const RowChunk& chunk = it->second;
      folder.append(chunk);
      if (preview) preview->add(chunk);
      summary.positives += count_positives(chunk);
      for (const Json& meta : chunk.meta) ++kinds[meta.value("kind", std::string("?"))];
      const SceneJob job = scene_job(options.seed_base, next_to_append);
      ++summary.scenes;
      progress("Scene " + std::to_string(next_to_append + 1) + " of at most " + std::to_string(options.videos) +
               " (" + vz_synth::condition_name(job.condition) + ", seed " + std::to_string(job.seed) + "): " +
               std::to_string(chunk.rows()) + " row(s), " + std::to_string(folder.rows()) + " in all.");
      finished.erase(it);
      ++next_to_append;
      if (options.min_rows && folder.rows() >= *options.min_rows) stop = true;
    }
    if (next_to_append == options.videos) stop = true;
  };

  const auto work_loop = [&] {
    while (!stop) {
      const std::size_t index = next_scene++;
      if (index >= options.videos) return;
      try {
        const SceneJob job = scene_job(options.seed_base, index);
        const RecordedScene recorded = record_scene(job, exporter.needs_picture, exporter.needs_audio, audio);
        RowChunk chunk = exporter.rows(recorded);
        std::lock_guard lock(mutex);
        finished.emplace(index, std::move(chunk));
        append_ready();
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < options.jobs; ++t) threads.emplace_back(work_loop);
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);

  summary.rows = folder.rows();
  summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  Json info = Json::object();
  info["model"] = options.model;
  info["split"] = options.split;
  info["exporter_version"] = kExporterVersion;
  info["positives"] = summary.positives;
  Json kind_counts = Json::object();
  for (const auto& [kind, count] : kinds) kind_counts[kind] = count;
  info["kinds"] = kind_counts;
  info["scenes"] = summary.scenes;
  info["seed_first"] = options.seed_base;
  info["seed_last"] = options.seed_base + (summary.scenes ? summary.scenes - 1 : 0);
  Json conditions = Json::array();
  for (auto condition : dataset_conditions()) conditions.push_back(vz_synth::condition_name(condition));
  Json generator = Json::object();
  generator["preset"] = "realistic";
  generator["conditions"] = conditions;
  generator["condition_rule"] = "scene i has seed seed_first + i and the condition conditions[i % 9]";
  generator["picture"] = exporter.needs_picture ? "target" : "plain";
  generator["codec_share"] = exporter.needs_audio ? Json(options.codec_share) : Json(nullptr);
  info["generator"] = generator;
  info["settings"] = exporter.settings;
  info["label_rule"] = exporter.label_rule;
  info["generation_seconds"] = summary.seconds;
  folder.finish(info);
  return summary;
}

}  // namespace vz_datasets
