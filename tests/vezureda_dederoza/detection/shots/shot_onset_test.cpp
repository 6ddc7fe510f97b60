#include "vezureda_dederoza/detection/shots/shot_onset.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/shot_scenes.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr double kRate = 48000.0;

using Scene = vz_test::ShotScene;
using vz_test::burst_window_peak;

struct OnsetCase {
  std::string name;
  Scene scene;
  long long onset;
  long long previous_peak;  // -1: none
};

// A shot `shot_delay` samples after one at 9600 and, `lead` samples before it, the first shot's
// berm echo (a blast of peak `echo_level` and time constant `echo_tau_ms`).
OnsetCase echo_before_shot(const std::string& name, long long shot_delay, long long lead,
                           double echo_level, double echo_tau_ms, double shot_tau_ms,
                           unsigned echo_seed, unsigned shot_seed) {
  Scene scene(1.0);
  scene.blast(9600, 0.8);
  scene.blast(9600 + shot_delay - lead, echo_level, echo_tau_ms, 0.15, 20.0, echo_seed);
  scene.blast(9600 + shot_delay, 0.8, shot_tau_ms, 0.15, 20.0, shot_seed);
  const long long previous = burst_window_peak(scene.samples(), 9600);
  return {name, scene, 9600 + shot_delay, previous};
}

