// vz-dataset-export: writes the training datasets of the classifier models from realistic
// synthetic runs, with features computed by the engine's own code. Progress and errors go to
// standard error. Exit status 0 on success, 1 when the export failed, 2 on a command-line error.

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <optional>
#include <cstdio>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "export_run.hpp"

namespace {

constexpr const char* kUsage =
    "usage: vz-dataset-export --model MODEL[,MODEL...]|all --split train|validation\n"
    "                         [--output DIR] [--videos N] [--min-rows N] [--seed-base S]\n"
    "                         [--jobs N] [--codec-share F] [--edited-share F]\n"
    "                         [--preview DIR]\n"
    "                         [--room-responses DIR [--room-share F]]\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <typename T>
T number(const std::string& option, const std::string& text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw UsageError(option + " needs a number, not \"" + text + "\".");
  }
  return value;
}

// Rows each model's folder gets unless --min-rows says otherwise: the sizes the models are
// trained and validated with. The shot and timer models get more scenes than the others: what
// they miss is whole rooms, recorders and beep levels, so they gain from more scenes (about 1 600
// for the shot models, 460 for the timer models, whose validation also takes twice the scenes:
// a beep is one stage, so their calibration counts stages, not rows).
std::int64_t default_min_rows(const std::string& model, const std::string& split) {
  static const std::map<std::string, std::pair<std::int64_t, std::int64_t>> rows{
      {"shot", {100000, 5000}}, {"timer", {58800, 15000}}, {"reload", {10000, 1000}}, {"hit", {5000, 500}}};
  const auto& [train, validation] = rows.at(model);
  return split == "train" ? train : validation;
}

// Scenes every model takes by default however quickly its rows add up: six of each condition
// group, so that a small validation folder still covers them all.
constexpr std::size_t kDefaultMinScenes = 54;

struct Arguments {
  std::vector<std::string> models;
  vz_datasets::ExportOptions options;
  std::optional<std::int64_t> options_min_rows;  // --min-rows, for every model
  bool videos_given = false, min_rows_given = false, seed_given = false;
};

Arguments parse(const std::vector<std::string>& args) {
  Arguments out;
  out.options.root = VZ_DATASETS_DEFAULT_ROOT;
  out.options.videos = 5000;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value.");
      return args[++i];
    };
    if (option == "--model") {
      const std::string text = value();
      out.models.clear();
      if (text == "all") {
        out.models = vz_datasets::model_names();
      } else {
        for (std::size_t start = 0; start <= text.size();) {
          const std::size_t comma = std::min(text.find(',', start), text.size());
          const std::string model = text.substr(start, comma - start);
          const auto& names = vz_datasets::model_names();
          if (std::find(names.begin(), names.end(), model) == names.end() ||
              std::find(out.models.begin(), out.models.end(), model) != out.models.end()) {
            throw UsageError("--model takes shot, timer, reload and hit (each once, separated by commas) or all.");
          }
          out.models.push_back(model);
          start = comma + 1;
        }
      }
    } else if (option == "--split") {
      out.options.split = value();
      if (out.options.split != "train" && out.options.split != "validation") {
        throw UsageError("--split must be train or validation.");
      }
    } else if (option == "--output") {
      out.options.root = value();
    } else if (option == "--videos") {
      out.options.videos = number<std::size_t>(option, value());
      out.videos_given = true;
    } else if (option == "--min-rows") {
      out.options_min_rows = number<std::int64_t>(option, value());
      out.min_rows_given = true;
    } else if (option == "--seed-base") {
      out.options.seed_base = number<std::uint64_t>(option, value());
      out.seed_given = true;
    } else if (option == "--jobs") {
      out.options.jobs = number<int>(option, value());
    } else if (option == "--codec-share") {
      out.options.codec_share = number<double>(option, value());
    } else if (option == "--edited-share") {
      out.options.edited_share = number<double>(option, value());
    } else if (option == "--room-responses") {
      out.options.room_responses = value();
    } else if (option == "--room-share") {
      out.options.room_share = number<double>(option, value());
    } else if (option == "--preview") {
      out.options.preview = value();
    } else {
      throw UsageError("Unknown argument: " + option);
    }
  }
  if (out.models.empty()) throw UsageError("--model is required.");
  if (out.options.split.empty()) throw UsageError("--split is required.");
  if (!out.seed_given) {
    out.options.seed_base =
        out.options.split == "train" ? vz_datasets::kTrainSeedBase : vz_datasets::kValidationSeedBase;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  Arguments arguments;
  try {
    arguments = parse(args);
  } catch (const UsageError& error) {
    std::cerr << kUsage << "vz-dataset-export: error: " << error.what() << std::endl;
    return 2;
  }
  vz_datasets::ExportOptions options = arguments.options;
  for (const std::string& model : arguments.models) {
    // With --videos alone, exactly that many scenes; otherwise scenes until the rows suffice.
    std::optional<std::int64_t> min_rows = arguments.options_min_rows;
    std::size_t min_scenes = 0;
    if (!arguments.min_rows_given && !arguments.videos_given) {
      min_rows = default_min_rows(model, options.split);
      min_scenes = kDefaultMinScenes;
    }
    options.models.push_back({model, min_rows, min_scenes});
  }
  try {
    const auto summaries = vz_datasets::run_export(options, [](const std::string& line) {
      std::cerr << line << std::endl;
    });
    for (std::size_t m = 0; m < summaries.size(); ++m) {
      const auto& summary = summaries[m];
      std::cerr << "Wrote " << summary.rows << " " << summary.model << " row(s) (" << summary.positives
                << " positive) from " << summary.scenes << " scene(s) into "
                << (options.root / options.split / summary.model).string() << " in "
                << static_cast<long long>(summary.seconds + 0.5) << " s." << std::endl;
      const auto& wanted = options.models[m].min_rows;
      if (wanted && summary.rows < *wanted) {
        std::cerr << "Only " << summary.rows << " of the " << *wanted << " " << summary.model
                  << " rows asked for: raise --videos." << std::endl;
      }
    }
  } catch (const std::invalid_argument& error) {
    std::cerr << kUsage << "vz-dataset-export: error: " << error.what() << std::endl;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "Could not export the datasets: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
