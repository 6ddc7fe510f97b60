// vz-bench-accuracy: scores the real program (and the peer baseline aubioonset) on a held-out
// corpus of synthetic runs. Tables go to standard output, progress to standard error, and a
// summary JSON into the work folder. Exit status 0 when the benchmark ran (whatever the scores),
// 1 when it could not run, 2 on a command-line error.

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "report.hpp"
#include "runner.hpp"
#include "truth.hpp"

namespace {

using vz_bench::Tally;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: vz-bench-accuracy --work-dir DIR [--program PATH] [--videos-per-group N]\n"
    "                         [--tuning-per-group N] [--mode default|no-shot-classifier|both]\n"
    "                         [--fast-video] [--smoke] [--jobs N] [--no-aubio] [--keep-results]\n"
    "                         [--aubio-methods m1,m2,...] [--aubio-thresholds t1,t2,...]\n"
    "                         [--groups condition1,condition2,...] [--program-arg ARG]...\n"
    "                         [--gains 0,-6,-12,-18,-24]\n";

// Both the default for --aubio-methods and the list its names are checked against. With the 11
// default thresholds these 8 methods make 88 aubioonset runs for each tuning video.
const std::vector<std::string> kAubioMethods{"energy", "hfc", "complex", "phase", "specdiff", "kl", "mkl", "specflux"};
// Order matters: tuning in main replaces its best only on a strictly higher F1, so of two
// thresholds that score the same the earlier one in the list is kept.
const std::vector<double> kAubioThresholds{0.05, 0.1, 0.2, 0.3, 0.5, 0.8, 1.2, 2.0, 3.0, 5.0, 8.0};

// Settings of one benchmark run. The initial values are the defaults; parse overwrites them from
// the command line and checks them before main uses them.
struct Options {
  fs::path work_dir;
  // Has no default here because it depends on where the benchmark itself lies; parse sets it
  // before reading the arguments, so --program can still replace it.
  std::string program;
  vz_bench::CorpusOptions corpus;
  std::vector<vz_bench::Mode> modes{vz_bench::Mode::default_settings};
  bool aubio = true;
  bool keep_results = false;  // keep each run's result manifest in work-dir/results
  std::vector<std::string> aubio_methods = kAubioMethods;
  std::vector<double> aubio_thresholds = kAubioThresholds;
  std::vector<std::string> program_args;  // added to every --run-export
  // Soundtrack gains (dB) at which every held-out video is analysed: real footage reaches the
  // program at every level.
  std::vector<double> gains{0.0, -6.0, -12.0, -18.0, -24.0};
};

// Thrown by parse and its helpers; main prints the usage text with the message and returns 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Converts the whole text or throws. The end pointer check rejects trailing characters ("12x"),
// and the error code covers empty text and values too large for T. The option name is passed only
// for the message.
template <typename T>
T number(const std::string& option, const std::string& text) {
  T v{};
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size()) throw UsageError(option + " needs a number, not \"" + text + "\".");
  return v;
}