std::vector<OnsetCase> onset_cases() {
  std::vector<OnsetCase> cases;
  {  // Clipped burst: 30 dB of overdrive keeps it at full scale for several milliseconds, and the
     // window peak is its last full-scale sample.
    Scene scene(0.5);
    scene.blast(12000, 30.0, 0.35, 0.2, 10.0);
    cases.push_back({"clipped burst", scene, 12000, -1});
  }
  {  // An early reflection 9 ms after the direct sound and twice as loud.
    Scene scene(0.5);
    scene.blast(12345, 0.35, 0.3, 0.1, 10.0);
    scene.blast(12345 + 432, 0.8, 0.4, 0.15, 20.0, 12);
    cases.push_back({"reflection louder than the direct sound", scene, 12345, -1});
  }
  {  // A rifle: the bullet's crack 12 ms ahead of the louder muzzle blast (camera 10 m downrange).
    Scene scene(0.5);
    scene.crack(13001, 0.3);
    scene.blast(13001 + 576, 0.9, 0.2);
    cases.push_back({"crack then blast", scene, 13001, -1});
  }
  {  // A quiet shot 190 ms into a loud clipped shot's reverberation (RT60 1.2 s).
    Scene scene(1.0);
    scene.blast(9600, 20.0, 0.35, 0.2, 10.0);
    scene.reverberation(9600 + 240, 0.1, 1.2);
    scene.blast(9600 + 9120, 0.3, 0.3, 0.15, 20.0, 21);
    const long long previous = burst_window_peak(scene.samples(), 9600);
    cases.push_back({"quiet shot in the previous shot's reverberation", scene, 9600 + 9120, previous});
  }
  {  // A rifle filmed 20 m downrange: the crack 27 ms ahead of the blast.
    Scene scene(0.5);
    scene.crack(13001, 0.3);
    scene.blast(13001 + 1296, 0.9, 0.2);
    cases.push_back({"crack far ahead of the blast", scene, 13001, -1});
  }
  // The previous shot's berm echo (185 ms behind it, 6 dB down) 30 ms before the next shot.
  cases.push_back(echo_before_shot("echo of the previous shot just before", 10320, 1440, 0.4, 0.5,
                                   0.3, 31, 41));
  {  // A phone indoors: the clipped shot's early reflections (9-33 ms) reach full scale too, so the
     // window peak is the last reflection's last full-scale sample, 33 ms after the onset.
    Scene scene(0.5);
    scene.blast(12000, 3.0, 0.35, 0.05, 1.0, 51);
    for (const long long delay : {432, 768, 1152, 1584})
      scene.blast(12000 + delay, 3.0, 0.35, 0.05, 1.0, 52 + delay);
    cases.push_back({"reflections as loud as the shot", scene, 12000, -1});
  }
  {  // A rifle 20 m downrange of a ringing steel plate: the crack (26 ms ahead of the blast) is
     // followed by the plate's ring 18 dB below it.
    Scene scene(0.5);
    scene.crack(13001, 0.3);
    scene.ring(13001 + 24, 0.3 / 8.0, 3000.0, 1248);
    scene.blast(13001 + 1248, 0.9, 0.2);
    cases.push_back({"crack with a ringing plate before the blast", scene, 13001, -1});
  }
  // The previous shot's berm echo (190 ms behind it, 10 dB below the next shot) 3 ms before the
  // next shot: in the next shot's 5 ms past, so the shot's front jumps less than 12 dB.
  cases.push_back(echo_before_shot("echo of the previous shot 3 ms before", 9120, 160, 0.26, 0.45,
                                   0.45, 71, 72));
  {  // Indoors, a wall in front of the muzzle: the reflection arrives 17 ms after the direct sound
     // and 5 dB above it, while the direct sound still rings in the room.
    Scene scene(0.5);
    scene.blast(12345, 0.35, 0.3, 0.15, 20.0);
    scene.reverberation(12345 + 48, 0.03, 1.0, 14);
    scene.blast(12345 + 816, 0.6, 0.4, 0.15, 20.0, 12);
    cases.push_back({"reflection 17 ms behind the direct sound", scene, 12345, -1});
  }
  // The previous shot's berm echo (200 ms behind it, 6 dB below the next shot) 17 ms before the
  // next shot, which rises out of the quiet after the echo.
  cases.push_back(echo_before_shot("echo of the previous shot 17 ms before", 10320, 816, 0.4, 0.5,
                                   0.3, 81, 82));
  {  // A rifle indoors, 6 m downrange: the crack 18 ms ahead of the blast, its reflections off the
     // walls and ceiling (5-15 ms, 3 dB below it) in between.
    Scene scene(0.5);
    scene.crack(13001, 0.3);
    for (const long long delay : {240, 480, 700}) scene.crack(13001 + delay, 0.2);
    scene.blast(13001 + 864, 0.9, 0.2);
    cases.push_back({"crack with its reflections before the blast", scene, 13001, -1});
  }
  {  // Gusty wind nearly as loud as a distant shot: swells of one 133 Hz cycle, each out of a 2 ms
     // lull, make rises of their own all through the search, tens of dB less steep than the shot's
     // front.
    Scene scene(0.5, -80.0);
    for (long long start = 13001 - 9600; start < 14001; start += 480) scene.ring(start, 0.15, 133.33, 360);
    scene.blast(13001, 0.2, 0.37, 0.1);
    cases.push_back({"shot in gusty wind", scene, 13001, -1});
  }
  {  // The previous shot's berm echo 15 ms before the next shot (140 ms behind the first one): short
     // and alone before the shot like a crack, but without a crack's steep steps.
    Scene scene(1.0);
    scene.blast(9600, 0.8);
    scene.blast(9600 + 6720 - 728, 0.4, 0.5, 0.0, 5.0, 91);
    scene.blast(9600 + 6720, 0.8, 0.3, 0.15, 20.0, 92);
    const long long previous = burst_window_peak(scene.samples(), 9600);
    cases.push_back({"echo of the previous shot 15 ms before, short", scene, 9600 + 6720, previous});
  }
  {  // A head-mounted camera: the previous shot's berm echo 18 ms before the next, clipped shot,
     // short and steep like a crack but 20 dB below the shot's front.
    Scene scene(1.0);
    scene.blast(9600, 20.0, 0.35, 0.2, 10.0);
    scene.crack(9600 + 7800 - 864, 0.25, 8);
    scene.blast(9600 + 7800, 20.0, 0.35, 0.2, 10.0, 94);
    const long long previous = burst_window_peak(scene.samples(), 9600);
    cases.push_back({"echo of the previous shot 18 ms before a clipped shot", scene, 9600 + 7800,
                     previous});
  }
  {  // A steel plate struck 16 ms before a clipped shot rings on 10 dB below its strike, so the
     // shot's front rises less than 20 dB over it, as a reflection out of a direct sound does.
    Scene scene(0.5);
    scene.blast(13001 - 768, 0.8, 0.3, 0.0);
    scene.ring(13001 - 768, 0.25, 900.0, 4000);
    scene.blast(13001, 20.0, 0.35, 0.2, 10.0);
    cases.push_back({"steel plate ringing before the shot", scene, 13001, -1});
  }
  {  // A steel plate struck 30 ms before an unclipped shot rings on so loud that the shot's front
     // stands less than 12 dB above it: the plate's strike is the only arrival, 3-4 dB below the
     // shot.
    Scene scene(0.5);
    scene.blast(13001 - 1421, 0.17, 0.3, 0.0);
    scene.ring(13001 - 1421, 0.08, 900.0, 6000);
    scene.blast(13001, 0.45, 0.37, 0.1);
    cases.push_back({"shot over a ringing plate struck 30 ms before it", scene, 13001, -1});
  }
  {  // A phone indoors: the shot's direct sound (3 ms) rises only 10 dB over the loud tail before
     // it, and its reflection 11 ms behind it, as loud (the limiter), rises 16 dB out of the
     // quieter ringing after the direct sound, so that only the reflection is an arrival.
    Scene scene(0.5);
    scene.ring(4800, 0.1, 2000.0, 12000 - 4800);
    scene.ring(12000, 0.3, 2000.0, 144);
    scene.ring(12144, 0.05, 2000.0, 384);
    scene.ring(12528, 0.32, 2000.0, 144);
    scene.ring(12672, 0.05, 2000.0, 4800);
    cases.push_back({"direct sound out of a loud tail, its reflection as loud", scene, 12000, -1});
  }
  {  // A clean, unclipped blast on its own.
    Scene scene(0.5);
    scene.blast(20011, 0.7);
    cases.push_back({"clean blast", scene, 20011, -1});
  }
  return cases;
}

