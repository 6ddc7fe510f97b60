/*
 * Turns numbered scenes into dataset rows for one or more models at once. After the options are
 * checked, each model gets a ModelRun with its exporter, folder and counts, and worker threads
 * take scene numbers, record the scenes and compute a row chunk per model. Chunks wait in a shared
 * map until all earlier scenes are in; whichever worker fills the gap appends them under the one
 * mutex. A model that reaches its targets has its folder finished at once, the others after the
 * threads are joined.
 */
#include "export_run.hpp"

#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <exception>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "preview.hpp"

namespace vz_datasets {

// The names tested here, those in the error text and those in model_names() are separate lists, so
// a new model has to be added to each.
ModelExport model_export(const std::string& model, const std::filesystem::path& work_folder) {
  if (model == "shot") return shot_export(export_command_settings());
  if (model == "timer") return timer_export(export_command_settings());
  if (model == "reload") return reload_export(export_command_settings());
  if (model == "hit") return hit_export(work_folder);
  throw std::invalid_argument("--model must be one of shot, timer, reload, hit.");
}

// The kind key is read back by append_ready to count rows per kind for info.json, so both places
// must use the same name.
Json row_meta(const RecordedScene& recorded, double time, const std::string& kind) {
  Json meta = Json::object();
  meta["seed"] = recorded.job.seed;
  meta["time"] = time;
  meta["group"] = vz_synth::condition_name(recorded.job.condition);
  meta["kind"] = kind;
  return meta;
}

const std::vector<std::string>& model_names() {
  static const std::vector<std::string> names{"shot", "timer", "reload", "hit"};
  return names;
}

namespace {

// Called before anything is created, so bad options leave no folder behind.
void check_options(const ExportOptions& options) {
  if (options.split != "train" && options.split != "validation") {
    throw std::invalid_argument("--split must be train or validation.");
  }
  if (options.models.empty()) throw std::invalid_argument("--model is required.");
  // Two targets with the same name would write to the same root / split / model folder.
  for (std::size_t i = 0; i < options.models.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (options.models[i].model == options.models[j].model) {
        throw std::invalid_argument("--model names " + options.models[i].model + " twice.");
      }
    }
  }
  if (options.videos == 0) throw std::invalid_argument("--videos must be at least 1.");
  if (options.jobs < 1 || options.jobs > 16) throw std::invalid_argument("--jobs must be between 1 and 16.");
  // Written as a negated range test so that NaN is refused too; asking whether the value is below
  // 0 or above 1 would let it through.
  if (!(options.codec_share >= 0.0 && options.codec_share <= 1.0)) {
    throw std::invalid_argument("--codec-share must be between 0 and 1.");
  }
  if (!(options.edited_share >= 0.0 && options.edited_share <= 1.0)) {
    throw std::invalid_argument("--edited-share must be between 0 and 1.");
  }
  if (!(options.room_share >= 0.0 && options.room_share <= 1.0)) {
    throw std::invalid_argument("--room-share must be between 0 and 1.");
  }
  // Compares by subtraction because seed_base + videos could overflow; the first test keeps the
  // subtraction from wrapping. With base 7999999900, 100 videos pass (last seed 7999999999) and
  // 101 are refused.
  if (options.seed_base >= kBenchmarkSeedBase || options.videos > kBenchmarkSeedBase - options.seed_base) {
    throw std::invalid_argument("Dataset seeds must stay below 8000000000 (the accuracy benchmark's seeds).");
  }
}

// A chunk without a label array counts every row as positive. Otherwise only labels of exactly 1
// count, so 0.5 does not.
std::int64_t count_positives(const RowChunk& chunk) {
  const auto label = chunk.arrays.find("label");
  if (label == chunk.arrays.end()) return static_cast<std::int64_t>(chunk.rows());
  std::int64_t count = 0;
  for (float value : label->second) count += value == 1.0f;
  return count;
}

}  // namespace

