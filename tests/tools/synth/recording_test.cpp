// What real phones, cameras and rooms do to a shot, measured on generated signals: the truth is
// always the start of the shot's rise (its first arrival), however the recording distorts what
// follows it.

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "acoustics.hpp"
#include "chain.hpp"
#include "realistic.hpp"
#include "scene.hpp"
#include "sounds.hpp"
#include "truth.hpp"

namespace vz_synth {
namespace {

bool have_espeak() { return !QStandardPaths::findExecutable("espeak-ng").isEmpty(); }

constexpr std::int64_t kOnset = 4800;  // 0.1 s of silence before every generated shot

// The index of the largest absolute sample (the first on ties), and the last index at full scale.
std::size_t loudest(const Signal& s) {
  return static_cast<std::size_t>(std::max_element(s.begin(), s.end(), [](float a, float b) {
                                    return std::fabs(a) < std::fabs(b);
                                  }) - s.begin());
}
std::int64_t last_at_or_above(const Signal& s, double level) {
  for (auto i = static_cast<std::int64_t>(s.size()) - 1; i >= 0; --i) {
    if (std::fabs(s[static_cast<std::size_t>(i)]) >= level) return i;
  }
  return -1;
}
// First sample whose magnitude reaches `fraction` of the signal's peak: with a small fraction,
// where the rise begins (the anti-alias and tilt filters spread the front over a few samples).
std::int64_t first_rise(const Signal& s, double fraction) {
  const double peak = peak_amplitude(s);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) >= fraction * peak) return static_cast<std::int64_t>(i);
  }
  return -1;
}

ShotSound pistol() {
  ShotSound shot;
  shot.tau_ms = 0.35;
  shot.body_gain = 0.2;
  shot.body_decay_ms = 30.0;
  shot.tilt_lowpass_hz = 9000.0;
  return shot;
}

// A shot placed at kOnset, scaled to `peak` (blast), through `room` and `chain`.
Signal record(const ShotSound& sound, double peak, const Room& room, const RecordingChain& chain,
              std::int64_t* first_arrival = nullptr) {
  Random random(7, "recording-test");
  RenderedShot shot = render_shot(sound, random);
  double blast = 0;
  for (std::size_t i = static_cast<std::size_t>(shot.lead); i < static_cast<std::size_t>(shot.lead) + 96; ++i) {
    blast = std::max(blast, static_cast<double>(std::fabs(shot.samples[i])));
  }
  Signal out(48000, 0.0f);
  mix_into(out, apply_room(shot.samples, room, reverb_tail(room, random)), kOnset - shot.lead, peak / blast);
  apply_chain(out, chain);
  if (first_arrival) *first_arrival = kOnset - shot.lead;
  return out;
}

RecordingChain plain_chain() {
  RecordingChain chain;
  chain.highpass_hz = 60.0;
  return chain;
}

TEST(RecordedShotTest, TheRiseStartsAtTheFirstArrivalWhateverFollows) {
  // Hard clipping 20 dB over full scale: the rise into the flat top starts at the onset, and the
  // burst stays at full scale for a good part of a millisecond after it.
  RecordingChain clipping = plain_chain();
  clipping.clip = ClipKind::asymmetric;
  clipping.clip_negative = 0.8;
  clipping.droop_hz = 30.0;
  const Signal clipped = record(pistol(), 10.0, Room{}, clipping);
  EXPECT_EQ(first_rise(clipped, 0.001), kOnset);
  EXPECT_GE(last_at_or_above(clipped, 0.8) - kOnset, 10) << "flat top of at least 0.2 ms";
  EXPECT_LT(std::fabs(clipped[kOnset - 1]), 1e-6);

  // A wall reflection 12 ms later, 4 dB louder than the direct sound: the loudest sample is the
  // reflection's, the rise is still the direct sound's.
  Room wall;
  wall.echoes.push_back({0.012, 1.6, 10000.0});
  const Signal reflected = record(pistol(), 0.3, wall, plain_chain());
  EXPECT_EQ(first_rise(reflected, 0.001), kOnset);
  EXPECT_GT(static_cast<std::int64_t>(loudest(reflected)), kOnset + 500);

  // A rifle's crack 20 ms ahead of its blast: the first arrival is the crack's.
  ShotSound rifle = pistol();
  rifle.calibre = Calibre::rifle;
  rifle.crack = true;
  rifle.crack_lead_ms = 20.0;
  rifle.crack_gain = 0.4;
  std::int64_t arrival = 0;
  const Signal cracked = record(rifle, 0.3, Room{}, plain_chain(), &arrival);
  EXPECT_EQ(arrival, kOnset - 960);
  EXPECT_EQ(first_rise(cracked, 0.001), arrival);
  EXPECT_NEAR(static_cast<double>(loudest(cracked)), kOnset, 24.0);
}

