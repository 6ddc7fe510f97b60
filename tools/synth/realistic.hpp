#pragma once
// Internals of the realistic preset, shared by its planning and rendering halves.

#include <cstdint>
#include <string>
#include <vector>

#include "acoustics.hpp"
#include "chain.hpp"
#include "random.hpp"
#include "scene.hpp"
#include "sounds.hpp"
#include "speech.hpp"

namespace vz_synth::realistic {

// Scene-wide choices: the "range" (geometry, gun, recorder) that every event of a run shares.
struct Range {
  Condition condition = Condition::mixed;
  bool indoor = false;
  bool headcam = false;
  double distance_m = 3.0;
  Room room;                 // around the shooter
  Room neighbour_room;       // other bays: farther, more diffuse
  Calibre calibre = Calibre::pistol;
  double tau_ms = 0.3;       // the gun's blast time constant; each shot varies by +-15 %
  bool supersonic_crack = false;
  double crack_lead_ms = 12.0;     // crack ahead of the blast: fixed by the camera's position
  double shot_level_dbfs = -3.0;   // nominal dry peak of an own shot before the chain
  double gain_offset_db = 0.0;     // recorder gain below normal (low-gain recordings)
  double noise_dbfs = -65.0;       // ambience RMS
  double wind_dbfs = -200.0;       // wind RMS, -200: no wind
  double crowd_dbfs = -200.0;
  BeepSound beep;
  double beep_level_dbfs = -12.0;
  double steel_share = 0.0;        // share of own shots followed by a steel ring
  double brass_share = 0.5;
  double bays_per_minute = 0.0;    // other bays' shots
  double fast_double_share = 0.0;  // splits of 0.10-0.15 s
  bool dense_strings = false;      // mostly doubles: each shot starts in the last one's tail
  double shot_jitter_db = 1.5;     // per-shot level variation around the string's level
  // After the recording chain: the whole soundtrack's gain (an edited or loudness-normalised
  // re-share, or a camera with a low input level) and, in edited videos, a different gain per
  // string. Both in dB, applied to the recorded samples, so they scale clipped shots too.
  double final_gain_db = 0.0;
  std::vector<double> string_gain_db;  // per string index; empty: none
  RecordingChain chain;
  std::vector<std::string> notes;
};

Range draw_range(Condition condition, Random& random);

// A timed sound event of the plan; rendering turns it into samples.
enum class EventKind {
  own_shot, beep, speech, steel, brass, magazine_drop, magazine_insert, slide_rack, footstep,
  clap, bag_pop, door, handling, other_bay_shot, other_bay_beep, crowd_voice,
};
const char* event_kind_name(EventKind kind);

struct Event {
  EventKind kind;
  std::int64_t sample = 0;     // onset sample
  double level_dbfs = 0;       // dry peak before the chain (gain offset not yet applied)
  std::string text;            // speech
  Voice voice;
  int string_index = -1;       // own shots: their string, -1 for loose shots
  int shot_index = -1;
  int variant = 0;             // footstep surface and the like
};

struct Plan {
  Range range;
  std::vector<Event> events;
  std::int64_t samples = 0;
  std::vector<TruthReload> reloads;
};

Plan plan_scene(const SceneOptions& options, Random& random);
// Renders the plan into scene.audio and fills the truth lists of `scene`.
void render_plan(const Plan& plan, const SceneOptions& options, Scene& scene);

}  // namespace vz_synth::realistic