// Splits at commas and drops empty items, so "a,,b," gives a and b, while "," gives an empty list.
// Spaces are kept as part of an item.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Reads the arguments left to right, then applies --smoke and --no-aubio, then checks the ranges.
// Those two act after the loop so that their effect does not depend on where they stand on the
// command line. Throws UsageError on the first problem; nothing is written to disk here.
Options parse(const std::vector<std::string>& args, const std::string& own_dir) {
  Options o;
  o.program = (fs::path(own_dir) / "vuzudera-zodezo").string();
  bool smoke = false, gains_given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A reference to the argument itself, not to position i, so it still names the option after
    // value() has moved i forward.
    const std::string& a = args[i];
    // Takes the next argument and steps over it, so the loop does not read it as an option. It is
    // taken as it stands, even when it begins with dashes, which lets --program-arg pass on a
    // flag.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value.");
      return args[++i];
    };
    if (a == "--work-dir") o.work_dir = value();
    else if (a == "--program") o.program = value();
    else if (a == "--videos-per-group") o.corpus.videos_per_group = number<int>(a, value());
    else if (a == "--tuning-per-group") o.corpus.tuning_per_group = number<int>(a, value());
    else if (a == "--jobs") o.corpus.jobs = number<int>(a, value());
    else if (a == "--fast-video") o.corpus.fast_video = true;
    else if (a == "--no-aubio") o.aubio = false;
    else if (a == "--keep-results") o.keep_results = true;
    else if (a == "--smoke") smoke = true;
    else if (a == "--mode") {
      const std::string m = value();
      if (m == "default") o.modes = {vz_bench::Mode::default_settings};
      else if (m == "no-shot-classifier") o.modes = {vz_bench::Mode::no_shot_classifier};
      else if (m == "both") o.modes = {vz_bench::Mode::default_settings, vz_bench::Mode::no_shot_classifier};
      else throw UsageError("--mode must be default, no-shot-classifier or both.");
    } else if (a == "--aubio-methods") {
      o.aubio_methods = split_list(value());
      for (const auto& m : o.aubio_methods) {
        if (std::find(kAubioMethods.begin(), kAubioMethods.end(), m) == kAubioMethods.end()) {
          throw UsageError("Unknown aubio onset method: " + m);
        }
      }
    } else if (a == "--groups") {
      o.corpus.only_conditions = split_list(value());
      for (const auto& c : o.corpus.only_conditions) {
        // The mixed condition has a valid name but cannot be asked for as a group, so it is
        // refused along with unknown names.
        const auto condition = vz_synth::condition_from_name(c);
        if (!condition || *condition == vz_synth::Condition::mixed) {
          throw UsageError("Unknown condition group: " + c);
        }
      }
    } else if (a == "--program-arg") {
      o.program_args.push_back(value());
    } else if (a == "--gains") {
      gains_given = true;
      // A given list replaces the default levels instead of adding to them.
      o.gains.clear();
      for (const auto& g : split_list(value())) {
        const double gain = number<double>(a, g);
        // Written as a negated range so that NaN, which from_chars accepts as a number and which
        // fails every comparison, is refused too.
        if (!(gain <= 0.0 && gain >= -60.0)) throw UsageError("--gains takes levels from 0 down to -60 dB, such as 0,-12,-24.");
        // Duplicates are dropped because main keeps one set of tallies per gain: a level listed
        // twice would add the same videos to it twice. "0,-12,0" becomes 0 and -12.
        if (std::find(o.gains.begin(), o.gains.end(), gain) == o.gains.end()) o.gains.push_back(gain);
      }
      if (o.gains.empty()) throw UsageError("--gains needs at least one level.");
    } else if (a == "--aubio-thresholds") {
      o.aubio_thresholds.clear();
      for (const auto& t : split_list(value())) o.aubio_thresholds.push_back(number<double>(a, t));
    } else {
      throw UsageError("Unknown argument: " + a);
    }
  }
  if (o.work_dir.empty()) throw UsageError("--work-dir is required.");
  if (smoke) {
    // About ten short videos: one per group, plus two for tuning the peer.
    o.corpus.videos_per_group = 1;
    // These assignments override --videos-per-group and --tuning-per-group wherever they were
    // given; only an explicit --gains survives --smoke.
    o.corpus.tuning_per_group = 1;
    o.corpus.tuning_groups = 2;
    o.corpus.short_runs = true;
    o.corpus.fast_video = true;
    if (!gains_given) o.gains = {0.0, -24.0};
  }
  // Has to follow the smoke block, which sets this count to 1, and come before the range check,
  // which then sees 0.
  if (!o.aubio) o.corpus.tuning_per_group = 0;  // the tuning subset only serves the peer
  if (o.corpus.videos_per_group < 1 || o.corpus.tuning_per_group < 0 || o.corpus.jobs < 1) {
    throw UsageError("--videos-per-group and --jobs must be at least 1, --tuning-per-group at least 0.");
  }
  // Reached with lists such as ",", whose items are all empty. The check holds even with
  // --no-aubio.
  if (o.aubio_methods.empty() || o.aubio_thresholds.empty()) throw UsageError("The aubio lists must not be empty.");
  return o;
}

