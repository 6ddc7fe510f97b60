// The realistic preset's soundtrack: every planned event rendered, placed in its room, mixed
// over the noise beds and passed through the camera's recording chain.

#include <algorithm>
#include <cmath>
#include <future>
#include <set>
#include <tuple>

#include "distractors.hpp"
#include "realistic.hpp"

namespace vz_synth::realistic {

namespace {

ShotSound own_shot_sound(const Range& r, double string_tilt_hz, Random& random) {
  ShotSound s;
  s.calibre = r.calibre;
  s.tau_ms = r.tau_ms * random.uniform(0.85, 1.15);
  s.onset_fraction = random.unit();
  s.negative_phase = random.uniform(0.6, 1.2);
  // Ground reflection: 6 ms at 1 m down to under 1 ms at 15 m (gun 1.4 m, microphone 1.5 m up).
  const double d = r.distance_m;
  s.ground_delay_ms = std::clamp(6.0 / d, 0.3, 6.0) * random.uniform(0.8, 1.2);
  s.ground_gain = r.headcam ? random.uniform(0.1, 0.3) : random.uniform(0.3, 0.8);
  s.ground_lowpass_hz = random.uniform(1500.0, 6000.0);
  s.body_gain = random.uniform(0.05, 0.25);
  s.body_decay_ms = random.uniform(10.0, 50.0);
  s.mechanics_gain = db_to_gain(-random.uniform(30.0, 50.0) + (r.headcam ? 10.0 : 0.0));
  s.mechanics_delay_ms = random.uniform(5.0, 30.0);
  s.crack = r.supersonic_crack;
  // The lead follows from the camera's position, so it barely changes from shot to shot.
  s.crack_lead_ms = r.crack_lead_ms * random.uniform(0.97, 1.03);
  s.crack_width_us = random.uniform(100.0, 300.0);
  s.crack_gain = random.uniform(0.2, 0.8);
  s.tilt_lowpass_hz = string_tilt_hz * random.uniform(0.9, 1.1);
  return s;
}

ShotSound neighbour_shot_sound(Random& random) {
  ShotSound s;
  const double c = random.unit();
  s.calibre = c < 0.7 ? Calibre::pistol : c < 0.85 ? Calibre::rifle : Calibre::shotgun;
  s.tau_ms = random.uniform(0.3, 0.8);
  s.onset_fraction = random.unit();
  s.ground_delay_ms = random.uniform(0.2, 1.0);
  s.ground_gain = random.uniform(0.5, 0.9);
  s.body_gain = random.uniform(0.1, 0.3);
  s.body_decay_ms = random.uniform(20.0, 60.0);
  s.mechanics_gain = 0.0;
  // 15-60 m away: air absorption takes the top off.
  s.tilt_lowpass_hz = random.uniform(2000.0, 6000.0);
  return s;
}

Signal distractor_sound(const Event& e, Random& random) {
  switch (e.kind) {
    case EventKind::steel: return steel_ring(random);
    case EventKind::brass: return brass_tinkle(random);
    case EventKind::magazine_drop: return magazine_drop(random);
    case EventKind::magazine_insert: return magazine_insert(random);
    case EventKind::slide_rack: return slide_rack(random);
    case EventKind::footstep: return footstep(random, e.variant);
    case EventKind::clap: return clap(random);
    case EventKind::bag_pop: return bag_pop(random);
    case EventKind::door: return door_slam(random);
    case EventKind::handling: return handling_bump(random);
    default: return {};
  }
}

// Speech as a loud-hailer or a distant talker: band-limited, a little coloured.
Signal voice_sound(const Event& e, Random& random) {
  Signal s = speak(e.text, e.voice);
  highpass(s, random.uniform(150.0, 400.0));
  lowpass(s, random.uniform(3000.0, 7000.0));
  Biquad::peaking(random.uniform(1000.0, 3000.0), 1.0, random.uniform(0.0, 8.0)).apply(s);
  normalise_peak(s, 1.0);
  return s;
}

// The soundtrack's level after the recording: one gain for the whole file and, in edited
// videos, one per string, changing over 0.3 s halfway between a string's last shot and the next
// string's beep. The total never lifts the file above 0 dB, so nothing new clips.
void apply_final_gain(Signal& audio, const Plan& plan) {
  const Range& r = plan.range;
  if (r.final_gain_db == 0.0 && r.string_gain_db.empty()) return;
  auto string_gain = [&](int s) {
    const double offset = r.string_gain_db.empty()
                              ? 0.0
                              : r.string_gain_db[static_cast<std::size_t>(std::clamp(s, 0, 63))];
    return db_to_gain(std::min(0.0, r.final_gain_db + offset));
  };
  // Boundaries: (sample where string s's gain starts, s).
  std::vector<std::pair<std::int64_t, int>> changes;
  std::int64_t last_shot = -1;
  int string = -1;
  for (const Event& e : plan.events) {
    if (e.kind == EventKind::own_shot && e.string_index >= 0) last_shot = std::max(last_shot, e.sample);
    if (e.kind == EventKind::beep && e.string_index > 0 && e.string_index != string) {
      changes.emplace_back(last_shot < 0 ? e.sample : (last_shot + e.sample) / 2, e.string_index);
      string = e.string_index;
    }
  }
  const auto ramp = seconds_to_samples(0.3);
  std::size_t next = 0;
  std::int64_t ramp_start = 0;
  double from = string_gain(0), to = from;
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const auto n = static_cast<std::int64_t>(i);
    if (next < changes.size() && n >= changes[next].first) {
      from = to;
      to = string_gain(changes[next].second);
      ramp_start = n;
      ++next;
    }
    const double x = std::min(1.0, static_cast<double>(n - ramp_start) / static_cast<double>(ramp));
    audio[i] = static_cast<float>(audio[i] * (from + (to - from) * x));
  }
}

}  // namespace

