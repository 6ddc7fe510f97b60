// The realistic preset's scene-wide draws, per condition group (ranges in README.md).

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "realistic.hpp"

namespace vz_synth::realistic {

namespace {
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[200];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}
// Phone and camera behaviour that real recordings show and the first scenes lacked: a crack
// lead fixed by the camera's position, a wall reflection louder than the direct sound, a phone's
// automatic gain control, long reverberant tails under dense strings, and a soundtrack level
// that an edit or a loudness-normalising re-share moved after the recording.
void draw_recording_extras(Range& r, Random& random) {
  const Condition c = r.condition;
  const bool mixed = c == Condition::mixed || c == Condition::multi_string || c == Condition::fast_doubles;
  // 40 % of the mixed groups' indoor scenes are filmed on a phone too.
  const bool phone =
      c == Condition::phone_indoor || (mixed && r.indoor && !r.headcam && random.chance(0.4));
  // Camera 10 m downrange and 3 m off the line of fire: 10-12 ms; 20 m: 27-30 ms.
  r.crack_lead_ms = random.uniform(8.0, 30.0);
  if (r.calibre == Calibre::rifle && !r.headcam &&
      (c == Condition::clean_outdoor || c == Condition::steel) && random.chance(0.5)) {
    r.supersonic_crack = true;
  }

  // Behind or beside the muzzle the direct blast is 6-15 dB weaker than on its axis, while a
  // wall in front of the muzzle reflects the on-axis blast: the reflection can arrive louder.
  if (r.indoor && (phone || r.distance_m >= 4.0) && random.chance(phone ? 0.5 : 0.35)) {
    Echo strong{random.uniform(0.006, 0.020), random.uniform(1.2, 2.0), random.uniform(7000.0, 12000.0)};
    r.room.echoes.insert(r.room.echoes.begin(), strong);
    r.notes.push_back(format("wall reflection %.1f ms after the direct sound, %.1f dB above it",
                             strong.delay_s * 1000.0, gain_to_db(strong.gain)));
  }

  if (phone) {
    if (c != Condition::phone_indoor) {
      r.shot_level_dbfs = random.uniform(6.0, 24.0);
      r.notes.push_back("filmed on a phone");
    }
    // Dense reverberation: the late field starts 3-12 dB below full scale, however far the
    // direct blast overdrives the microphone, so the clipped burst (direct sound and early
    // reflections) lasts 5-30 ms and the tail rings on below it for hundreds of milliseconds.
    r.room.reverb_gain = db_to_gain(-std::max(0.0, r.shot_level_dbfs) - random.uniform(3.0, 12.0));
    r.dense_strings = true;
    r.shot_jitter_db = 3.0;
    // The phone's gain control: instant attack, slow recovery, strong make-up gain in quiet
    // stretches, so the tail after each shot and the next shot's lead-in are pumped.
    r.chain.clip = random.chance(0.6) ? ClipKind::hard : ClipKind::asymmetric;
    r.chain.clip_negative = r.chain.clip == ClipKind::asymmetric ? random.uniform(0.7, 0.95) : 1.0;
    r.chain.droop_hz = random.uniform(15.0, 60.0);
    r.chain.limiter = true;
    r.chain.limiter_attack_ms = 0.0;
    r.chain.limiter_release_ms = random.uniform(100.0, 1000.0);
    r.chain.limiter_threshold = db_to_gain(-random.uniform(6.0, 14.0));
    r.chain.makeup_gain = db_to_gain(-random.uniform(1.0, 3.0)) / r.chain.limiter_threshold;
  } else if (c == Condition::indoor_echo) {
    r.dense_strings = random.chance(0.4);
  }

  // The level the soundtrack reaches the program at. Clipped shots of re-shared files peak
  // anywhere from -14 to 0 dBFS; other footage anywhere down to -30 dB.
  double share = 0.0, low = 0.0;
  switch (c) {
    case Condition::phone_indoor: share = 1.0; low = -14.0; break;
    case Condition::headcam_clipped: share = 0.5; low = -14.0; break;
    case Condition::indoor_echo: share = 0.4; low = -14.0; break;
    case Condition::mixed:
    case Condition::multi_string:
    case Condition::fast_doubles: share = 0.3; low = -30.0; break;
    case Condition::steel:
    case Condition::adjacent_bays: share = 0.25; low = -20.0; break;
    case Condition::clean_outdoor:
    case Condition::low_gain: break;  // the reference level, and already quiet
  }
  if (phone) {
    share = 1.0;
    low = -14.0;
  }
  if (random.chance(share)) {
    r.final_gain_db = random.uniform(low, 0.0);
    // An edited video: strings cut from different clips sit up to 10 dB apart.
    if (!phone && random.chance(0.5)) {
      for (int s = 0; s < 64; ++s) r.string_gain_db.push_back(random.uniform(-5.0, 5.0));
    }
  }
}

}  // namespace

