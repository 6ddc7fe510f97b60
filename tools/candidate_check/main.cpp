// vz-candidate-check: runs the shot-candidate detectors and the onset search (no models) over the
// videos of an accuracy-benchmark corpus and tells, per condition group and gain, how many own
// shots have a candidate within 15 ms of their onset, how many candidates per minute the rules
// make, and the onset error of the covered shots. With --misses it lists every shot without such
// a candidate and what the detectors saw around it, to find out why, and the covered shots whose
// nearest onset is more than 2 ms off.
//
//   vz-candidate-check --corpus DIR [--gains 0,-24] [--cache DIR] [--groups low-gain,...]
//   [--misses]
//
// The corpus folder is the benchmark's (`<work-dir>/corpus/<variant>`: NAME.json truth beside
// NAME.mp4, attenuated copies in gain/NAME.-24dB.mp4, made by vz-bench-accuracy). A gain without
// such a copy is applied to the decoded samples. Decoded soundtracks are cached as raw 16-bit
// files in --cache (default: the corpus folder's "decoded" subfolder).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scoring.hpp"
#include "truth.hpp"
#include "vezureda_dederoza/analysis_settings.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"
#include "vezureda_dederoza/detection/recording_level.hpp"
#include "vezureda_dederoza/detection/shots/shot_onset.hpp"
#include "vezureda_dederoza/shot_candidates.hpp"
#include "vezureda_dederoza/types.hpp"