namespace {

// One model's side of a run: its exporter, folder, preview and counts.
struct ModelRun {
  ModelExport exporter;
  // When absent, the model never becomes complete and takes rows from every scene.
  std::optional<std::int64_t> min_rows;
  std::size_t min_scenes = 0;
  std::unique_ptr<DatasetFolder> folder;
  std::optional<PreviewWriter> preview;
  ExportSummary summary;
  std::map<std::string, std::int64_t> kinds;
  bool complete = false;   // takes no more scenes
  bool finished = false;   // the folder is in place
};

// Reads the summary as it stands, so finish_run must set the seconds first. The rows entry is
// added by DatasetFolder::finish.
Json info_json(const ExportOptions& options, const ModelRun& run) {
  const ModelExport& exporter = run.exporter;
  Json info = Json::object();
  info["model"] = exporter.model;
  info["split"] = options.split;
  info["exporter_version"] = kExporterVersion;
  info["positives"] = run.summary.positives;
  Json kind_counts = Json::object();
  for (const auto& [kind, count] : run.kinds) kind_counts[kind] = count;
  info["kinds"] = kind_counts;
  info["scenes"] = run.summary.scenes;
  info["seed_first"] = options.seed_base;
  // Holds because scenes are appended without gaps from index 0: first seed 1000 and 3 scenes give
  // 1002. With no scenes it equals the first seed.
  info["seed_last"] = options.seed_base + (run.summary.scenes ? run.summary.scenes - 1 : 0);
  Json conditions = Json::array();
  for (auto condition : dataset_conditions()) conditions.push_back(vz_synth::condition_name(condition));
  Json generator = Json::object();
  generator["preset"] = "realistic";
  generator["conditions"] = conditions;
  generator["condition_rule"] = "scene i has seed seed_first + i and the condition conditions[i % " +
                                std::to_string(dataset_conditions().size()) + "]";
  generator["picture"] = exporter.needs_picture ? "target" : "plain";
  generator["codec_share"] = exporter.needs_audio ? Json(options.codec_share) : Json(nullptr);
  if (exporter.needs_audio && options.edited_share > 0.0) {
    generator["edited_share"] = options.edited_share;
    generator["edited_gain_db"] = Json::array({kEditedGainDb.first, kEditedGainDb.second});
  }
  if (options.room_responses) {
    generator["room_responses"] = options.room_responses->string();
    generator["room_share"] = options.room_share;
  }
  info["generator"] = generator;
  info["settings"] = exporter.settings;
  info["label_rule"] = exporter.label_rule;
  info["generation_seconds"] = run.summary.seconds;
  return info;
}

}  // namespace