// What main needs of one video's scene: the events to score against, the length for per-minute
// figures, and the audio bitrate for making quieter copies.
struct Truth {
  std::vector<vz_bench::TrueString> strings;
  // Onset samples of shots that belong to no string; score_video gets them separately from the
  // strings.
  std::vector<std::int64_t> loose;
  double minutes = 0;
  // Passed to attenuated_video, so a quieter copy is encoded at the bitrate named in the scene.
  int audio_bitrate_kbps = 192;
};

// Flattens a scene into onset sample positions, keeping each string's shots together with its
// beep. The duration is in seconds, so a 90-second scene gives 1.5 minutes.
Truth load_truth(const fs::path& path) {
  const vz_synth::Scene scene = vz_synth::read_truth(path);
  Truth t;
  for (const auto& s : scene.strings) {
    vz_bench::TrueString ts;
    ts.beep_sample = s.beep.onset_sample;
    for (const auto& shot : s.shots) ts.shot_samples.push_back(shot.onset_sample);
    t.strings.push_back(ts);
  }
  for (const auto& shot : scene.loose_shots) t.loose.push_back(shot.onset_sample);
  t.minutes = scene.duration / 60.0;
  t.audio_bitrate_kbps = scene.video.audio_bitrate_kbps;
  return t;
}

void progress(const std::string& line) { std::cerr << line << std::endl; }

}  // namespace

