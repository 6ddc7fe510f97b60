// The realistic preset's timeline: range commands, beeps, strings of shots with doubles,
// transitions, reloads and movement, and the distractors around them (ranges in README.md).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "distractors.hpp"
#include "realistic.hpp"
#include "timeline.hpp"

namespace vz_synth::realistic {

// render_plan uses these strings twice: as the label when it forks an event's random stream, and
// as the kind written to the truth for distractors. Renaming one therefore touches more than the
// output text.
const char* event_kind_name(EventKind kind) {
  switch (kind) {
    case EventKind::own_shot: return "own_shot";
    case EventKind::beep: return "beep";
    case EventKind::speech: return "speech";
    case EventKind::steel: return "steel";
    case EventKind::brass: return "brass";
    case EventKind::magazine_drop: return "magazine_drop";
    case EventKind::magazine_insert: return "magazine_insert";
    case EventKind::slide_rack: return "slide_rack";
    case EventKind::footstep: return "footstep";
    case EventKind::clap: return "clap";
    case EventKind::bag_pop: return "bag_pop";
    case EventKind::door: return "door";
    case EventKind::handling: return "handling";
    case EventKind::other_bay_shot: return "other_bay_shot";
    case EventKind::other_bay_beep: return "other_bay_beep";
    case EventKind::crowd_voice: return "crowd_voice";
  }
  return "unknown";
}

namespace {

// weighted yields an index from 0, hence the 1 added: mixed scenes get 1 to 6 strings with 45%
// holding just one, and the remaining conditions get 1 to 3.
int draw_string_count(Condition condition, Random& random) {
  if (condition == Condition::multi_string) return random.integer(3, 6);
  if (condition == Condition::mixed) {
    return 1 + static_cast<int>(random.weighted({0.45, 0.25, 0.15, 0.07, 0.05, 0.03}));
  }
  return 1 + static_cast<int>(random.weighted({0.6, 0.3, 0.1}));
}

int draw_shot_count(Random& random) {
  // Squaring the uniform draw favours short strings: u = 0.5 gives 2 + 7 = 9 shots, so about half
  // the strings have nine or fewer, while u = 0.9 gives 26.
  const double u = random.unit();
  return 2 + static_cast<int>(30.0 * u * u);
}

// Builds the timeline with `extra[i]` seconds of idle time added before string i (i >= 1) and
// after the last string (index strings). Returns the end time in seconds.
double build(Plan& plan, const SceneOptions& options, Random random, const std::vector<double>& extra,
             int string_count) {
  const Range& r = plan.range;
  // plan_scene may call this twice on one plan, so the events and reloads of the first pass must
  // go. The range stays as drawn.
  plan.events.clear();
  plan.reloads.clear();
  const Voice officer = draw_voice(random);
  auto at_sample = [](double seconds) { return seconds_to_samples(seconds); };
  // The returned reference points into plan.events and is invalid after the next add, so callers
  // must set the string index, text or variant at once.
  auto add = [&](EventKind kind, double time, double level) -> Event& {
    Event e{kind, at_sample(time), level, {}, {}, -1, -1, 0};
    plan.events.push_back(e);
    return plan.events.back();
  };
  // Returns the spoken length in seconds, taken from the synthesised speech itself, so that the
  // caller can move t past the end of the line.
  auto say = [&](const char* text, double time) {
    Event& e = add(EventKind::speech, time, random.uniform(-40.0, -16.0));
    e.text = text;
    e.voice = officer;
    return static_cast<double>(speak(text, officer).size()) / kSampleRate;
  };
  const bool closeup = r.headcam;
  const int surface = random.integer(0, 2);

  double t = random.uniform(0.3, 3.0);
  // Shots before the first beep: unloading, a previous shooter's last string.
  const bool loose = (r.condition == Condition::mixed || r.condition == Condition::multi_string ||
                      r.condition == Condition::adjacent_bays) && random.chance(0.12);
  // These shots keep string_index -1, which is how render_plan tells them from string shots and
  // files them as loose. The closing pause comes on top of the last step, so at least 4.4 s pass
  // before anything else is scheduled.
  if (loose) {
    const int n = random.integer(1, 3);
    for (int k = 0; k < n; ++k) {
      add(EventKind::own_shot, t, r.shot_level_dbfs + random.uniform(-3.0, 1.0));
      t += random.uniform(0.4, 2.0);
    }
    t += random.uniform(4.0, 8.0);
  }

  for (int s = 0; s < string_count; ++s) {
    // Slot 0 of extra is not read: idle time goes between strings or after the last, not ahead of
    // the first.
    if (s > 0) t += extra[static_cast<std::size_t>(s)];
    if (random.chance(0.35)) {
      t += say("Load and make ready", t) + random.uniform(0.5, 1.5);
      add(EventKind::magazine_insert, t, random.uniform(-40.0, -18.0) + (closeup ? 8.0 : 0.0));
      t += random.uniform(0.8, 2.0);
      add(EventKind::slide_rack, t, random.uniform(-38.0, -16.0) + (closeup ? 8.0 : 0.0));
      t += random.uniform(1.5, 4.0);
    }
    if (random.chance(0.6)) t += say("Are you ready", t) + random.uniform(0.8, 2.0);
    if (random.chance(0.85)) {
      t += say("Standby", t) + random.uniform(1.0, 4.0);
    } else {
      t += random.uniform(1.0, 3.0);
    }
    // render_plan appends one truth string per beep and then indexes that list by string_index.
    // Each string therefore needs exactly one beep, in ascending order and ahead of its shots.
    add(EventKind::beep, t, r.beep_level_dbfs + random.uniform(-1.0, 1.0)).string_index = s;
    const double beep_time = t;

    // The argument of value_or is evaluated even when the option is set, so a fixed shot count
    // uses up the same random draw as a free one.
    const int shots = options.shots_per_string.value_or(draw_shot_count(random));
    // The shooter turns during a string: the level and the high end change a little per string.
    const double string_level = r.shot_level_dbfs + random.uniform(-3.0, 3.0);
    // The reaction time is 0.7 to 2.5 s, but the first shot also waits until the beep has ended:
    // with a 0.9 s beep it comes no earlier than 1.15 s after the onset.
    double shot_time = beep_time + std::max(random.uniform(0.7, 2.5), r.beep.duration_s + random.uniform(0.25, 0.5));
    int since_reload = 0;
    for (int k = 0; k < shots; ++k) {
      Event& shot = add(EventKind::own_shot, shot_time,
                        string_level + random.uniform(-r.shot_jitter_db, r.shot_jitter_db));
      shot.string_index = s;
      shot.shot_index = k;
      ++since_reload;
      if (random.chance(r.steel_share)) {
        // The ring is capped 10 dB under the string's level, so for a string at -12 dB it stays at
        // or below -22 dB even if the draw is louder.
        add(EventKind::steel, shot_time + random.uniform(0.02, 0.15),
            std::min(string_level - 10.0, random.uniform(-32.0, -8.0)));
      }
      if (random.chance(r.brass_share)) {
        add(EventKind::brass, shot_time + random.uniform(0.4, 1.2),
            random.uniform(-52.0, -30.0) + (closeup ? 8.0 : 0.0));
      }
      // Leaving before a split is drawn keeps shot_time on the last shot, which the code after the
      // loop takes as the string's end. It also means that a reload is always followed by a shot.
      if (k + 1 == shots) break;
      // The next split: a double, a transition, movement or a reload.
      // Dense strings (an indoor bay's close targets): mostly doubles and short transitions,
      // every shot inside the previous one's reverberation.
      std::vector<double> weights = r.dense_strings
          ? std::vector<double>{0.6, 0.32, 0.02, since_reload >= 3 ? 0.06 : 0.0}
          : std::vector<double>{0.4, 0.35, 0.12, since_reload >= 3 ? 0.13 : 0.0};
      // The index means 0 double, 1 transition, 2 movement and 3 reload. The reload's weight stays
      // 0 until three shots have been fired since the start of the string or the last reload.
      const std::size_t kind = random.weighted(weights);
      double split = 0.0;
      if (kind == 0) {
        // The share only forces the fast range. An ordinary double can land there as well, about a
        // quarter of the time, since 0.10 to 0.15 is a quarter of 0.10 to 0.30.
        split = random.chance(r.fast_double_share) ? random.uniform(0.10, 0.15) : random.uniform(0.10, 0.30);
      } else if (kind == 1) {
        split = random.uniform(0.3, r.dense_strings ? 0.8 : 1.5);
      } else if (kind == 2) {
        split = random.uniform(1.0, 4.0);
        if (random.chance(0.7)) {
          // Steps keep 0.3 s clear of the shots at both ends. The shortest split, 1.0 s, leaves a
          // window of 0.4 s, enough for one or two steps.
          for (double step = shot_time + 0.3; step < shot_time + split - 0.3; step += random.uniform(0.35, 0.55)) {
            add(EventKind::footstep, step, random.uniform(-52.0, -32.0)).variant = surface;
          }
        }
      } else {
        split = random.uniform(1.0, 2.5);
        if (random.chance(0.7)) {
          add(EventKind::magazine_drop, shot_time + random.uniform(0.15, 0.5),
              random.uniform(-44.0, -22.0) + (closeup ? 6.0 : 0.0));
        }
        add(EventKind::magazine_insert, shot_time + split - random.uniform(0.35, 0.8),
            random.uniform(-40.0, -18.0) + (closeup ? 8.0 : 0.0));
        // The end is the next shot's time, because shot_time advances by this same split below.
        // The entry is made whether or not a magazine drop is heard.
        plan.reloads.push_back({s, shot_time, shot_time + split});
        since_reload = 0;
      }
      shot_time += split;
    }
    t = shot_time;
    // After the string: unload and show clear, or just a pause; strings stay apart by more than
    // the 5 s a shot cluster spans.
    const double string_end = t;
    if (random.chance(0.6)) {
      t += random.uniform(1.5, 4.0);
      t += say("If you are finished, unload and show clear", t) + random.uniform(1.0, 2.5);
      if (random.chance(0.7)) add(EventKind::magazine_drop, t - random.uniform(0.3, 0.8), random.uniform(-44.0, -24.0));
      add(EventKind::slide_rack, t, random.uniform(-38.0, -16.0) + (closeup ? 8.0 : 0.0));
      t += random.uniform(1.0, 2.5);
      if (random.chance(0.6)) t += say("If clear, hammer down, holster", t) + random.uniform(1.0, 2.0);
      if (random.chance(0.4)) t += say("Range is clear", t) + random.uniform(0.5, 1.5);
    }
    if (s + 1 < string_count) {
      if (random.chance(0.15)) t += random.uniform(10.0, 40.0);  // a long idle stretch
      // The second bound matters when no commands were spoken: t is then still at the last shot,
      // and a pause of 1 to 3 s loses to the 6 to 9 s minimum.
      t = std::max(t + random.uniform(1.0, 3.0), string_end + random.uniform(6.0, 9.0));
    }
  }
  // The last slot of extra holds the idle time after the final string, which the loop above does
  // not reach.
  t += random.uniform(2.0, 6.0) + extra.back();
  return t;
}

// Distractors spread over the whole recording, independent of the strings.
void add_background_events(Plan& plan, double end, Random& random) {
  const Range& r = plan.range;
  // Collected before any background event is added, so only the shooter's own shots, loose ones
  // included, are kept clear.
  std::vector<std::int64_t> own;
  for (const auto& e : plan.events) {
    if (e.kind == EventKind::own_shot) own.push_back(e.sample);
  }
  auto near_own_shot = [&](double time) {
    const auto s = seconds_to_samples(time);
    for (auto o : own) {
      if (std::llabs(o - s) < seconds_to_samples(0.06)) return true;
    }
    return false;
  };
  // Impulsive sounds are redrawn while they fall within 60 ms of an own shot, at most 20 times;
  // after that the last draw stands, so the spacing is likely but not guaranteed. The inner max
  // keeps the range valid for very short runs: an end of 0.6 s gives 0.2 to 0.3 s.
  auto random_time = [&](bool impulsive) {
    double time = random.uniform(0.2, std::max(0.3, end - 0.5));
    for (int tries = 0; impulsive && near_own_shot(time) && tries < 20; ++tries) {
      time = random.uniform(0.2, std::max(0.3, end - 0.5));
    }
    return time;
  };
  auto add = [&](EventKind kind, double time, double level) -> Event& {
    plan.events.push_back(Event{kind, seconds_to_samples(time), level, {}, {}, -1, -1, 0});
    return plan.events.back();
  };

  // The people around the bay: a few voices, each saying a few things.
  std::vector<Voice> people;
  for (int i = random.integer(2, 5); i > 0; --i) people.push_back(draw_voice(random));
  auto person = [&]() { return people[static_cast<std::size_t>(random.integer(0, static_cast<int>(people.size()) - 1))]; };

  const bool clean = r.condition == Condition::clean_outdoor;
  const int count = clean ? random.integer(0, 2) : random.integer(0, 10);
  for (int i = 0; i < count; ++i) {
    // The weights follow the order of the cases below. A clean outdoor scene zeroes clap, bag pop
    // and handling, leaving doors, slide racks, footsteps and voices.
    const std::size_t kind = random.weighted({clean ? 0.0 : 1.0, clean ? 0.0 : 0.6, 1.0, 0.8, 1.0, clean ? 0.0 : 1.2, 0.8});
    switch (kind) {
      case 0: add(EventKind::clap, random_time(true), random.uniform(-34.0, -8.0)); break;
      case 1: add(EventKind::bag_pop, random_time(true), random.uniform(-26.0, -3.0)); break;
      case 2: add(EventKind::door, random_time(true), random.uniform(-38.0, -14.0)); break;
      case 3: add(EventKind::slide_rack, random_time(true), random.uniform(-40.0, -18.0)); break;
      case 4: {
        const double start = random_time(false);
        const int steps = random.integer(3, 12);
        const int surface = random.integer(0, 2);
        for (int k = 0; k < steps; ++k) {
          // A walk may start half a second before the end, so its later steps can fall outside the
          // recording; the erase at the bottom drops them.
          add(EventKind::footstep, start + k * random.uniform(0.4, 0.7), random.uniform(-52.0, -30.0)).variant = surface;
        }
        break;
      }
      case 5: add(EventKind::handling, random_time(true), random.uniform(-36.0, -4.0)); break;
      default: {
        Event& e = add(EventKind::crowd_voice, random_time(false), random.uniform(-46.0, -24.0));
        e.text = chatter_line(random);
        e.voice = person();
        break;
      }
    }
  }
  // Chatter in the crowd.
  if (r.crowd_dbfs > -150.0) {
    // Voices stop starting one second before the end. Their level is tied to the crowd bed, which
    // render_plan mixes in under the same -150 dB threshold.
    for (double time = random.uniform(0.5, 4.0); time < end - 1.0; time += random.uniform(2.0, 8.0)) {
      Event& e = add(EventKind::crowd_voice, time, r.crowd_dbfs + random.uniform(0.0, 10.0));
      e.text = chatter_line(random);
      e.voice = person();
    }
  }
  // Other bays shoot their own strings at random times, 15-35 dB below the shooter.
  if (r.bays_per_minute > 0.0) {
    // Clusters hold 1 to 7 shots, 4 on average, which makes bays_per_minute a mean rate of shots.
    // At 12 per minute the mean spacing is 20 s, with gaps from 6 to 34 s.
    const double per_cluster = 4.0;
    for (double time = random.uniform(0.0, 60.0 * per_cluster / r.bays_per_minute); time < end;
         time += random.uniform(0.3, 1.7) * 60.0 * per_cluster / r.bays_per_minute) {
      const double level = r.shot_level_dbfs - random.uniform(15.0, 35.0);
      if (random.chance(0.3)) {
        // The beep precedes its cluster, so for a cluster near the start its time can be negative;
        // the erase below removes such an event.
        add(EventKind::other_bay_beep, time - random.uniform(1.0, 2.5), r.beep_level_dbfs - random.uniform(18.0, 30.0));
      }
      const int n = random.integer(1, 7);
      double at = time;
      for (int k = 0; k < n && at < end; ++k) {
        add(EventKind::other_bay_shot, at, level + random.uniform(-2.0, 2.0));
        at += random.uniform(0.15, 0.9);
      }
    }
  }
  // Background events were appended after the whole timeline, so the list is put in time order
  // here. A stable sort keeps events on the same sample in the order they were added, which keeps
  // the result repeatable.
  std::stable_sort(plan.events.begin(), plan.events.end(),
                   [](const Event& a, const Event& b) { return a.sample < b.sample; });
  // Valid samples run from 0 to plan.samples - 1, so an event exactly at the end is dropped too.
  // plan.samples must be set before this function is called.
  plan.events.erase(std::remove_if(plan.events.begin(), plan.events.end(),
                                   [&](const Event& e) { return e.sample < 0 || e.sample >= plan.samples; }),
                    plan.events.end());
}

}  // namespace

// Lays out the timeline once to learn how long the strings need. If a duration was requested, it
// shares the surplus out as idle time and lays the timeline out again; background events come
// last, once the final length is known.
Plan plan_scene(const SceneOptions& options, Random& random) {
  Plan plan;
  Random range_random = random.fork("range");
  plan.range = draw_range(options.condition, range_random);
  const int strings = options.strings.value_or(draw_string_count(options.condition, random));
  // build takes this stream by value, so each call starts from the same state and the second pass
  // repeats the draws of the first.
  const Random timeline = random.fork("timeline");
  // One slot per string plus one for the tail: two strings give three slots, with slot 1 before
  // the second string and slot 2 after it.
  std::vector<double> extra(static_cast<std::size_t>(strings) + 1, 0.0);
  double end = build(plan, options, timeline, extra, strings);
  if (options.duration_s) {
    if (*options.duration_s + 1e-9 < end) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "--duration %.2f s is shorter than the %.2f s the requested strings need.",
                    *options.duration_s, end);
      throw std::invalid_argument(text);
    }
    Random spread = random.fork("spread");
    double total = 0.0;
    // Draws a random weight per gap, then scales the weights so that they add up to the surplus.
    // With 40 s needed, 60 s requested and weights 0.5 and 1.5, the gaps become 5 s and 15 s.
    // There is at least one gap when there is at least one string, so the total is not zero.
    for (std::size_t i = 1; i < extra.size(); ++i) total += (extra[i] = spread.uniform(0.5, 1.5));
    for (std::size_t i = 1; i < extra.size(); ++i) extra[i] *= (*options.duration_s - end) / total;
    end = build(plan, options, timeline, extra, strings);
    // The requested length replaces the computed one, so rounding in the summed gaps cannot shift
    // the sample count.
    end = *options.duration_s;
  }
  plan.samples = seconds_to_samples(end);
  Random background = random.fork("background");
  add_background_events(plan, end, background);
  return plan;
}

}  // namespace vz_synth::realistic

