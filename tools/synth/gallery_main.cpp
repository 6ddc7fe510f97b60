// vz-synth-gallery: spectrogram pictures of a generated run's shots, beeps and distractors, to
// check by eye that they look like what they claim to be.
//   vz-synth-gallery --seed N --output-dir DIR [--preset simple|realistic] [--condition GROUP]

#include <QCoreApplication>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "scene.hpp"
#include "spectrogram.hpp"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  vz_synth::SceneOptions options;
  std::filesystem::path folder;
  bool have_seed = false;
  // Options come strictly in pairs, so the loop stops before a last option that has no value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i], value = argv[i + 1];
    if (option == "--seed") {
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), options.seed);
      // The whole text must be a number: "12x" stops the parser early and leaves the seed unset.
      have_seed = ec == std::errc() && p == value.data() + value.size();
    } else if (option == "--output-dir") {
      folder = value;
    } else if (option == "--preset") {
      // A name other than "realistic" selects the simple preset, and an unknown condition below
      // falls back to mixed; neither ends the program.
      options.preset = value == "realistic" ? vz_synth::Preset::realistic : vz_synth::Preset::simple;
    } else if (option == "--condition") {
      options.condition = vz_synth::condition_from_name(value).value_or(vz_synth::Condition::mixed);
    } else {
      std::cerr << "usage: vz-synth-gallery --seed N --output-dir DIR [--preset P] [--condition G]\n";
      return 2;
    }
  }
  // The program name plus whole pairs makes argc odd, so an even count means an option was left
  // without its value.
  if (!have_seed || folder.empty() || argc % 2 == 0) {
    std::cerr << "usage: vz-synth-gallery --seed N --output-dir DIR [--preset P] [--condition G]\n";
    return 2;
  }
  try {
    const vz_synth::Scene scene = vz_synth::synthesise_scene(options);
    std::filesystem::create_directories(folder);
    const auto rate = vz_synth::kSampleRate;
    // Cuts a window around sample `at`, with `before` and `after` in seconds, and passes `at` on
    // to the picture as well. The name becomes the file name, so it has to differ between calls.
    auto write = [&](const std::string& name, std::int64_t at, double before, double after,
                     const std::string& caption) {
      const auto begin = at - static_cast<std::int64_t>(before * rate);
      const auto end = at + static_cast<std::int64_t>(after * rate);
      vz_synth::write_png(vz_synth::spectrogram_picture(scene.audio, begin, end, at, caption),
                          folder / (name + ".png"));
    };
    write("overview", 0, 0.0, scene.duration, "whole recording, " + std::to_string(scene.duration) + " s");
    int index = 0;
    for (const auto& string : scene.strings) {
      // Shows 0.1 s of lead-in and 0.3 s after the end: a beep of 0.3 s gives a picture of 0.7 s.
      write("beep-" + std::to_string(index), string.beep.onset_sample, 0.1, string.beep.end - string.beep.onset + 0.3,
            "beep " + std::to_string(static_cast<int>(string.beep.frequency_hz)) + " Hz at " + std::to_string(string.beep.onset) + " s");
      int k = 0;
      for (const auto& shot : string.shots) {
        // The first three shots of a string are enough to judge by eye, and they are numbered from
        // 0.
        if (k >= 3) break;
        write("shot-" + std::to_string(index) + "-" + std::to_string(k), shot.onset_sample, 0.05, 0.45,
              "shot " + shot.calibre + (shot.clipped ? " clipped" : "") + " at " + std::to_string(shot.onset) + " s");
        ++k;
      }
      ++index;
    }
    std::map<std::string, int> seen;
    for (const auto& d : scene.distractors) {
      // A kind not seen before starts at 0, so two examples of it pass and later ones are skipped.
      // The count has already gone up when the name is built, so the files end in -1 and -2.
      if (seen[d.kind]++ >= 2) continue;
      // Speech needs a longer window than the short knocks and rings.
      write(d.kind + "-" + std::to_string(seen[d.kind]), d.sample, 0.05, d.kind == "speech" ? 2.0 : 0.6,
            d.kind + " at " + std::to_string(d.time) + " s " + d.text);
    }
  } catch (const std::exception& e) {
    // Pictures written before the failure stay in the folder.
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
