/*
 * Picks random voices and chatter lines and turns text into normalised mono speech by running
 * espeak-ng as a child process. A request first looks in a cache shared by the whole process; on a
 * miss, the child's WAV output is parsed, reduced to one channel, resampled to the project rate,
 * low-passed and scaled. The finished signal is cached under the text and the voice settings, so a
 * repeated phrase costs no second process.
 */
#include "speech.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "wav.hpp"

namespace vz_synth {

const char* const kCommandsBefore[3] = {"Load and make ready", "Are you ready", "Standby"};
const char* const kCommandsAfter[3] = {"If you are finished, unload and show clear",
                                       "If clear, hammer down, holster", "Range is clear"};

namespace {
const char* const kChatter[] = {
    "Nice run",        "Good hits",         "Next shooter",     "Paster please",
    "Score it",        "Two alpha",         "Charlie delta",    "Mike on the left",
    "Reset the steel", "Where is the timer", "Clear the bay",   "Shooter ready",
    "That was fast",   "Hold on",           "Check the target", "Ok go ahead",
};
const char* const kVoices[] = {"en", "en-us", "en-gb-scotland", "en-gb-x-rp"};
const char* const kVariants[] = {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "f1", "f2", "f3", "f4"};
}  // namespace

const char* chatter_line(Random& random) {
  return kChatter[random.integer(0, static_cast<int>(std::size(kChatter)) - 1)];
}

Voice draw_voice(Random& random) {
  Voice v;
  // Joins a language and a variant with a plus sign, for example "en-gb-x-rp+f2".
  v.name = std::string(kVoices[random.integer(0, 3)]) + "+" +
           kVariants[random.integer(0, static_cast<int>(std::size(kVariants)) - 1)];
  v.words_per_minute = random.integer(130, 200);
  v.pitch = random.integer(20, 80);
  return v;
}

Signal speak(const std::string& text, const Voice& voice) {
  static std::mutex mutex;
  static std::map<std::tuple<std::string, std::string, int, int>, Signal> cache;
  const auto key = std::make_tuple(text, voice.name, voice.words_per_minute, voice.pitch);
  {
    // The lock covers the lookup only, so other threads can use the cache while a phrase is being
    // synthesised. Two threads may then both produce the same phrase.
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  const QString program = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
  if (program.isEmpty()) {
    throw std::runtime_error(
        "espeak-ng was not found on the PATH; the realistic preset needs it for spoken range "
        "commands (scripts/install-deps.sh installs it with WITH_BENCH=1).");
  }
  QProcess process;
  process.setStandardInputFile(QProcess::nullDevice());
  // The bare "--" ends the options, so text that begins with a dash is still spoken.
  process.start(program, {"--stdout", "-v", QString::fromStdString(voice.name), "-s",
                          QString::number(voice.words_per_minute), "-p",
                          QString::number(voice.pitch), "--", QString::fromStdString(text)});
  if (!process.waitForStarted(30000) || !process.waitForFinished(60000) ||
      process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    process.kill();
    process.waitForFinished(1000);
    throw std::runtime_error("espeak-ng could not speak \"" + text + "\".");
  }
  const PcmAudio pcm = parse_wav(process.readAllStandardOutput().toStdString(), "espeak-ng output");
  // One output sample per frame; the division drops an incomplete last frame.
  Signal mono(pcm.samples.size() / static_cast<std::size_t>(std::max(1, pcm.channels)));
  for (std::size_t i = 0; i < mono.size(); ++i) {
    // Takes the first channel of each frame. Dividing by 32768 maps -32768 to exactly -1.0.
    mono[i] = static_cast<float>(pcm.samples[i * static_cast<std::size_t>(pcm.channels)] / 32768.0);
  }
  Signal out = resample_linear(mono, static_cast<double>(kSampleRate) / pcm.sample_rate);
  // Linear interpolation images above the source band: keep speech below its Nyquist.
  lowpass(out, 0.45 * pcm.sample_rate);
  normalise_peak(out, 1.0);
  std::lock_guard lock(mutex);
  // If another thread stored this key meanwhile, emplace keeps the earlier entry.
  cache.emplace(key, out);
  return out;
}

}  // namespace vz_synth