std::vector<ExportSummary> run_export(const ExportOptions& options,
                                      const std::function<void(const std::string&)>& progress) {
  check_options(options);
  const auto started = std::chrono::steady_clock::now();
  // The folder is deleted with its contents when this function returns, by which time the workers
  // have been joined.
  QTemporaryDir work;
  if (!work.isValid()) throw std::runtime_error("Could not create a temporary folder.");
  const std::filesystem::path work_folder = work.path().toStdString();
  SceneAudioOptions audio;
  audio.codec_share = options.codec_share;
  audio.edited_share = options.edited_share;
  audio.work_folder = work_folder;
  // The audio options keep a pointer to this list, so it must outlive the workers.
  std::vector<vz_synth::Signal> rooms;
  if (options.room_responses) {
    rooms = load_room_responses(*options.room_responses);
    audio.measured_rooms = &rooms;
    audio.measured_room_share = options.room_share;
  }

  std::vector<ModelRun> runs;
  bool needs_picture = false, needs_audio = false;
  for (const ModelTarget& target : options.models) {
    ModelRun run;
    run.exporter = model_export(target.model, work_folder);
    run.min_rows = target.min_rows;
    run.min_scenes = target.min_scenes;
    run.summary.model = target.model;
    needs_picture = needs_picture || run.exporter.needs_picture;
    needs_audio = needs_audio || run.exporter.needs_audio;
    runs.push_back(std::move(run));
  }
  // A second loop, so that an unknown model name throws above before any staging folder has been
  // made.
  for (ModelRun& run : runs) {
    run.folder = std::make_unique<DatasetFolder>(options.root / options.split / run.exporter.model, run.exporter.arrays);
    if (options.preview) {
      run.preview.emplace(*options.preview / options.split / run.exporter.model, run.exporter.model,
                          options.preview_per_label);
    }
  }

  // Runs either under the lock or after the threads are joined. The seconds count from the start
  // of the whole run, not from this model's first scene.
  const auto finish_run = [&](ModelRun& run) {
    run.summary.rows = run.folder->rows();
    run.summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.folder->finish(info_json(options, run));
    run.finished = true;
  };

  using SceneRows = std::vector<std::optional<RowChunk>>;  // per model; absent: model complete
  // Guards the waiting chunks, next_to_append, the changing parts of runs, and failure. The two
  // atomics are also used outside it.
  std::mutex mutex;
  std::map<std::size_t, SceneRows> finished;  // scenes done but not yet appended
  std::size_t next_to_append = 0;
  std::atomic<std::size_t> next_scene{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;

  // Appends every finished scene whose predecessors are in; the caller holds the lock. A model
  // that is complete takes nothing more, whatever a worker computed ahead for it, so the folders
  // depend only on the seeds.
  const auto append_ready = [&] {
    // If scene 2 is done while scene 1 is still being made, it waits here; when scene 1 arrives,
    // both are appended in one go.
    for (auto it = finished.find(next_to_append); it != finished.end() && !stop;
         it = finished.find(next_to_append)) {
      std::string line;
      for (std::size_t m = 0; m < runs.size(); ++m) {
        ModelRun& run = runs[m];
        // A chunk is absent only if the model was already complete when the worker looked, and
        // complete is never reset, so no wanted rows are skipped.
        if (run.complete || !it->second[m]) continue;
        const RowChunk& chunk = *it->second[m];
        run.folder->append(chunk);
        if (run.preview) run.preview->add(chunk);
        run.summary.positives += count_positives(chunk);
        for (const Json& meta : chunk.meta) ++run.kinds[meta.value("kind", std::string("?"))];
        ++run.summary.scenes;
        line += (line.empty() ? "" : ", ") + run.exporter.model + " " + std::to_string(chunk.rows()) + " (" +
                std::to_string(run.folder->rows()) + ")";
        // Both targets must be met, and a chunk is never cut: with min_rows 1000 and 300 rows a
        // scene, the model stops after the fourth scene with 1200 rows.
        if (run.min_rows && run.folder->rows() >= *run.min_rows && run.summary.scenes >= run.min_scenes) {
          // In place at once: a trainer waiting for this folder need not wait for the others.
          run.complete = true;
          finish_run(run);
        }
      }
      const SceneJob job = scene_job(options.seed_base, next_to_append);
      progress("Scene " + std::to_string(next_to_append + 1) + " of at most " + std::to_string(options.videos) +
               " (" + vz_synth::condition_name(job.condition) + ", seed " + std::to_string(job.seed) +
               "): row(s) " + line + ".");
      finished.erase(it);
      ++next_to_append;
      if (std::all_of(runs.begin(), runs.end(), [](const ModelRun& r) { return r.complete; })) stop = true;
    }
    if (next_to_append == options.videos) stop = true;
  };

  const auto work_loop = [&] {
    while (!stop) {
      // The atomic increment gives each scene number to one worker only.
      const std::size_t index = next_scene++;
      if (index >= options.videos) return;
      try {
        // A snapshot that saves work for complete models. A model may complete while this scene is
        // being made; append_ready then drops its rows.
        std::vector<bool> wanted;
        {
          std::lock_guard lock(mutex);
          for (const ModelRun& run : runs) wanted.push_back(!run.complete);
        }
        const SceneJob job = scene_job(options.seed_base, index);
        // Recording and row making run without the lock so that scenes can overlap. Exporters are
        // therefore called from several threads at once.
        const RecordedScene recorded = record_scene(job, needs_picture, needs_audio, audio);
        SceneRows rows(runs.size());
        for (std::size_t m = 0; m < runs.size(); ++m) {
          if (wanted[m]) rows[m] = runs[m].exporter.rows(recorded);
        }
        std::lock_guard lock(mutex);
        finished.emplace(index, std::move(rows));
        append_ready();
      } catch (...) {
        // The lock taken in the try block is released before the handler runs, so locking again
        // cannot deadlock. An exception leaving a thread would end the program, so the first one
        // is kept for the caller.
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < options.jobs; ++t) threads.emplace_back(work_loop);
  for (auto& thread : threads) thread.join();
  // Rethrown before the loop below, so a model that was still incomplete does not get its folder
  // put in place.
  if (failure) std::rethrow_exception(failure);

  std::vector<ExportSummary> summaries;
  for (ModelRun& run : runs) {
    // Reached by models without a row target and by those whose scenes ran out first; the latter
    // are finished with fewer rows than asked.
    if (!run.finished) finish_run(run);
    summaries.push_back(run.summary);
  }
  return summaries;
}

}  // namespace vz_datasets