void render_plan(const Plan& plan, const SceneOptions& options, Scene& scene) {
  const std::uint64_t seed = options.seed;
  const Range& r = plan.range;
  const auto n = static_cast<std::size_t>(plan.samples);
  Signal mix(n, 0.0f);
  const double gain = db_to_gain(r.gain_offset_db);

  Random beds(seed, "realistic/beds");
  {
    Signal ambience = pink_noise(beds, n);
    lowpass(ambience, beds.uniform(5000.0, 14000.0));
    mix_into(mix, ambience, 0, db_to_gain(r.noise_dbfs) * gain);
    if (r.indoor && beds.chance(0.5)) {
      // Ventilation or lighting hum.
      const double mains = beds.chance(0.5) ? 50.0 : 60.0;
      const double level = db_to_gain(r.noise_dbfs + beds.uniform(-6.0, 4.0)) * gain;
      for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        mix[i] += static_cast<float>(level * (std::sin(2 * 3.141592653589793 * mains * 2 * t) +
                                              0.5 * std::sin(2 * 3.141592653589793 * mains * 6 * t)));
      }
    }
    if (r.wind_dbfs > -150.0) mix_into(mix, wind_bed(beds, n), 0, db_to_gain(r.wind_dbfs) * gain);
    if (r.crowd_dbfs > -150.0) {
      // Babble: speech-band noise with a syllable-rate envelope under the chatter events.
      Signal babble = pink_noise(beds, n);
      Biquad::bandpass(beds.uniform(500.0, 1200.0), 0.7).apply(babble);
      double phase = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        phase += 2 * 3.141592653589793 * (3.0 + 2.0 * std::sin(static_cast<double>(i) / 150000.0)) / kSampleRate;
        babble[i] *= static_cast<float>(0.6 + 0.4 * std::sin(phase));
      }
      mix_into(mix, babble, 0, db_to_gain(r.crowd_dbfs - 6.0) * gain);
    }
  }

  // Speech comes from espeak-ng child processes, which mostly wait: synthesise the distinct
  // lines side by side first (speak() caches them), then render in order.
  {
    std::set<std::tuple<std::string, std::string, int, int>> seen;
    std::vector<std::future<Signal>> pending;
    for (const Event& e : plan.events) {
      if (e.kind != EventKind::speech && e.kind != EventKind::crowd_voice) continue;
      if (!seen.emplace(e.text, e.voice.name, e.voice.words_per_minute, e.voice.pitch).second) continue;
      pending.push_back(std::async(std::launch::async, [text = e.text, voice = e.voice] { return speak(text, voice); }));
      if (pending.size() >= 8) {
        for (auto& p : pending) p.get();
        pending.clear();
      }
    }
    for (auto& p : pending) p.get();
  }

  Random tails(seed, "realistic/tails");
  Signal room_tail = reverb_tail(r.room, tails);
  if (options.measured_rooms != nullptr && !options.measured_rooms->empty()) {
    // Its own random stream, so scenes without measured rooms stay exactly as they were.
    Random measured(seed, "realistic/measured-room");
    if (measured.chance(options.measured_room_share)) {
      const auto& rooms = *options.measured_rooms;
      const auto pick = static_cast<std::size_t>(measured.integer(0, static_cast<int>(rooms.size()) - 1));
      Signal tail = measured_late_field(rooms[pick]);
      if (!tail.empty()) room_tail = std::move(tail);
    }
  }
  const Signal neighbour_tail = reverb_tail(r.neighbour_room, tails);
  Room quiet_room = r.room;  // distractors: the same space, a little less wet

  Random sounds(seed, "realistic/sounds");
  std::vector<double> string_tilt;
  for (int s = 0; s < 64; ++s) {
    string_tilt.push_back(r.headcam ? sounds.uniform(9000.0, 16000.0)
                                    : sounds.uniform(4000.0, 16000.0) / (1.0 + 0.03 * r.distance_m));
  }

  std::vector<const Event*> own;
  std::vector<std::int64_t> first_arrival;  // per own shot: the truth's onset sample
  for (const Event& e : plan.events) {
    Random random = sounds.fork(event_kind_name(e.kind));
    const double level = db_to_gain(e.level_dbfs) * gain;
    switch (e.kind) {
      case EventKind::own_shot: {
        const int tilt_index = std::clamp(e.string_index + 1, 0, 63);
        const ShotSound sound =
            own_shot_sound(r, string_tilt[static_cast<std::size_t>(tilt_index)], random);
        RenderedShot shot = render_shot(sound, random);
        // The blast's own peak sets the level; echoes and the crack are relative to it.
        double blast_peak = 0.0;
        for (std::size_t i = static_cast<std::size_t>(shot.lead);
             i < std::min(shot.samples.size(), static_cast<std::size_t>(shot.lead) + 96); ++i) {
          blast_peak = std::max(blast_peak, static_cast<double>(std::fabs(shot.samples[i])));
        }
        // Farther cameras hear relatively more of the room.
        const double wet = std::clamp(std::sqrt(r.distance_m / 3.0), 0.4, 2.0);
        Signal placed = apply_room(shot.samples, r.room, room_tail, wet);
        mix_into(mix, placed, e.sample - shot.lead, level / std::max(blast_peak, 1e-6));
        own.push_back(&e);
        // A shot timer starts on the first arrival: the crack when there is one.
        first_arrival.push_back(e.sample - (sound.crack ? shot.lead : 0));
        break;
      }
      case EventKind::other_bay_shot: {
        RenderedShot shot = render_shot(neighbour_shot_sound(random), random);
        Signal placed = apply_room(shot.samples, r.neighbour_room, neighbour_tail, 1.0);
        normalise_peak(placed, level);
        mix_into(mix, placed, e.sample);
        break;
      }
      case EventKind::beep:
      case EventKind::other_bay_beep: {
        BeepSound beep = r.beep;
        if (e.kind == EventKind::other_bay_beep) {
          beep.frequency_hz = random.uniform(1500.0, 4500.0);
          beep.duration_s = random.uniform(0.2, 0.8);
        }
        Signal tone = render_beep(beep);
        Signal placed = apply_room(tone, e.kind == EventKind::beep ? r.room : r.neighbour_room,
                                   {}, 0.5);
        mix_into(mix, placed, e.sample, level);
        break;
      }
      case EventKind::speech:
      case EventKind::crowd_voice: {
        Signal voice = voice_sound(e, random);
        mix_into(mix, apply_room(voice, quiet_room, {}, 0.5), e.sample, level);
        break;
      }
      default: {
        Signal sound = distractor_sound(e, random);
        mix_into(mix, apply_room(sound, quiet_room, {}, 0.7), e.sample, level);
        break;
      }
    }
  }

  // Which own shots overload the recorder: judged on the acoustic mix, before the chain.
  auto clipped_at = [&](std::int64_t sample) {
    if (r.chain.clip == ClipKind::none) return false;
    const double limit = std::min(r.chain.clip_positive, r.chain.clip_negative);
    for (auto i = sample; i < std::min<std::int64_t>(sample + 240, plan.samples); ++i) {
      if (std::fabs(mix[static_cast<std::size_t>(i)]) >= limit) return true;
    }
    return false;
  };
  std::vector<bool> clipped;
  for (const Event* e : own) clipped.push_back(clipped_at(e->sample));

  apply_chain(mix, r.chain);
  apply_final_gain(mix, plan);
  scene.audio = std::move(mix);

  // Truth.
  scene.strings.clear();
  scene.loose_shots.clear();
  scene.distractors.clear();
  std::size_t own_index = 0;
  for (const Event& e : plan.events) {
    const double time = static_cast<double>(e.sample) / kSampleRate;
    switch (e.kind) {
      case EventKind::beep: {
        TruthString string;
        string.beep.onset_sample = e.sample;
        string.beep.end_sample = e.sample + seconds_to_samples(r.beep.duration_s);
        string.beep.onset = time;
        string.beep.end = static_cast<double>(string.beep.end_sample) / kSampleRate;
        string.beep.frequency_hz = r.beep.frequency_hz;
        string.beep.level_dbfs = e.level_dbfs + r.gain_offset_db;
        scene.strings.push_back(string);
        break;
      }
      case EventKind::own_shot: {
        TruthShot shot;
        shot.onset_sample = first_arrival[own_index];
        shot.onset = static_cast<double>(shot.onset_sample) / kSampleRate;
        shot.level_dbfs = e.level_dbfs + r.gain_offset_db;
        shot.calibre = calibre_name(r.calibre);
        shot.clipped = clipped[own_index++];
        if (e.string_index < 0) {
          scene.loose_shots.push_back(shot);
        } else {
          scene.strings[static_cast<std::size_t>(e.string_index)].shots.push_back(shot);
        }
        break;
      }
      default: {
        TruthDistractor d;
        d.kind = event_kind_name(e.kind);
        d.time = time;
        d.sample = e.sample;
        d.level_dbfs = e.level_dbfs + r.gain_offset_db;
        d.text = e.text;
        scene.distractors.push_back(d);
        break;
      }
    }
  }
}

}  // namespace vz_synth::realistic
