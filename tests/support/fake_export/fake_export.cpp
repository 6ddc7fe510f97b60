// A stand-in for `vuzudera-zodezo --run-export` in benchmark tests: it reads the synthetic
// video's truth file (VIDEO with .json) and writes a result manifest that reports every string
// and shot exactly, or, with --disable-shot-classifier, misses the last shot of each string.
// `--fail` makes it fail like a broken analysis; `--late-ms N` reports every shot (and its
// candidate) N ms after its onset. Every reported shot is also listed as a candidate in the
// evidence records, and one more candidate lies 0.5 s after each beep. A video the benchmark
// attenuated ("{stem}.-6dB.mp4" in a "gain" folder beside the corpus) is read as its source.

#include <iostream>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "scoring.hpp"
#include "truth.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string video, manifest;
  bool drop_last = false;
  std::int64_t late_samples = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--run-export" && i + 1 < args.size()) video = args[++i];
    else if (args[i] == "--result-json" && i + 1 < args.size()) manifest = args[++i];
    else if (args[i] == "--disable-shot-classifier") drop_last = true;
    else if (args[i] == "--late-ms" && i + 1 < args.size()) late_samples = std::stoll(args[++i]) * 48;
    else if (args[i] == "--fail") {
      std::cerr << "Analyzing\nThe analysis failed on purpose." << std::endl;
      return 1;
    }
  }
  if (video.empty() || manifest.empty()) return 2;
  std::filesystem::path truth_path(video);
  truth_path.replace_extension(".json");
  if (!std::filesystem::exists(truth_path) && truth_path.parent_path().filename() == "gain") {
    // "{stem}.{gain}dB.json" in the gain folder: the source's truth is "{stem}.json" one up.
    std::filesystem::path stem = truth_path.stem();
    truth_path = truth_path.parent_path().parent_path() / stem.replace_extension(".json");
  }
  const vz_synth::Scene truth = vz_synth::read_truth(truth_path);

  using Json = foundation::json_text::Json;
  Json shot_times = Json::array(), starts = Json::array(), evidence = Json::array();
  auto candidate = [&](std::int64_t sample, bool accepted) {
    evidence.push_back({{"timestamp", sample / 48000.0}, {"accepted", accepted}, {"suggested", false}});
  };
  std::string timer_data;
  for (const auto& shot : truth.loose_shots) {
    shot_times.push_back((shot.onset_sample + late_samples) / 48000.0);
    candidate(shot.onset_sample + late_samples, true);
  }
  int line = 0;
  for (const auto& s : truth.strings) {
    std::size_t count = s.shots.size() - (drop_last && s.shots.size() > 1 ? 1 : 0);
    starts.push_back(s.beep.onset_sample / 48000.0);
    candidate(s.beep.onset_sample + 24000, false);
    std::string text = "S" + std::to_string(++line) + ":";
    std::int64_t previous = s.beep.onset_sample;
    for (std::size_t k = 0; k < count; ++k) {
      const std::int64_t at = s.shots[k].onset_sample + late_samples;
      shot_times.push_back(at / 48000.0);
      candidate(at, true);
      text += " " + vz_bench::split_text_from_samples(at - previous);
      previous = at;
    }
    text += " (" + std::to_string(count) + ") " + std::filesystem::path(video).filename().string();
    timer_data += (timer_data.empty() ? "" : "\n") + text;
  }
  Json v = Json::object();
  v["source"] = video;
  v["output"] = nullptr;
  v["strings"] = line;
  v["shots"] = shot_times.size();
  v["timer_data"] = timer_data;
  v["string_starts"] = starts;
  v["shot_times"] = shot_times;
  v["duration"] = truth.duration;
  // Without the shot classifier there is no evidence, as in the real program.
  if (!drop_last) v["candidate_evidence"] = evidence;
  Json doc = Json::object();
  doc["combined"] = nullptr;
  doc["combined_timer_data"] = timer_data;
  doc["videos"] = Json::array({v});
  foundation::json_text::write_file(manifest, doc);
  std::cerr << "Prepared timer data without writing an output file." << std::endl;
  return 0;
}
