#pragma once
// A synthetic shooting run: the ground truth of what happens when, the soundtrack as the camera
// records it, and how the video is to be made. Built deterministically from a seed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signal.hpp"

namespace vz_synth {

enum class Preset { simple, realistic };

// Named condition groups of the realistic preset; `mixed` draws every value freely.
enum class Condition {
  mixed,
  clean_outdoor,
  indoor_echo,
  steel,
  adjacent_bays,
  low_gain,
  headcam_clipped,
  fast_doubles,
  multi_string,
  phone_indoor,
};
const char* condition_name(Condition condition);
std::optional<Condition> condition_from_name(const std::string& name);

enum class PictureKind { test_pattern, plain, target };

struct SceneOptions {
  std::uint64_t seed = 0;
  Preset preset = Preset::simple;
  Condition condition = Condition::mixed;
  std::optional<int> strings;           // absent: 1 (simple) or drawn 1-6 (realistic)
  std::optional<int> shots_per_string;  // absent: 5 (simple) or drawn 2-32 (realistic)
  std::optional<double> duration_s;     // pad the run with idle time to this length
  std::optional<int> width, height;     // stored picture size
  std::optional<int> rotation_degrees;
  std::optional<PictureKind> picture;
  // Measured room impulse responses (48 kHz, direct sound first); when given, the realistic
  // preset replaces the drawn late field of the camera's room by one of them for
  // `measured_room_share` of the scenes. Owned by the caller; must outlive the call.
  const std::vector<Signal>* measured_rooms = nullptr;
  double measured_room_share = 0.5;
};

struct TruthBeep {
  double onset = 0, end = 0;                // seconds
  std::int64_t onset_sample = 0, end_sample = 0;
  double frequency_hz = 0;
  double level_dbfs = 0;                    // peak level at the camera before the chain
};

struct TruthShot {
  double onset = 0;                         // onset_sample / 48000
  std::int64_t onset_sample = 0;            // first sample of the muzzle blast
  double level_dbfs = 0;                    // peak of the dry shot before the recording chain
  std::string calibre;
  bool clipped = false;                     // reached full scale in the recording
};

struct TruthString {
  TruthBeep beep;
  std::vector<TruthShot> shots;
};

struct TruthDistractor {
  std::string kind;
  double time = 0;
  std::int64_t sample = 0;
  double level_dbfs = 0;
  std::string text;                         // spoken words for "speech"
};

struct TruthReload {
  int string_index = 0;
  double start = 0, end = 0;                // last shot before and first shot after, seconds
};

struct TruthHit {
  int string_index = 0, shot_index = 0;
  double time = 0;
  double x = 0, y = 0;                      // stored picture pixels, origin top-left
  double detector_x = 0, detector_y = 0;    // detector hit coordinates (origin centre, y up)
};

struct VideoPlan {
  int width = 1280, height = 720;
  int rotation_degrees = 0;
  int fps = 30;
  int audio_bitrate_kbps = 192;
  int audio_channels = 1;
  int audio_sample_rate = 48000;            // 44100: the camera records at 44.1 kHz
  PictureKind picture = PictureKind::test_pattern;
  // Target drawing (stored picture pixels); holes appear at the hits.
  double target_x = 0, target_y = 0, target_width = 0, target_height = 0;
  std::uint64_t picture_seed = 0;
};

struct Scene {
  std::uint64_t seed = 0;
  Preset preset = Preset::simple;
  Condition condition = Condition::mixed;
  std::int64_t samples = 0;
  double duration = 0;                      // samples / 48000
  std::vector<TruthString> strings;
  std::vector<TruthShot> loose_shots;       // own shots outside any string (before the first beep)
  std::vector<TruthDistractor> distractors;
  std::vector<TruthReload> reloads;
  std::vector<TruthHit> hits;
  std::vector<std::string> notes;           // scene-wide choices (room, distance, chain), for reading
  Signal audio;                             // the recorded soundtrack, mono, before the codec
  VideoPlan video;
};

// Fails with std::invalid_argument carrying a finished sentence when the options cannot be met.
Scene synthesise_scene(const SceneOptions& options);

// Internal to the presets.
Scene synthesise_simple(const SceneOptions& options);
Scene synthesise_realistic(const SceneOptions& options);

// Converts to signed 16-bit with clipping at full scale (nearest, halves to even).
std::vector<std::int16_t> to_pcm16(const Signal& audio);

}  // namespace vz_synth