// Prepares the corpus, loads every truth, scores the program for each mode, gain and held-out
// video, then tunes and scores the peer, and writes the summary last. A failure of the program on
// one video is recorded and the loop goes on; an exception elsewhere in the benchmark ends it with
// status 1.
int main(int argc, char** argv) {
  // Must exist before applicationDirPath is called below, since Qt finds the program's folder
  // through the application object.
  QCoreApplication app(argc, argv);
  for (int i = 1; i < argc; ++i) {
    // Looked for ahead of parse, which would otherwise reject a lone --help for lacking
    // --work-dir.
    if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  Options options;
  try {
    options = parse(std::vector<std::string>(argv + 1, argv + argc), QCoreApplication::applicationDirPath().toStdString());
  } catch (const std::exception& e) {
    std::cerr << kUsage << "vz-bench-accuracy: error: " << e.what() << std::endl;
    return 2;
  }
  try {
    const auto items = vz_bench::plan_corpus(options.work_dir / "corpus", options.corpus);
    progress("Preparing " + std::to_string(items.size()) + " synthetic videos in " + (options.work_dir / "corpus").string() + ".");
    vz_bench::generate_corpus(items, options.corpus, progress);

    std::vector<std::string> group_order;
    // Rows follow the order of groups(), not that of the items, and groups without a video in this
    // corpus are left out, for example after --groups.
    for (const auto& g : vz_bench::groups()) {
      if (std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.group == g.name; })) {
        group_order.push_back(g.name);
      }
    }
    // Keyed by the path of the original video. The loops below look truths up by that path even
    // when they analyse a quieter copy, because a change of level moves no onset.
    std::map<std::string, Truth> truths;
    for (const auto& item : items) truths[item.video.string()] = load_truth(item.truth);

    using Json = foundation::json_text::Json;
    Json summary = Json::object();
    // The two zeros must be there before the loop below, which reads each counter back as an int
    // in order to add one.
    summary["corpus"] = {{"held_out_videos", 0}, {"tuning_videos", 0}, {"fast_video", options.corpus.fast_video},
                         {"short_runs", options.corpus.short_runs}};
    for (const auto& item : items) summary["corpus"][item.tuning ? "tuning_videos" : "held_out_videos"] =
        summary["corpus"][item.tuning ? "tuning_videos" : "held_out_videos"].get<int>() + 1;
    summary["program"] = options.program;

    // The program, in each requested mode and at each soundtrack gain, on the held-out videos.
    Json modes = Json::object();
    int total = 0;
    for (const auto& item : items) total += !item.tuning;
    for (const auto mode : options.modes) {
      // Lives outside the gain loop so that the sweep table can compare all levels afterwards. The
      // descending order puts the loudest level first.
      std::map<double, vz_bench::GroupTallies, std::greater<>> by_gain;
      Json gain_steps = Json::object();
      for (const double gain : options.gains) {
        const std::string label = vz_bench::gain_label(gain);
        // Stays valid while later gains are inserted, since a std::map does not move its elements.
        vz_bench::GroupTallies& tallies = by_gain[gain];
        Json failures = Json::array();
        int index = 0;
        for (const auto& item : items) {
          if (item.tuning) continue;
          ++index;
          progress("Analysing " + item.video.filename().string() + " (" + std::to_string(index) + " of " +
                   std::to_string(total) + ", " + vz_bench::mode_name(mode) + ", " + label + ").");
          const Truth& truth = truths.at(item.video.string());
          Tally t;
          t.videos = 1;
          t.minutes = truth.minutes;
          vz_bench::ProgramRun run;
          try {
            // Inside the try, so that an ffmpeg failure counts as a failed run of this one video
            // instead of ending the benchmark. A gain of 0 gives back the original file.
            const auto video = vz_bench::attenuated_video(item.video, gain, truth.audio_bitrate_kbps,
                                                          item.video.parent_path() / "gain");
            // Kept manifests of the unchanged recording go straight into results, others into a
            // folder per level: the label "-6 dB" is cut at the space to "-6", which gives
            // results/gain-6dB.
            const auto keep = options.keep_results
                                  ? std::optional<fs::path>(options.work_dir / "results" / (gain == 0.0 ? std::string() : "gain" + label.substr(0, label.find(' ')) + "dB"))
                                  : std::nullopt;
            run = vz_bench::run_program(options.program, video, options.work_dir / "scratch", mode,
                                        options.program_args, keep);
          } catch (const std::runtime_error& e) {
            run.failure = e.what();
          }
          t.wall_seconds = run.wall_seconds;
          // The video's minutes and wall time stay in the tally, and its true shots are still
          // scored against an empty report, so failures lower recall instead of dropping out of
          // it.
          if (!run.ok) {
            t.failures = 1;
            failures.push_back({{"video", item.video.filename().string()}, {"failure", run.failure}});
            progress("  failed: " + run.failure);
          }
          // A failed run counts as one that found nothing.
          t.add(vz_bench::score_video(truth.strings, truth.loose, run.ok ? run.reported : vz_bench::Reported{}),
                truth.minutes);
          // Added to both rows from the same tally. Since += joins the error lists, the overall
          // median is taken over all the single errors and is not a median of group medians.
          tallies[item.group] += t;
          tallies["overall"] += t;
        }
        const std::string title = std::string("vuzudera-zodezo --run-export, ") + vz_bench::mode_name(mode) +
                                  ", soundtrack " + label + " (held-out corpus)";
        vz_bench::print_program_table(std::cout, title, group_order, tallies);
        vz_bench::print_onset_table(std::cout, "Onsets and candidates: " + std::string(vz_bench::mode_name(mode)) +
                                                   ", soundtrack " + label, group_order, tallies);
        // Makes a finished table visible at once, as the next gain may take long.
        std::cout.flush();
        Json groups_json = Json::object();
        for (const auto& [name, t] : tallies) groups_json[name] = vz_bench::tally_json(t);
        gain_steps[label] = {{"gain_db", gain}, {"groups", groups_json}, {"failures", failures}};
      }
      if (by_gain.size() > 1) vz_bench::print_gain_sweep(std::cout, group_order, by_gain);
      // "groups" and "failures" at the top: the recording as it is (or the first gain asked for).
      const std::string reference = vz_bench::gain_label(
          std::find(options.gains.begin(), options.gains.end(), 0.0) != options.gains.end() ? 0.0 : options.gains.front());
      modes[vz_bench::mode_name(mode)] = {{"groups", gain_steps[reference]["groups"]},
                                          {"failures", gain_steps[reference]["failures"]},
                                          {"gain_steps", gain_steps}};
    }
    summary["program_results"] = modes;

    // The peer: aubioonset on the same decoded audio, each method at its best tuned threshold.
    if (options.aubio) {
      std::vector<vz_bench::PeerResult> peers;
      const auto audio_dir = options.work_dir / "audio";
      for (const auto& method : options.aubio_methods) {
        vz_bench::PeerResult best;
        best.method = method;
        // Below any F1, so the first threshold is accepted even if it finds nothing. If the corpus
        // has no tuning videos, all thresholds score alike and the first one stands.
        best.tuning_f1 = -1;
        for (double threshold : options.aubio_thresholds) {
          vz_bench::Counts counts;
          for (const auto& item : items) {
            if (!item.tuning) continue;
            const Truth& truth = truths.at(item.video.string());
            const auto onsets = vz_bench::aubio_onsets(vz_bench::decoded_audio(item.video, audio_dir), method, threshold);
            // Counts are summed over the tuning videos before F1 is taken, so a video with many
            // shots weighs more. With 9 of 10 and 1 of 2 shots found, recall is 10/12 = 0.83, not
            // the mean 0.70.
            counts += vz_bench::score_video(truth.strings, truth.loose, {onsets, {}, {}, 0, std::nullopt}).shots;
          }
          // F1 may be undefined when there is nothing to count; it is taken as 0 so that the
          // comparison below works.
          const double f1 = std::isfinite(counts.f1()) ? counts.f1() : 0.0;
          if (f1 > best.tuning_f1) {
            best.tuning_f1 = f1;
            best.threshold = threshold;
          }
        }
        progress("aubioonset " + method + ": tuned threshold " + std::to_string(best.threshold) + ".");
        for (const auto& item : items) {
          if (item.tuning) continue;
          const Truth& truth = truths.at(item.video.string());
          double wall = 0;
          // The wall time covers the aubioonset process alone; decoding the audio is not part of
          // it.
          const auto onsets = vz_bench::aubio_onsets(vz_bench::decoded_audio(item.video, audio_dir), method, best.threshold, &wall);
          Tally t;
          t.videos = 1;
          t.minutes = truth.minutes;
          t.wall_seconds = wall;
          // The peer supplies onsets only, so of these tallies just the shot counts and times are
          // meaningful; print_peer_table uses no others.
          t.add(vz_bench::score_video(truth.strings, truth.loose, {onsets, {}, {}, 0, std::nullopt}), truth.minutes);
          best.tallies[item.group] += t;
          best.tallies["overall"] += t;
        }
        peers.push_back(best);
      }
      vz_bench::print_peer_table(std::cout, group_order, peers);
      Json peer_json = Json::object();
      for (const auto& p : peers) {
        Json groups_json = Json::object();
        for (const auto& [name, t] : p.tallies) groups_json[name] = vz_bench::tally_json(t);
        peer_json[p.method] = {{"threshold", p.threshold}, {"tuning_f1", p.tuning_f1}, {"groups", groups_json}};
      }
      summary["aubioonset"] = peer_json;
    }
    const auto summary_path = options.work_dir / "summary.json";
    // Written once, after all results are in, so an exception before this point leaves
    // summary.json as it was.
    foundation::json_text::write_file(summary_path, summary);
    progress("Wrote " + summary_path.string() + ".");
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