// The phone's gain control: no attack time, a slow release. A quiet tone after a loud shot comes
// out pumped down and recovers over the release.
TEST(RecordedShotTest, GainControlPumpsAfterALoudShot) {
  RecordingChain agc = plain_chain();
  agc.limiter = true;
  agc.limiter_attack_ms = 0.0;
  agc.limiter_release_ms = 400.0;
  agc.limiter_threshold = db_to_gain(-14.0);
  agc.makeup_gain = db_to_gain(12.0);
  Signal audio(3 * 48000, 0.0f);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(0.01 * std::sin(i * 0.1));
  Random random(3, "agc-test");
  RenderedShot shot = render_shot(pistol(), random);
  mix_into(audio, shot.samples, 48000, 0.9);
  apply_chain(audio, agc);
  auto level = [&](double from_s) {
    return rms(audio, static_cast<std::size_t>(from_s * 48000), static_cast<std::size_t>((from_s + 0.05) * 48000));
  };
  EXPECT_LE(peak_amplitude(audio), 1.0);
  // A tenth of a second after the shot the tone is still at least 6 dB down ...
  EXPECT_LT(gain_to_db(level(1.1)), gain_to_db(level(0.5)) - 6.0);
  // ... and two seconds on it is back within 1 dB.
  EXPECT_NEAR(gain_to_db(level(2.9)), gain_to_db(level(0.5)), 1.0);
}

// The phone-indoor group: every shot clipped in the phone, the soundtrack then anywhere from
// -14 to 0 dB; most shots start inside the previous shot's tail.
TEST(RecordedShotTest, PhoneIndoorScenesAreClippedQuietAndDense) {
  ASSERT_TRUE(have_espeak()) << "espeak-ng is not installed; scripts/install-deps.sh installs it";
  for (std::uint64_t seed : {21, 22, 23}) {
    SceneOptions options;
    options.seed = seed;
    options.preset = Preset::realistic;
    options.condition = Condition::phone_indoor;
    options.strings = 1;
    options.shots_per_string = 8;
    const Scene scene = synthesise_scene(options);
    const Scene again = synthesise_scene(options);
    EXPECT_EQ(scene.audio, again.audio);
    EXPECT_EQ(truth_json(scene), truth_json(again));
    const auto& shots = scene.strings.at(0).shots;
    double loudest_peak = 0;
    std::vector<double> tail_over_ambience;
    const double ambience = rms(scene.audio, 0, 4800) + 1e-9;
    for (std::size_t k = 0; k < shots.size(); ++k) {
      EXPECT_TRUE(shots[k].clipped) << seed;
      const auto at = static_cast<std::size_t>(shots[k].onset_sample);
      for (std::size_t i = at; i < at + 2400; ++i) loudest_peak = std::max(loudest_peak, static_cast<double>(std::fabs(scene.audio[i])));
      if (k > 0) tail_over_ambience.push_back(gain_to_db(rms(scene.audio, at - 480, at) / ambience));
    }
    EXPECT_LE(loudest_peak, 1.0);
    // The gain control holds clipped bursts 1-3 dB under full scale; the re-share takes 0-14 dB.
    EXPECT_GE(gain_to_db(loudest_peak), -17.0) << seed;
    // Most shots (not those after a reload) start in a tail well above the ambience, which the
    // gain control lifts in quiet stretches.
    std::sort(tail_over_ambience.begin(), tail_over_ambience.end());
    EXPECT_GT(tail_over_ambience[tail_over_ambience.size() / 2], 10.0) << seed;
  }
}

TEST(RecordedShotTest, ARifleCracksTruthIsTheCrack) {
  ASSERT_TRUE(have_espeak()) << "espeak-ng is not installed; scripts/install-deps.sh installs it";
  // The first clean-outdoor seed whose scene is a rifle with a crack.
  std::uint64_t seed = 0;
  for (std::uint64_t s = 1; s < 400 && !seed; ++s) {
    Random random(s, "realistic");
    Random range = random.fork("range");
    if (realistic::draw_range(Condition::clean_outdoor, range).supersonic_crack) seed = s;
  }
  ASSERT_NE(seed, 0u);
  SceneOptions options;
  options.seed = seed;
  options.preset = Preset::realistic;
  options.condition = Condition::clean_outdoor;
  options.strings = 1;
  options.shots_per_string = 4;
  const Scene scene = synthesise_scene(options);
  // The first shot: later ones may start in the previous shot's berm echoes.
  const auto at = static_cast<std::size_t>(scene.strings.at(0).shots.at(0).onset_sample);
  const double before = rms(scene.audio, at - 240, at);
  double crack = 0, blast = 0;
  for (std::size_t i = at; i < at + 24; ++i) crack = std::max(crack, static_cast<double>(std::fabs(scene.audio[i])));
  for (std::size_t i = at + 300; i < at + 1500; ++i) blast = std::max(blast, static_cast<double>(std::fabs(scene.audio[i])));
  EXPECT_GT(crack, 4 * before) << seed;
  EXPECT_GT(blast, crack) << "the blast follows the crack 8-30 ms later and is louder";
}

}  // namespace
}  // namespace vz_synth
