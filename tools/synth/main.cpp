// vz-synth-run: writes one synthetic shooting run (WAV, ground-truth JSON and MP4) from a seed.
// Prints nothing on standard output; errors go to standard error. Exit status 0 on success,
// 1 when writing or encoding fails, 2 on a command-line error.

#include <QCoreApplication>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene.hpp"
#include "truth.hpp"
#include "video.hpp"
#include "wav.hpp"

namespace {

constexpr const char* kUsage =
    "usage: vz-synth-run --seed N --output-dir DIR --name NAME [--strings K]\n"
    "                    [--shots-per-string M] [--no-video] [--width W] [--height H]\n"
    "                    [--rotation DEG] [--duration SECONDS | --long-minutes N]\n"
    "                    [--preset simple|realistic] [--condition GROUP]\n"
    "                    [--picture test|plain|target]\n";

// Marks a mistake on the command line. As a std::runtime_error it is caught by the first handler
// in main, which prints the usage text and returns 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts the text only when the parser uses it up: "12x", " 12" and an empty string are refused,
// and so is a number too large for T. An unsigned T also refuses a minus sign.
template <typename T>
T parse_number(const std::string& option, const std::string& text) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) {
    throw UsageError(option + " needs a number, not \"" + text + "\".");
  }
  return value;
}

// What the command line asks for: the scene's settings go to the generator untouched, while the
// rest decides where the files go and whether a video is made.
struct Arguments {
  vz_synth::SceneOptions scene;
  std::filesystem::path output_dir;
  std::string name;
  bool video = true;
};

// Walks the arguments once and fills in the result, with later options overriding earlier ones.
// Number options are checked here for form and not for range, so a width of -5 passes this
// function.
Arguments parse_arguments(const std::vector<std::string>& args) {
  Arguments out;
  bool have_seed = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> inline_value;
    // Splits at the first equals sign, so "--name=a=b" gives the option "--name" and the value
    // "a=b". Arguments that do not begin with two dashes are left whole.
    if (const auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = option.substr(eq + 1);
      option = option.substr(0, eq);
    }
    // Hands out the inline value or else takes the next argument, moving `i` past it. A branch
    // must call it just once, or it would swallow the following option.
    auto value = [&]() -> std::string {
      if (inline_value) return *inline_value;
      if (i + 1 >= args.size()) throw UsageError(option + " needs a value.");
      return args[++i];
    };
    if (option == "--seed") {
      out.scene.seed = parse_number<std::uint64_t>(option, value());
      // A separate flag is needed because 0 is a seed like any other and cannot stand for "not
      // given".
      have_seed = true;
    } else if (option == "--output-dir") {
      out.output_dir = value();
    } else if (option == "--name") {
      out.name = value();
    } else if (option == "--strings") {
      out.scene.strings = parse_number<int>(option, value());
    } else if (option == "--shots-per-string") {
      out.scene.shots_per_string = parse_number<int>(option, value());
    } else if (option == "--no-video") {
      // This option never calls value(), so an inline value would otherwise go unnoticed.
      if (inline_value) throw UsageError("--no-video takes no value.");
      out.video = false;
    } else if (option == "--width") {
      out.scene.width = parse_number<int>(option, value());
    } else if (option == "--height") {
      out.scene.height = parse_number<int>(option, value());
    } else if (option == "--rotation") {
      out.scene.rotation_degrees = parse_number<int>(option, value());
    } else if (option == "--duration") {
      out.scene.duration_s = parse_number<double>(option, value());
    } else if (option == "--long-minutes") {
      // Sets the same field as --duration, so the later of the two wins: 5 minutes become 300
      // seconds.
      out.scene.duration_s = 60.0 * parse_number<double>(option, value());
    } else if (option == "--preset") {
      const std::string preset = value();
      if (preset == "simple") {
        out.scene.preset = vz_synth::Preset::simple;
      } else if (preset == "realistic") {
        out.scene.preset = vz_synth::Preset::realistic;
      } else {
        throw UsageError("--preset must be simple or realistic.");
      }
    } else if (option == "--condition") {
      // A value that is not a known name comes back empty and is refused with the list of names.
      const auto condition = vz_synth::condition_from_name(value());
      if (!condition) {
        throw UsageError(
            "--condition must be one of mixed, clean-outdoor, indoor-echo, steel, adjacent-bays, "
            "low-gain, headcam-clipped, fast-doubles, multi-string, phone-indoor.");
      }
      out.scene.condition = *condition;
    } else if (option == "--picture") {
      const std::string picture = value();
      if (picture == "test") {
        out.scene.picture = vz_synth::PictureKind::test_pattern;
      } else if (picture == "plain") {
        out.scene.picture = vz_synth::PictureKind::plain;
      } else if (picture == "target") {
        out.scene.picture = vz_synth::PictureKind::target;
      } else {
        throw UsageError("--picture must be test, plain or target.");
      }
    } else {
      // Quotes the argument as typed, with its inline value, because `option` may have been cut at
      // the equals sign.
      throw UsageError("Unknown argument: " + args[i]);
    }
  }
  // Tested after the loop, so the options may come in whatever order.
  if (!have_seed) throw UsageError("--seed is required.");
  if (out.output_dir.empty()) throw UsageError("--output-dir is required.");
  if (out.name.empty()) throw UsageError("--name is required.");
  // The name is joined to the output folder, so a separator or a dot name would point somewhere
  // else. Both kinds of slash are refused on every platform.
  if (out.name == "." || out.name == ".." ||
      out.name.find_first_of("/\\") != std::string::npos) {
    throw UsageError("--name must be a file name without folder or extension.");
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  // Looked for before parsing, so asking for help works even when other arguments are wrong or
  // missing.
  for (const auto& a : args) {
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    }
  }
  // Declared outside the first try block because the second one still needs them.
  Arguments arguments;
  vz_synth::Scene scene;
  // Parsing and synthesis come before the first write, so a failure here returns 2 with no output
  // on disk.
  try {
    arguments = parse_arguments(args);
    scene = vz_synth::synthesise_scene(arguments.scene);
  } catch (const std::exception& e) {  // UsageError and std::invalid_argument alike
    std::cerr << kUsage << "vz-synth-run: error: " << e.what() << std::endl;
    return 2;
  }
  try {
    // Makes missing parent folders too, and does not mind a folder that already exists.
    std::filesystem::create_directories(arguments.output_dir);
    // Endings are appended to the text instead of replacing an extension, so the name "run.1"
    // gives "run.1.wav" and not "run.wav".
    const auto base = arguments.output_dir / arguments.name;
    const auto wav_path = std::filesystem::path(base.string() + ".wav");
    vz_synth::PcmAudio pcm;
    pcm.samples = vz_synth::to_pcm16(scene.audio);
    // The WAV must be complete before the video step, which is given its path.
    vz_synth::write_wav(wav_path, pcm);
    vz_synth::write_truth(base.string() + ".json", scene);
    if (arguments.video) vz_synth::encode_video(scene, wav_path, base.string() + ".mp4");
  } catch (const std::exception& e) {
    // Files finished before the failure are left in place; the usage text is not printed, as the
    // command line was fine.
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