namespace {

namespace fs = std::filesystem;
namespace det = vezureda_dederoza::detection;
using vezureda_dederoza::Time;

// Sample positions are turned into seconds at this rate, so the sample counts below are times too:
// 480 samples are 10 ms and 48 are 1 ms.
constexpr double kRate = 48000.0;
constexpr double kCoveredSeconds = 0.015;
// The limit behind the cand50 column and also the reach of the onset search in run(). It must not
// drop below kCoveredSeconds, or that search would no longer reach every onset that counts as
// covering.
constexpr double kNearSeconds = 0.050;

struct Options {
  fs::path corpus, cache;
  std::vector<double> gains{0.0};
  std::vector<std::string> groups;
  bool misses = false;
  // Overrides of the candidate rules, NAME=VALUE: rise_db, lookback_ms, cap, retrigger_ms,
  // minimum_dbfs, transient_minimum_dbfs, background_db, reference_db, prominence_db. Without any,
  // the program's own candidate sets.
  std::map<std::string, double> overrides;
};

// Splits at commas and drops empty items, so 0,,-24 gives two items and an empty text gives none.
// Spaces stay part of an item.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Returns the soundtrack as decoded, from the cache when its raw file is at least as new as the
// video. Gain and levelling are applied by run() to the returned array afterwards, so one cached
// file serves every gain that is applied to the samples.
det::SampleArray load_samples(const fs::path& video, const fs::path& cache) {
  fs::create_directories(cache);
  // The stem of NAME.-24dB.mp4 is NAME.-24dB, so an attenuated copy gets a raw file separate from
  // that of NAME.mp4.
  const fs::path raw = cache / (video.stem().string() + ".s16");
  if (fs::exists(raw) && fs::last_write_time(raw) >= fs::last_write_time(video)) {
    std::ifstream in(raw, std::ios::binary);
    // The raw file has no header: its size alone gives the sample count, at two bytes a sample.
    det::SampleArray samples(fs::file_size(raw) / sizeof(std::int16_t));
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
    return samples;
  }
  det::SampleArray samples = det::decode_audio_samples(video);
  std::ofstream out(raw, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
  return samples;
}

// Scales by 10^(dB/20): -24 dB is a factor of about 0.063, so a sample of 10000 becomes 631. The
// clamp has to come before the cast, because converting a double outside the 16-bit range is
// undefined.
void apply_gain(det::SampleArray& samples, double gain_db) {
  const double factor = std::pow(10.0, gain_db / 20.0);
  for (auto& s : samples)
    s = static_cast<std::int16_t>(std::clamp(std::nearbyint(s * factor), -32768.0, 32767.0));
}

using vezureda_dederoza::to_seconds;

// Sums for one gain and condition group. A covered shot is counted in near as well, so cand15
// never exceeds cand50.
struct Tally {
  long long shots = 0, covered = 0, near = 0, candidates = 0;
  double minutes = 0;
  std::vector<double> onset_errors_ms;  // |nearest covered candidate onset - truth|
};

using vz_bench::percentile;

// Level relative to 32767: a peak of 3277 gives about -20. Zero has no logarithm, so silence is
// reported as -120.
double dbfs(int peak) { return peak <= 0 ? -120.0 : 20.0 * std::log10(peak / 32767.0); }

// What the detectors saw around one missed shot.
void describe_miss(const std::string& name, double gain, const vz_synth::TruthShot& shot,
                   double previous_shot, const det::SampleArray& samples,
                   const std::vector<double>& peaks, const std::vector<double>& onsets) {
  // The samples have already been through make_level_free, so rec10ms and pre48ms are levels after
  // that step, while dry is taken from the truth file.
  const long long t = shot.onset_sample;
  const int level_after = det::peak_magnitude(samples, t, t + 480);         // first 10 ms
  const int level_before = det::peak_magnitude(samples, t - 2304, t - 48);  // the 48 ms before
  std::printf(
      "  MISS %-18s %+4.0fdB t=%9.4f %-6s%s dry=%+5.1f rec10ms=%6.1f pre48ms=%6.1f prev=%6.0fms |",
      name.c_str(), gain, shot.onset, shot.calibre.c_str(), shot.clipped ? " clip" : "",
      shot.level_dbfs, dbfs(level_after), dbfs(level_before),
      previous_shot < 0 ? -1.0 : (shot.onset - previous_shot) * 1000);
  // The two lists are parallel: onsets[i] belongs to peaks[i]. Both print as offsets from the true
  // onset, so pk+3.0 on-0.5 is a peak 3 ms after the shot whose onset was placed 0.5 ms before it.
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    if (std::fabs(peaks[i] - shot.onset) < 0.2) {
      // Rounding turns the time back into its sample index; plain truncation could land one sample
      // early.
      std::printf(
          " [pk%+.1f on%+.1f %.1fdB]", (peaks[i] - shot.onset) * 1000,
          (onsets[i] - shot.onset) * 1000,
          dbfs(std::abs(int{samples[static_cast<std::size_t>(std::llround(peaks[i] * kRate))]})));
    }
  }
  std::printf("\n");
}

// Starts from the analysis settings and lets each override replace one field; rules that are not
// named keep their values. Overrides come last, so a retrigger_ms rule wins over the settings. A
// cap is cut to a whole number: 2.9 becomes 2.
det::AdaptivePeakOptions adaptive_options(const vezureda_dederoza::AnalysisSettings& settings,
                                          const std::map<std::string, double>& overrides) {
  det::AdaptivePeakOptions options;
  options.absolute_threshold_dbfs = settings.shot_candidate_threshold_dbfs;
  options.retrigger_ms = settings.retrigger_ms;
  options.analysis_window_ms = settings.analysis_window_ms;
  // An unknown name is noticed only here, during run(), so it ends with exit code 1 and no usage
  // text, unlike a --rule without an equals sign.
  for (const auto& [name, value] : overrides) {
    if (name == "rise_db")
      options.transient_rise_db = value;
    else if (name == "lookback_ms")
      options.transient_lookback_ms = value;
    else if (name == "cap")
      options.max_transient_candidates_per_block = static_cast<int>(value);
    else if (name == "retrigger_ms")
      options.retrigger_ms = value;
    else if (name == "minimum_dbfs")
      options.minimum_threshold_dbfs = value;
    else if (name == "transient_minimum_dbfs")
      options.transient_minimum_dbfs = value;
    else if (name == "background_db")
      options.transient_background_db = value;
    else if (name == "reference_db")
      options.transient_reference_db = value;
    else if (name == "prominence_db")
      options.prominence_db = value;
    else
      throw std::invalid_argument("unknown rule " + name);
  }
  return options;
}

int run(const Options& o) {
  vezureda_dederoza::AnalysisSettings settings;
  settings.adaptive_shot_candidates = true;
  std::map<std::pair<double, std::string>, Tally> tallies;
  std::vector<fs::path> truths;
  for (const auto& entry : fs::directory_iterator(o.corpus)) {
    if (entry.path().extension() == ".json") truths.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the MISS and OFF lines in the same order from
  // run to run.
  std::sort(truths.begin(), truths.end());
  for (const fs::path& truth_path : truths) {
    const vz_synth::Scene scene = vz_synth::read_truth(truth_path);
    const std::string group = vz_synth::condition_name(scene.condition);
    if (!o.groups.empty() && std::find(o.groups.begin(), o.groups.end(), group) == o.groups.end())
      continue;
    // Loose shots and the shots of every string are merged and sorted by time, so that the
    // previous shot in the scoring loop is the one just before in the video.
    std::vector<vz_synth::TruthShot> own = scene.loose_shots;
    for (const auto& s : scene.strings) own.insert(own.end(), s.shots.begin(), s.shots.end());
    std::sort(own.begin(), own.end(),
              [](const auto& a, const auto& b) { return a.onset_sample < b.onset_sample; });
    const std::string stem = truth_path.stem().string();
    for (const double gain : o.gains) {
      char tag[32];
      // The format writes the sign and no trailing zeros, as the names of the copies need: -24
      // gives -24dB, 6 gives +6dB.
      std::snprintf(tag, sizeof tag, "%+gdB", gain);
      const fs::path copy = o.corpus / "gain" / (stem + "." + tag + ".mp4");
      const bool from_copy = gain != 0.0 && fs::exists(copy);
      det::SampleArray samples =
          load_samples(from_copy ? copy : o.corpus / (stem + ".mp4"), o.cache);
      // A copy already carries its attenuation, so gain is applied only to samples of the plain
      // video.
      if (gain != 0.0 && !from_copy) apply_gain(samples, gain);
      det::make_level_free(samples);  // as the analysis reads it
      // Overrides replace just the candidates list of this result, which is the list scored below.
      auto sets = vezureda_dederoza::detect_shot_candidate_sets(samples, settings);
      if (!o.overrides.empty())
        sets.candidates =
            det::detect_adaptive_peaks(samples, adaptive_options(settings, o.overrides));
      const auto onset_times = det::shot_candidate_onsets(samples, sets.candidates);
      std::vector<double> peaks, onsets;
      for (std::size_t i = 0; i < sets.candidates.size(); ++i) {
        peaks.push_back(to_seconds(sets.candidates[i]));
        onsets.push_back(to_seconds(onset_times[i]));
      }
      // The binary search needs sorted onsets, but sorting the original list would break its
      // pairing with peaks, which describe_miss relies on.
      std::vector<double> sorted_onsets = onsets;
      std::sort(sorted_onsets.begin(), sorted_onsets.end());
      Tally& tally = tallies[{gain, group}];
      tally.minutes += static_cast<double>(samples.size()) / kRate / 60.0;
      tally.candidates += static_cast<long long>(onsets.size());
      double previous = -1;
      for (const auto& shot : own) {
        const double t = static_cast<double>(shot.onset_sample) / kRate;
        ++tally.shots;
        // Holds the signed offset of the nearest onset, positive when it is late. The start value
        // lies beyond both limits, so a shot with no onset in reach is neither near nor covered.
        double best = 1e9;
        // With onsets 30 ms before and 8 ms after the shot, best ends at +0.008 and the shot is
        // covered. The tiny slack keeps an onset exactly at the limit from being lost to rounding.
        // Onsets are not used up, so one can serve two neighbouring shots.
        for (auto it = std::lower_bound(sorted_onsets.begin(), sorted_onsets.end(),
                                        t - kNearSeconds - 1e-9);
             it != sorted_onsets.end() && *it <= t + kNearSeconds + 1e-9; ++it) {
          if (std::fabs(*it - t) < std::fabs(best)) best = *it - t;
        }
        if (std::fabs(best) <= kNearSeconds + 1e-9) ++tally.near;
        if (std::fabs(best) <= kCoveredSeconds + 1e-9) {
          ++tally.covered;
          // Only covered shots add an error, so the printed percentiles describe found shots and
          // say nothing about missed ones.
          tally.onset_errors_ms.push_back(std::fabs(best) * 1000.0);
          if (o.misses && std::fabs(best) > 0.002) {
            std::printf("  OFF  %-18s %+4.0fdB t=%9.4f onset error %+.2f ms\n", stem.c_str(), gain,
                        shot.onset, best * 1000);
          }
        } else if (o.misses) {
          describe_miss(stem, gain, shot, previous, samples, peaks, onsets);
        }
        // Set for covered and missed shots alike, so prev in a MISS line is the distance to the
        // last true shot, not to the last detected one.
        previous = t;
      }
    }
  }
  std::printf("%-5s %-16s %6s %8s %8s %8s %9s %9s\n", "gain", "group", "shots", "cand15", "cand50",
              "cand/min", "onset_med", "onset_p95");
  const auto print_row = [](double gain, const std::string& group, const Tally& t) {
    std::printf("%+5.0f %-16s %6lld %8.3f %8.3f %8.1f %9.2f %9.2f\n", gain, group.c_str(), t.shots,
                static_cast<double>(t.covered) / static_cast<double>(t.shots),
                static_cast<double>(t.near) / static_cast<double>(t.shots),
                static_cast<double>(t.candidates) / t.minutes, percentile(t.onset_errors_ms, 0.5),
                percentile(t.onset_errors_ms, 0.95));
  };
  // Totals pool the counts and errors of all groups at one gain instead of averaging the rows, so
  // a group weighs by its number of shots and the percentiles are taken over the pooled errors.
  std::map<double, Tally> totals;
  for (const auto& [key, t] : tallies) {
    print_row(key.first, key.second, t);
    Tally& total = totals[key.first];
    total.shots += t.shots;
    total.covered += t.covered;
    total.near += t.near;
    total.candidates += t.candidates;
    total.minutes += t.minutes;
    total.onset_errors_ms.insert(total.onset_errors_ms.end(), t.onset_errors_ms.begin(),
                                 t.onset_errors_ms.end());
  }
  for (const auto& [gain, t] : totals) print_row(gain, "ALL", t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      // Moves i past the value it returns, so the loop does not take that value for an option.
      const auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value.");
        return argv[++i];
      };
      if (a == "--corpus")
        o.corpus = value();
      else if (a == "--cache")
        o.cache = value();
      else if (a == "--groups")
        o.groups = split(value());
      else if (a == "--misses")
        o.misses = true;
      else if (a == "--rule") {
        const std::string rule = value();
        // Splits at the first equals sign: rise_db=6 sets rise_db to 6. When a name is repeated,
        // the last value stays.
        const auto eq = rule.find('=');
        if (eq == std::string::npos) throw std::invalid_argument("--rule takes NAME=VALUE.");
        o.overrides[rule.substr(0, eq)] = std::stod(rule.substr(eq + 1));
      } else if (a == "--gains") {
        o.gains.clear();
        for (const auto& g : split(value())) o.gains.push_back(std::stod(g));
      } else
        throw std::invalid_argument("unknown option " + a);
    }
    if (o.corpus.empty()) throw std::invalid_argument("--corpus is required.");
    // Has to wait until all options are read, since --cache and --corpus may come in either order.
    if (o.cache.empty()) o.cache = o.corpus / "decoded";
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "%s\nusage: vz-candidate-check --corpus DIR [--gains 0,-24] [--cache DIR] "
                 "[--groups a,b] [--misses] [--rule NAME=VALUE]...\n",
                 e.what());
    return 2;
  }
  try {
    return run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