namespace vz_synth {

Scene synthesise_realistic(const SceneOptions& options) {
  Random random(options.seed, "realistic");
  realistic::Plan plan = realistic::plan_scene(options, random);
  Scene scene;
  scene.seed = options.seed;
  scene.preset = Preset::realistic;
  scene.condition = options.condition;
  scene.samples = plan.samples;
  scene.duration = static_cast<double>(plan.samples) / kSampleRate;
  scene.notes = plan.range.notes;
  scene.reloads = plan.reloads;

  Random video = random.fork("video");
  static const int kSizes[][3] = {{1920, 1080, 0}, {1280, 720, 0}, {1920, 1080, 90},
                                  {1920, 1080, 270}, {1280, 720, 90}};
  // The size and rotation are drawn even when the options override them, so fixing the width
  // leaves the later draws for bitrate, channels and sample rate unchanged.
  const auto& size = kSizes[video.weighted({0.35, 0.35, 0.1, 0.1, 0.1})];
  scene.video.width = options.width.value_or(size[0]);
  scene.video.height = options.height.value_or(size[1]);
  scene.video.rotation_degrees = options.rotation_degrees.value_or(size[2]);
  static const int kBitrates[] = {96, 128, 160, 192, 256};
  scene.video.audio_bitrate_kbps = kBitrates[video.integer(0, 4)];
  scene.video.audio_channels = video.chance(0.5) ? 2 : 1;
  scene.video.audio_sample_rate = video.chance(0.3) ? 44100 : 48000;
  scene.video.picture = options.picture.value_or(PictureKind::target);
  // Gives the picture a seed that differs from the scene's but is still fixed by it.
  scene.video.picture_seed = options.seed ^ 0x5bd1e995ULL;

  // Fills in the audio, strings, loose shots and distractors; place_target is called after it and
  // so receives a scene whose shots are already present.
  realistic::render_plan(plan, options, scene);
  place_target(scene, video, video.uniform(0.6, 1.6), 12.0);
  return scene;
}

}  // namespace vz_synth
