// The simple preset: one clean outdoor sound, loud shots, a clear beep. Meant for tests that need
// a run the plain peak detector finds completely.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "scene.hpp"
#include "sounds.hpp"
#include "timeline.hpp"

namespace vz_synth {

namespace {
constexpr double kBeepLevelDbfs = -12.0;
constexpr double kBeepFrequencyHz = 3000.0;
constexpr double kBeepSeconds = 0.4;
constexpr double kNoiseDbfs = -62.0;
}  // namespace

Scene synthesise_simple(const SceneOptions& options) {
  Random timeline(options.seed, "simple/timeline");
  Random sounds(options.seed, "simple/sounds");
  Random noise(options.seed, "simple/noise");

  const int string_count = options.strings.value_or(1);
  const int shots = options.shots_per_string.value_or(5);

  // Layout: lead-in, then per string the beep, the first shot 1-2 s later and 0.2-1.0 s splits;
  // 6-9 s of quiet between strings so that each string is its own cluster; a 2 s tail.
  std::vector<StringLayout> layouts;
  for (int s = 0; s < string_count; ++s) {
    StringLayout layout;
    layout.shot_offsets.push_back(timeline.uniform(1.0, 2.0));
    for (int k = 1; k < shots; ++k) {
      layout.shot_offsets.push_back(layout.shot_offsets.back() + timeline.uniform(0.2, 1.0));
    }
    layout.gap_before = s == 0 ? timeline.uniform(1.5, 3.0) : timeline.uniform(6.0, 9.0);
    layouts.push_back(layout);
  }
  const double tail = 2.0;
  place_strings(layouts, tail, options.duration_s, timeline);

  Scene scene;
  scene.seed = options.seed;
  scene.preset = Preset::simple;
  scene.samples = layouts.empty() ? 0 : layouts.back().end_sample;
  scene.duration = static_cast<double>(scene.samples) / kSampleRate;
  scene.audio.assign(static_cast<std::size_t>(scene.samples), 0.0f);

  Signal background = pink_noise(noise, scene.audio.size());
  lowpass(background, 9000.0);
  mix_into(scene.audio, background, 0, db_to_gain(kNoiseDbfs));

  BeepSound beep_sound;
  beep_sound.frequency_hz = kBeepFrequencyHz;
  beep_sound.duration_s = kBeepSeconds;
  const Signal beep = render_beep(beep_sound);

  for (const StringLayout& layout : layouts) {
    TruthString truth;
    truth.beep.onset_sample = layout.beep_sample;
    truth.beep.end_sample = layout.beep_sample + static_cast<std::int64_t>(beep.size());
    truth.beep.onset = static_cast<double>(truth.beep.onset_sample) / kSampleRate;
    truth.beep.end = static_cast<double>(truth.beep.end_sample) / kSampleRate;
    truth.beep.frequency_hz = kBeepFrequencyHz;
    truth.beep.level_dbfs = kBeepLevelDbfs;
    mix_into(scene.audio, beep, layout.beep_sample, db_to_gain(kBeepLevelDbfs));

    for (std::int64_t onset : layout.shot_samples) {
      ShotSound shot;
      shot.tau_ms = sounds.uniform(0.25, 0.45);
      shot.ground_delay_ms = sounds.uniform(1.0, 5.0);
      shot.ground_gain = sounds.uniform(0.3, 0.6);
      shot.body_gain = sounds.uniform(0.08, 0.15);
      shot.body_decay_ms = sounds.uniform(20.0, 40.0);
      shot.mechanics_gain = db_to_gain(sounds.uniform(-45.0, -35.0));
      // A front a few samples wide: its peak survives the AAC encoder's band limit.
      shot.tilt_lowpass_hz = sounds.uniform(7000.0, 9000.0);
      RenderedShot dry = render_shot(shot, sounds);
      // One berm echo 60-150 ms later, 10-14 dB down and duller.
      Signal echo = dry.samples;
      lowpass(echo, 2500.0);
      const auto echo_delay = static_cast<std::int64_t>(sounds.uniform(0.06, 0.15) * kSampleRate);
      Signal event(dry.samples.size() + static_cast<std::size_t>(echo_delay), 0.0f);
      mix_into(event, dry.samples, 0);
      mix_into(event, echo, echo_delay, db_to_gain(sounds.uniform(-14.0, -10.0)));
      const double level = sounds.uniform(-1.2, -0.4);
      normalise_peak(event, db_to_gain(level));
      mix_into(scene.audio, event, onset - dry.lead);

      TruthShot t;
      t.onset_sample = onset;
      t.onset = static_cast<double>(onset) / kSampleRate;
      t.level_dbfs = level;
      t.calibre = calibre_name(shot.calibre);
      truth.shots.push_back(t);
    }
    scene.strings.push_back(std::move(truth));
  }

  scene.video.width = options.width.value_or(1280);
  scene.video.height = options.height.value_or(720);
  scene.video.rotation_degrees = options.rotation_degrees.value_or(0);
  scene.video.picture = options.picture.value_or(PictureKind::test_pattern);
  scene.video.picture_seed = options.seed;
  place_target(scene, timeline);
  return scene;
}

}  // namespace vz_synth
