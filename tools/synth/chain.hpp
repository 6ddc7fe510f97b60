#pragma once
// The camera's recording chain, applied to the whole acoustic mix in the order real devices do:
// microphone high-pass, overload (clipping), then AGC or limiter. The AAC stage is ffmpeg's.

#include <string>

#include "random.hpp"
#include "signal.hpp"

namespace vz_synth {

enum class ClipKind { none, hard, asymmetric, soft };

struct RecordingChain {
  double highpass_hz = 80.0;          // microphone low-frequency corner
  ClipKind clip = ClipKind::none;
  double clip_positive = 1.0;         // clip levels (full scale 1.0)
  double clip_negative = 1.0;
  double soft_drive = 1.0;            // tanh drive of the soft clipper
  double droop_hz = 0.0;              // post-clip coupling high-pass (0: none)
  bool limiter = false;
  double limiter_threshold = 0.5;     // linear
  double limiter_attack_ms = 0.0;
  double limiter_release_ms = 500.0;
  double makeup_gain = 1.0;           // after the limiter
};

RecordingChain draw_chain(Random& random, bool headcam, bool allow_limiter);
std::string describe_chain(const RecordingChain& chain);

// Runs the chain in place; the result is within [-1, 1].
void apply_chain(Signal& audio, const RecordingChain& chain);

}  // namespace vz_synth
