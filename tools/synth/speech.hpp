#pragma once
// Spoken range commands and chatter, synthesised by Debian's `espeak-ng` (a child process with an
// argument list). Deterministic: the same text and voice always give the same samples.

#include <string>

#include "random.hpp"
#include "signal.hpp"

namespace vz_synth {

struct Voice {
  std::string name = "en";   // espeak-ng voice with variant, e.g. "en-us+m3"
  int words_per_minute = 160;
  int pitch = 50;            // 0-99
};

Voice draw_voice(Random& random);

// 48 kHz speech, peak 1.0, with a random band limit as a loud-hailer or a distant talker gives.
// Throws std::runtime_error when espeak-ng is missing or fails. Results are cached per process.
Signal speak(const std::string& text, const Voice& voice);

// Range commands in their usual order, and chatter lines.
extern const char* const kCommandsBefore[3];  // "Load and make ready", "Are you ready", "Standby"
extern const char* const kCommandsAfter[3];   // unload and show clear, hammer down, range is clear
const char* chatter_line(Random& random);

}  // namespace vz_synth
