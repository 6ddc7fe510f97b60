// The realistic preset: each condition group produces what its name promises, the truth lines up
// with the audio, and the picture shows the target and the holes where the truth says.

#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "acoustics.hpp"
#include "scene.hpp"
#include "timeline.hpp"
#include "truth.hpp"
#include "video.hpp"

namespace vz_synth {
namespace {

// Builds whole scenes from a seed and a condition through realistic() and make(), then compares
// the generated audio and rendered pictures with the truth stored in the same scene. Audio checks
// find their samples through each shot's onset_sample, using peak_after() for levels and splits()
// for timing; the picture check uses the stored hit and target positions. Each test first asserts
// that espeak-ng can be found on the PATH, so a machine without it fails with an installation
// hint.
bool have_espeak() { return !QStandardPaths::findExecutable("espeak-ng").isEmpty(); }
constexpr const char* kMissingEspeak =
    "espeak-ng is not installed; scripts/install-deps.sh installs it";

// A scene has one string of eight shots unless told otherwise; passing std::nullopt leaves a count
// unset for the generator to choose.
SceneOptions realistic(Condition condition, std::uint64_t seed, std::optional<int> strings = 1,
                       std::optional<int> shots = 8) {
  SceneOptions options;
  options.seed = seed;
  options.preset = Preset::realistic;
  options.condition = condition;
  options.strings = strings;
  options.shots_per_string = shots;
  return options;
}

Scene make(Condition condition, std::uint64_t seed, std::optional<int> strings = 1,
           std::optional<int> shots = 8) {
  return synthesise_scene(realistic(condition, seed, strings, shots));
}

// The first entry for each string is the time from beep to first shot, the rest are gaps between
// shots: a beep at 2.0 s with shots at 3.5 and 3.7 s gives 1.5 and 0.2. A caller that wants only
// the gaps must skip that first entry.
std::vector<double> splits(const Scene& scene) {
  std::vector<double> out;
  for (const auto& s : scene.strings) {
    double previous = s.beep.onset;
    for (const auto& shot : s.shots) {
      out.push_back(shot.onset - previous);
      previous = shot.onset;
    }
  }
  return out;
}

// Covers the half-open range from sample up to sample + length, cut off at the scene's end, and
// returns 0 when that range is empty. The start is not clamped, so it must not be negative.
double peak_after(const Scene& scene, std::int64_t sample, int length) {
  double peak = 0;
  for (auto i = sample; i < std::min<std::int64_t>(sample + length, scene.samples); ++i) {
    peak = std::max(peak, static_cast<double>(std::fabs(scene.audio[static_cast<std::size_t>(i)])));
  }
  return peak;
}

TEST(RealisticSceneTest, SameSeedSameScene) {
  ASSERT_TRUE(have_espeak()) << kMissingEspeak;
  const Scene a = make(Condition::mixed, 77, std::nullopt, std::nullopt);
  const Scene b = make(Condition::mixed, 77, std::nullopt, std::nullopt);
  EXPECT_EQ(a.audio, b.audio);
  EXPECT_EQ(truth_json(a), truth_json(b));
  EXPECT_NE(a.audio, make(Condition::mixed, 78, std::nullopt, std::nullopt).audio);
}

TEST(RealisticSceneTest, MeasuredRoomChangesTheSoundNotTheTruth) {
  ASSERT_TRUE(have_espeak()) << kMissingEspeak;
  // A measured response: silence, the direct sound, then a decaying reflection train.
  Signal response(4800, 0.0f);
  response[100] = 0.5f;
  for (std::size_t i = 200; i < response.size(); i += 37) response[i] = 0.3f * std::exp(-static_cast<float>(i) / 1500.0f);
  const std::vector<Signal> rooms{response};

  SceneOptions options = realistic(Condition::indoor_echo, 91, 1, 4);
  const Scene plain = synthesise_scene(options);
  // The options hold only a pointer, so rooms must stay alive until the last synthesise_scene()
  // call.
  options.measured_rooms = &rooms;
  options.measured_room_share = 1.0;
  const Scene measured = synthesise_scene(options);
  EXPECT_EQ(truth_json(plain), truth_json(measured));
  EXPECT_NE(plain.audio, measured.audio);
  // At share 0 nothing is drawn from the rooms: the scene stays exactly as without them.
  options.measured_room_share = 0.0;
  EXPECT_EQ(synthesise_scene(options).audio, plain.audio);

  // The late field starts 1 ms (48 samples) after the direct sound and peaks at 1.
  const Signal tail = measured_late_field(response);
  // The direct sound is at sample 100, so the tail begins at 100 + 48 = 148 and holds 4800 - 148 =
  // 4652 samples. The first reflection, at 200, is the largest because the train decays, so it is
  // the one scaled to 1.
  ASSERT_EQ(tail.size(), response.size() - 148);
  EXPECT_FLOAT_EQ(tail[200 - 148], 1.0f);
  EXPECT_TRUE(measured_late_field(Signal(10, 0.0f)).empty());
  EXPECT_TRUE(measured_late_field(Signal{}).empty());
}

TEST(RealisticSceneTest, ConditionGroupsProduceWhatTheyPromise) {
  ASSERT_TRUE(have_espeak()) << kMissingEspeak;
  for (std::uint64_t seed : {1, 2}) {
    const Scene headcam = make(Condition::headcam_clipped, seed);
    EXPECT_TRUE(std::any_of(headcam.strings[0].shots.begin(), headcam.strings[0].shots.end(),
                            [](const TruthShot& s) { return s.clipped; }));

    const Scene low = make(Condition::low_gain, seed);
    for (const auto& shot : low.strings[0].shots) {
      EXPECT_LT(peak_after(low, shot.onset_sample, 96), std::pow(10.0, -12.0 / 20)) << seed;
    }

    const Scene clean = make(Condition::clean_outdoor, seed);
    for (const auto& shot : clean.strings[0].shots) EXPECT_FALSE(shot.clipped);
    EXPECT_TRUE(std::none_of(clean.distractors.begin(), clean.distractors.end(), [](const auto& d) {
      return d.kind == "bag_pop" || d.kind == "other_bay_shot" || d.kind == "steel";
    }));

    const Scene steel = make(Condition::steel, seed, 1, 12);
    int rings_after_shots = 0;
    for (const auto& d : steel.distractors) {
      if (d.kind != "steel") continue;
      for (const auto& shot : steel.strings[0].shots) {
        const double delay = d.time - shot.onset;
        // The comparison adds 1 for each pair of ring and shot 20 to 150 ms apart, with 1e-9 s of
        // slack for rounding at the ends. It counts pairs, not rings: a ring at 5.10 s after shots
        // at 5.00 and 5.07 s counts twice.
        rings_after_shots += delay >= 0.02 - 1e-9 && delay <= 0.15 + 1e-9;
      }
    }
    EXPECT_GE(rings_after_shots, 2);

    const Scene bays = make(Condition::adjacent_bays, seed);
    EXPECT_TRUE(std::any_of(bays.distractors.begin(), bays.distractors.end(),
                            [](const auto& d) { return d.kind == "other_bay_shot"; }));

    const Scene fast = make(Condition::fast_doubles, seed, 1, 16);
    const auto fast_splits = splits(fast);
    // Skips the time from beep to first shot, which is not a split; with one string it is the
    // first entry only.
    EXPECT_TRUE(std::any_of(fast_splits.begin() + 1, fast_splits.end(), [](double s) { return s <= 0.15; }));

    const Scene multi = make(Condition::multi_string, seed, std::nullopt, 3);
    EXPECT_GE(multi.strings.size(), 3u);
    for (std::size_t i = 1; i < multi.strings.size(); ++i) {
      EXPECT_GT(multi.strings[i].beep.onset - multi.strings[i - 1].shots.back().onset, 5.0);
    }
  }
}

// The ranges the README promises, over many scenes: splits, first shot after the beep, beeps.
TEST(RealisticSceneTest, TimelineStaysWithinItsRanges) {
  ASSERT_TRUE(have_espeak()) << kMissingEspeak;
  for (std::uint64_t seed = 100; seed < 106; ++seed) {
    const Scene scene = make(Condition::mixed, seed, std::nullopt, std::nullopt);
    ASSERT_GE(scene.strings.size(), 1u);
    ASSERT_LE(scene.strings.size(), 6u);
    for (const auto& s : scene.strings) {
      ASSERT_GE(s.shots.size(), 2u);
      ASSERT_LE(s.shots.size(), 32u);
      EXPECT_GE(s.beep.frequency_hz, 1500.0);
      EXPECT_LE(s.beep.frequency_hz, 4500.0);
      const double first = s.shots[0].onset - s.beep.onset;
      EXPECT_GE(first, 0.7 - 1e-9);
      EXPECT_GT(s.shots[0].onset, s.beep.end) << "the first shot never overlaps the beep";
      for (std::size_t k = 1; k < s.shots.size(); ++k) {
        const double split = s.shots[k].onset - s.shots[k - 1].onset;
        // The 0.1 ms of slack is about five samples at 48 kHz, enough for onsets rounded to whole
        // samples.
        EXPECT_GE(split, 0.10 - 1e-4);
        EXPECT_LE(split, 4.0 + 1e-4);
      }
    }
    for (const auto& r : scene.reloads) EXPECT_GE(r.end - r.start, 1.0 - 1e-4);
  }
}

// A clean recording: every shot is a jump at its onset sample well above what came before.
TEST(RealisticSceneTest, ShotOnsetsAreWhereTheWaveformJumps) {
  ASSERT_TRUE(have_espeak()) << kMissingEspeak;
  const Scene scene = make(Condition::clean_outdoor, 5, 2, 10);
  for (const auto& s : scene.strings) {
    for (const auto& shot : s.shots) {
      // Sets the last 1 ms before the onset against the first 0.5 ms from it on; the earlier
      // window ends one sample short of the onset. A factor of 4 is about 12 dB.
      const double before = peak_after(scene, shot.onset_sample - 48, 48);
      const double after = peak_after(scene, shot.onset_sample, 24);
      EXPECT_GT(after, 4.0 * before) << shot.onset;
      EXPECT_NEAR(20 * std::log10(after), shot.level_dbfs, 3.0) << shot.onset;
    }
  }
}

// The stored picture has the target where the hit detector looks (tan, in its colour range) and
// a dark hole at every hit's stored position, for landscape and portrait recordings.
TEST(RealisticSceneTest, PictureShowsTargetAndHolesAtTheTruth) {
  ASSERT_TRUE(have_espeak()) << kMissingEspeak;
  for (int rotation : {0, 90, 270}) {
    SceneOptions options = realistic(Condition::clean_outdoor, 12, 1, 5);
    options.width = 960;
    options.height = 540;
    options.rotation_degrees = rotation;
    const Scene scene = synthesise_scene(options);
    QTemporaryDir dir;
    const auto states = render_target_pictures(scene, dir.path().toStdString());
    // One picture for the bare target and one more for each hit, so front() has no holes and
    // back() has them all.
    ASSERT_EQ(states.size(), scene.hits.size() + 1);
    QImage last(QString::fromStdString(states.back().first.string()));
    // The stored picture keeps its width of 960 for every rotation. An image that failed to load
    // has width 0 and stops the test here.
    ASSERT_EQ(last.width(), 960);
    for (const auto& hit : scene.hits) {
      const QColor c = last.pixelColor(static_cast<int>(hit.x), static_cast<int>(hit.y));
      EXPECT_LT(c.value(), 60) << "rotation " << rotation << " hit " << hit.shot_index;
      // Detector coordinates agree with the stored position.
      double x = 0, y = 0;
      detector_to_picture(scene.video.width, scene.video.height, hit.detector_x, hit.detector_y, x, y);
      EXPECT_NEAR(x, hit.x, 1e-6);
      EXPECT_NEAR(y, hit.y, 1e-6);
    }
    QImage first(QString::fromStdString(states.front().first.string()));
    const QColor board = first.pixelColor(static_cast<int>(scene.video.target_x),
                                          static_cast<int>(scene.video.target_y + 2));
    // QColor gives hue as 0 to 359 degrees, so 3 to 38 here means about 6 to 77 degrees. A grey
    // pixel has hue -1, which halves to 0 and fails the lower limit.
    const int hue = board.hsvHue() / 2;  // OpenCV's 0-180 hue scale
    EXPECT_GE(hue, 3) << rotation;
    EXPECT_LE(hue, 38) << rotation;
    EXPECT_GE(board.hsvSaturation(), 12);
  }
}

}  // namespace
}  // namespace vz_synth