TEST(ShotOnsetTest, FindsTheFirstSampleOfTheRiseForEveryKindOfBurst) {
  for (const OnsetCase& c : onset_cases()) {
    for (const double gain_db : {0.0, -20.0}) {
      const SampleArray samples = c.scene.samples(std::pow(10.0, gain_db / 20.0));
      const long long peak = burst_window_peak(samples, c.onset);
      const long long onset = shot_onset_sample(samples, peak, c.previous_peak);
      const std::string what = c.name + " at " + std::to_string(int(gain_db)) + " dB, peak " +
                               std::to_string(peak - c.onset) + " samples after the onset";
      // Within a few samples; the requirement is 1 ms (48 samples).
      EXPECT_LE(std::abs(onset - c.onset), 3) << what << ", onset found at " << onset - c.onset;
    }
  }
}

TEST(ShotOnsetTest, PeaksOfTheTestCasesLieWellAfterTheirOnsets) {
  // The burst cases only test something if the window peak is far from the onset (the others
  // test the rise over silence, over a tail, over wind or a ringing plate, and after an echo).
  for (const OnsetCase& c : onset_cases()) {
    if (c.name == "clean blast" || c.name.starts_with("quiet shot") || c.name.starts_with("echo") ||
        c.name == "shot in gusty wind" || c.name.starts_with("shot over"))
      continue;
    EXPECT_GT(burst_window_peak(c.scene.samples(), c.onset) - c.onset, 48) << c.name;
  }
}

TEST(ShotOnsetTest, AfterAnEarlierShotsEchoTheSearchFindsTheShotsOwnFront) {
  // The previous shot's berm echo, 6 dB below the next shot and 2-8 ms before it: close enough to
  // be taken for the next shot's direct sound. Searched again after the echo, the onset is the
  // shot's own front; an echo with nothing after it stays its own onset.
  for (const long long lead : {96, 240, 384}) {
    const OnsetCase c = echo_before_shot("echo", 9120, lead, 0.4, 0.5, 0.3, 61, 62);
    Scene echo_alone(1.0);
    echo_alone.blast(9600, 0.8);
    echo_alone.blast(c.onset - lead, 0.4, 0.5, 0.15, 20.0, 61);
    for (const double gain_db : {0.0, -20.0}) {
      const std::string what = std::to_string(lead) + " samples before, " + std::to_string(int(gain_db)) + " dB";
      const double gain = std::pow(10.0, gain_db / 20.0);
      const SampleArray samples = c.scene.samples(gain);
      const long long peak = burst_window_peak(samples, c.onset);
      const long long first = shot_onset_sample(samples, peak, c.previous_peak);
      EXPECT_LE(std::abs(first - (c.onset - lead)), 3) << what;
      EXPECT_LE(std::abs(shot_onset_after(samples, peak, first) - c.onset), 3) << what;

      const SampleArray alone = echo_alone.samples(gain);
      const long long echo_peak = burst_window_peak(alone, c.onset - lead);
      const long long echo = shot_onset_sample(alone, echo_peak, c.previous_peak);
      EXPECT_EQ(shot_onset_after(alone, echo_peak, echo), echo) << what;
    }
  }
}

TEST(ShotOnsetTest, NeverReachesThePreviousCandidateAndNeverLiesAfterThePeak) {
  Scene scene(0.5);
  scene.blast(12000, 30.0, 0.35, 0.2, 25.0);
  const SampleArray samples = scene.samples();
  const long long peak = burst_window_peak(samples, 12000);
  // A previous candidate inside the burst: the onset is looked for only after it.
  const long long bounded = shot_onset_sample(samples, peak, 12100);
  EXPECT_GT(bounded, 12100);
  EXPECT_LE(bounded, peak);
  EXPECT_EQ(shot_onset_sample(samples, peak, peak - 1), peak);
  // A single-sample click is its own onset; so are the recording's edges.
  SampleArray click(4800, 0);
  click[1000] = 20000;
  EXPECT_EQ(shot_onset_sample(click, 1000), 1000);
  EXPECT_EQ(shot_onset_sample(click, 0), 0);
  EXPECT_EQ(shot_onset_sample(SampleArray{}, 0), 0);
}

TEST(ShotOnsetTest, CandidateOnsetsKeepTheOrderAndExactTimes) {
  Scene scene(1.0);
  scene.blast(4800, 30.0, 0.35, 0.2, 25.0);
  scene.blast(4800 + 9600, 0.5);
  const SampleArray samples = scene.samples();
  const std::vector<Time> peaks{time_from_samples(burst_window_peak(samples, 4800)),
                                time_from_samples(burst_window_peak(samples, 4800 + 9600))};
  const std::vector<Time> onsets = shot_candidate_onsets(samples, peaks);
  ASSERT_EQ(onsets.size(), 2u);
  EXPECT_NEAR(to_seconds(onsets[0]) * kRate, 4800, 3);
  EXPECT_NEAR(to_seconds(onsets[1]) * kRate, 4800 + 9600, 3);
  EXPECT_EQ(mpq_class(onsets[0] * 48000).get_den(), 1);  // a whole sample
  EXPECT_TRUE(shot_candidate_onsets(samples, {}).empty());
}

}  // namespace
}  // namespace vezureda_dederoza::detection