Range draw_range(Condition condition, Random& random) {
  Range r;
  r.condition = condition;
  const bool mixed = condition == Condition::mixed || condition == Condition::multi_string ||
                     condition == Condition::fast_doubles;

  // Where: an outdoor bay with berms, or an indoor range.
  const bool phone = condition == Condition::phone_indoor;
  r.indoor = condition == Condition::indoor_echo || phone ||
             (mixed && random.chance(0.3)) ||
             ((condition == Condition::adjacent_bays || condition == Condition::low_gain ||
               condition == Condition::headcam_clipped) && random.chance(0.25));
  if (condition == Condition::clean_outdoor || condition == Condition::steel) r.indoor = false;
  r.room = phone    ? indoor_room(random, 1.0, 2.5)
           : r.indoor ? indoor_room(random, condition == Condition::indoor_echo ? 0.5 : 0.3,
                                    condition == Condition::indoor_echo ? 1.5 : 1.2)
                      : outdoor_room(random);
  r.neighbour_room = r.indoor ? indoor_room(random, 0.8, 2.0) : outdoor_room(random);
  for (auto& e : r.neighbour_room.echoes) e.gain = std::min(1.0, e.gain * 2.0);
  r.neighbour_room.reverb_gain = std::min(0.5, r.neighbour_room.reverb_gain * 3.0);

  // The camera: on the head (hard clipping), or on a tripod or in a hand 1-15 m away.
  r.headcam = condition == Condition::headcam_clipped || (mixed && random.chance(0.2));
  r.distance_m = r.headcam ? random.uniform(0.3, 0.6) : std::exp(random.uniform(std::log(1.0), std::log(15.0)));
  if (condition == Condition::clean_outdoor) r.distance_m = random.uniform(2.0, 8.0);
  // A phone on a tripod or in a friend's hand, a few metres from the shooter.
  if (phone) r.distance_m = random.uniform(1.5, 8.0);

  // The gun.
  const double c = random.unit();
  r.calibre = c < 0.7 ? Calibre::pistol : c < 0.85 ? Calibre::rifle : Calibre::shotgun;
  switch (r.calibre) {
    case Calibre::pistol: r.tau_ms = random.uniform(0.25, 0.45); break;
    case Calibre::rifle: r.tau_ms = random.uniform(0.15, 0.3); break;
    case Calibre::shotgun: r.tau_ms = random.uniform(0.35, 0.6); break;
  }
  // Farther cameras hear a longer blast.
  r.tau_ms *= 1.0 + 0.02 * r.distance_m;
  r.supersonic_crack = r.calibre == Calibre::rifle && !r.headcam && random.chance(0.3);

  // Levels. A shot overloads most cameras; clean recordings keep a few dB of headroom.
  if (r.headcam) {
    r.shot_level_dbfs = random.uniform(6.0, 30.0);
  } else if (phone) {
    // Indoors every shot overloads a phone's microphone.
    r.shot_level_dbfs = random.uniform(6.0, 24.0);
  } else if (condition == Condition::clean_outdoor) {
    // Headroom for the per-string and per-shot variation (up to +4.5 dB).
    r.shot_level_dbfs = random.uniform(-12.0, -5.0);
  } else {
    r.shot_level_dbfs = random.uniform(-12.0, 18.0) - 3.0 * std::log2(r.distance_m / 3.0);
  }
  if (condition == Condition::low_gain) {
    r.shot_level_dbfs = random.uniform(-8.0, -1.0);
    r.gain_offset_db = -random.uniform(16.0, 28.0);
  }
  r.noise_dbfs = condition == Condition::clean_outdoor ? random.uniform(-72.0, -58.0)
                                                      : random.uniform(-68.0, -45.0);
  if (!r.indoor && condition != Condition::clean_outdoor && random.chance(0.35)) {
    r.wind_dbfs = random.uniform(-50.0, -22.0);
  }
  if (condition != Condition::clean_outdoor && random.chance(0.3)) {
    r.crowd_dbfs = random.uniform(-55.0, -35.0);
  }

  // The start beep: a piezo square-ish tone or a sine, 1.5-4.5 kHz, 0.1-1.0 s.
  r.beep.frequency_hz = random.uniform(1500.0, 4500.0);
  r.beep.duration_s = random.chance(0.7) ? random.uniform(0.2, 0.6) : random.uniform(0.1, 1.0);
  r.beep.square = random.chance(0.6) ? random.uniform(0.4, 1.0) : 0.0;
  if (random.chance(0.3)) {
    r.beep.wobble_depth = random.uniform(0.05, 0.35);
    r.beep.wobble_hz = random.uniform(4.0, 30.0);
  }
  r.beep.ramp_ms = random.uniform(1.0, 8.0);
  r.beep_level_dbfs = r.headcam ? random.uniform(-24.0, -3.0) : random.uniform(-30.0, -3.0);

  r.steel_share = condition == Condition::steel ? random.uniform(0.4, 0.9)
                  : (mixed && random.chance(0.3)) ? random.uniform(0.1, 0.5) : 0.0;
  r.brass_share = random.uniform(0.2, 0.8);
  r.bays_per_minute = condition == Condition::adjacent_bays ? random.uniform(8.0, 40.0)
                      : (mixed && random.chance(0.25)) ? random.uniform(2.0, 15.0) : 0.0;
  r.fast_double_share = condition == Condition::fast_doubles ? random.uniform(0.5, 0.8) : 0.0;

  const bool clean = condition == Condition::clean_outdoor || condition == Condition::low_gain;
  r.chain = draw_chain(random, r.headcam || phone, !clean);
  if (clean) r.chain.clip = ClipKind::none;

  // Draws added later come from their own stream, so that the scenes drawn above stay as they
  // were for every seed.
  Random later = random.fork("range/recording");
  draw_recording_extras(r, later);

  r.notes.push_back(std::string("condition: ") + condition_name(condition));
  r.notes.push_back(r.indoor ? format("indoor, RT60 %.2f s", r.room.rt60_s)
                             : format("outdoor, %.0f berm echoes", static_cast<double>(r.room.echoes.size())));
  r.notes.push_back(format(r.headcam ? "head-mounted camera, %.1f m" : "camera %.1f m from the shooter", r.distance_m));
  r.notes.push_back(std::string("calibre: ") + calibre_name(r.calibre) + format(", tau %.2f ms", r.tau_ms) +
                    (r.supersonic_crack ? ", supersonic crack" : ""));
  r.notes.push_back(format("shot level %.1f dBFS before the chain, recorder gain offset %.1f dB",
                           r.shot_level_dbfs, r.gain_offset_db));
  r.notes.push_back(format("beep %.0f Hz, %.2f s, %.1f dBFS", r.beep.frequency_hz, r.beep.duration_s,
                           r.beep_level_dbfs));
  r.notes.push_back(format("ambience %.0f dBFS, wind %.0f dBFS, crowd %.0f dBFS", r.noise_dbfs,
                           r.wind_dbfs, r.crowd_dbfs));
  r.notes.push_back(format("steel share %.2f, other bays %.1f shots per minute", r.steel_share,
                           r.bays_per_minute));
  r.notes.push_back(describe_chain(r.chain));
  if (r.final_gain_db != 0.0 || !r.string_gain_db.empty()) {
    r.notes.push_back(format("final soundtrack gain %.1f dB", r.final_gain_db) +
                      (r.string_gain_db.empty() ? "" : ", edited: strings up to 5 dB above or below it"));
  }
  return r;
}

}  // namespace vz_synth::realistic
