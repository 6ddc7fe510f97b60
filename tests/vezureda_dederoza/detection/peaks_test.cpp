#include "vezureda_dederoza/detection/peaks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "support/shot_scenes.hpp"
#include "vezureda_dederoza/detection/shots/shot_onset.hpp"
#include "vezureda_dederoza/detection/silence_cut.hpp"
#include "vezureda_dederoza/errors.hpp"
#include "vezureda_dederoza/shot_candidates.hpp"

namespace vezureda_dederoza::detection {
namespace {

SampleArray silence(double seconds) {
  return SampleArray(static_cast<std::size_t>(seconds * 48000), 0);
}

std::vector<Time> at_samples(std::initializer_list<long long> positions) {
  std::vector<Time> times;
  for (const long long position : positions) times.push_back(time_from_samples(position));
  return times;
}

// Peaks with the usual 8 ms windows and a -20 dBFS threshold, retrigger as given.
std::vector<Time> peaks(const SampleArray& samples, double retrigger_ms = 80.0,
                        const Time& minimum_time = Time(0)) {
  return detect_peaks(samples, -20.0, retrigger_ms, 8.0, minimum_time);
}

TEST(LevelTest, DbfsToAmplitudeCapsAtFullScale) {
  EXPECT_DOUBLE_EQ(dbfs_to_amplitude(0.0), 1.0);
  EXPECT_DOUBLE_EQ(dbfs_to_amplitude(6.0), 1.0);
  EXPECT_DOUBLE_EQ(dbfs_to_amplitude(-20.0), 0.1);
  EXPECT_NEAR(dbfs_to_amplitude(-55.0), 0.0017783, 1e-7);
}

TEST(LevelTest, WindowRmsOverHalfOpenRange) {
  const SampleArray samples{32767, -32767, 0, 0};
  EXPECT_DOUBLE_EQ(window_rms(samples, 0, 2), 1.0);
  EXPECT_DOUBLE_EQ(window_rms(samples, 0, 4), std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(window_rms(samples, 2, 2), 0.0);
  EXPECT_DOUBLE_EQ(window_rms(samples, 3, 1), 0.0);
  EXPECT_DOUBLE_EQ(window_rms(samples, 2, 100), 0.0);
}

TEST(PlainPeaksTest, RetriggerKeepsTheLouderOrEarlierPeak) {
  struct Case {
    long long gap;
    std::int16_t first, second;
    double retrigger_ms;
    std::vector<long long> expected_offsets;
  };
  const Case cases[] = {
      {3839, 20000, 25000, 80.0, {3839}},  // too close: the louder wins
      {3839, 25000, 20000, 80.0, {0}},
      {3839, 20000, 20000, 80.0, {0}},        // equal: the earlier wins
      {3840, 20000, 25000, 80.0, {0, 3840}},  // far enough: both stay
      {800, 20000, 25000, 0.0, {0, 800}},     // no retrigger suppresses nothing
  };
  for (const Case& c : cases) {
    SampleArray samples = silence(1.0);
    const long long base = 4800;
    samples[base] = c.first;
    samples[base + c.gap] = c.second;
    std::vector<Time> expected;
    for (const long long offset : c.expected_offsets)
      expected.push_back(time_from_samples(base + offset));
    EXPECT_EQ(peaks(samples, c.retrigger_ms), expected)
        << c.gap << " " << c.first << " " << c.second;
  }
}

TEST(PlainPeaksTest, WindowRulesAndThreshold) {
  // A window reports the last sample holding its peak, whatever the sign.
  SampleArray samples = silence(0.1);
  samples[100] = 10000;
  samples[300] = -10000;
  EXPECT_EQ(peaks(samples), at_samples({300}));

  // A run of equal windows followed by a lower one: only the last of the run qualifies.
  samples = silence(0.1);
  samples[100] = samples[500] = samples[900] = 10000;
  EXPECT_EQ(peaks(samples, 0.0), at_samples({900}));

  // Below the threshold nothing; above 0 dBFS counts as 0 dBFS (only full-scale samples pass).
  samples = silence(1.0);
  samples[1000] = 3276;  // just below -20 dBFS
  samples[10000] = 32766;
  samples[20000] = 32767;
  samples[30000] = -32768;
  EXPECT_EQ(peaks(samples), at_samples({10000, 20000, 30000}));
  EXPECT_EQ(detect_peaks(samples, 3.0, 80.0, 8.0), at_samples({20000, 30000}));
}

TEST(PlainPeaksTest, TinyWindowMakesEverySampleItsOwnWindow) {
  const SampleArray samples{0, 5, 3, 7, 7, 2};
  EXPECT_EQ(detect_peaks(samples, -100.0, 0.0, 0.01), at_samples({1, 4}));
}

TEST(PlainPeaksTest, WindowsAndRetriggersFarOutsideTheRecordingStillWork) {
  // 1e-10 and 1e-20 ms are raised to one sample like 0.01 ms; 1e300 ms is one window over the
  // whole recording; a retrigger of 1e300 ms keeps only the loudest peak. Neither detector may
  // divide by zero, overflow or allocate for the nominal sizes.
  SampleArray samples = silence(0.5);
  samples[4000] = 20000;
  samples[12000] = 30000;
  samples[20000] = 10000;
  for (const double tiny : {1e-10, 1e-20}) {
    EXPECT_EQ(detect_peaks(samples, -20.0, 0.0, tiny), detect_peaks(samples, -20.0, 0.0, 0.01));
    AdaptivePeakOptions options;
    options.analysis_window_ms = tiny;
    EXPECT_FALSE(detect_adaptive_peaks(samples, options).empty()) << tiny;
  }
  EXPECT_EQ(detect_peaks(samples, -20.0, 0.0, 1e300), at_samples({12000}));
  EXPECT_EQ(detect_peaks(samples, -20.0, 1e300, 1.0), at_samples({12000}));
  AdaptivePeakOptions options;
  options.analysis_window_ms = 1e300;
  options.retrigger_ms = 1e300;
  EXPECT_EQ(detect_adaptive_peaks(samples, options), at_samples({12000}));
}

TEST(PlainPeaksTest, MinimumTimeMovesTheWindowsWithIt) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(-32768, 32767);
  SampleArray samples(3 * 48000);
  for (auto& sample : samples) sample = static_cast<std::int16_t>(value(random) / 4);
  for (int i = 0; i < 40; ++i)
    samples[random() % samples.size()] = static_cast<std::int16_t>(value(random));

  // 1.5 s (and anything that truncates to sample 72000) lays the windows from sample 72000 on,
  // exactly as if the recording began there.
  const SampleArray tail(samples.begin() + 72000, samples.end());
  std::vector<Time> expected;
  for (const Time& time : peaks(tail)) expected.push_back(time + time_from_samples(72000));
  Time just_after(3 * 96000 + 1, 2 * 96000);  // 1.5 s + 1/192000 s
  just_after.canonicalize();
  EXPECT_EQ(peaks(samples, 80.0, Time(3, 2)), expected);
  EXPECT_EQ(peaks(samples, 80.0, just_after), expected);
  EXPECT_FALSE(expected.empty());

  EXPECT_TRUE(peaks(samples, 80.0, Time(3)).empty());  // at the very end
  EXPECT_EQ(peaks(samples, 80.0, Time(-1)), peaks(samples));
  EXPECT_TRUE(peaks(SampleArray{}).empty());
}

TEST(PlainPeaksTest, RefusesUnusableWindows) {
  const SampleArray samples(100, 0);
  const std::pair<std::pair<double, double>, const char*> cases[] = {
      {{80.0, 0.0}, "--analysis-window-ms must be greater than zero."},
      {{80.0, -1.0}, "--analysis-window-ms must be greater than zero."},
      {{-1.0, 8.0}, "--retrigger-ms cannot be negative."},
  };
  for (const auto& [windows, message] : cases) {
    try {
      detect_peaks(samples, -2.0, windows.first, windows.second);
      ADD_FAILURE() << message;
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), message);
    }
    AdaptivePeakOptions options;
    options.retrigger_ms = windows.first;
    options.analysis_window_ms = windows.second;
    EXPECT_THROW(detect_adaptive_peaks(samples, options), AnalysisError);
  }
  AdaptivePeakOptions options;
  options.background_window_seconds = 0.0;
  try {
    detect_adaptive_peaks(samples, options);
    ADD_FAILURE();
  } catch (const AnalysisError& error) {
    EXPECT_STREQ(error.what(), "background_window_seconds must be greater than zero");
  }
  options = {};
  options.max_adaptive_candidates_per_block = 0;
  try {
    detect_adaptive_peaks(samples, options);
    ADD_FAILURE();
  } catch (const AnalysisError& error) {
    EXPECT_STREQ(error.what(), "max_adaptive_candidates_per_second must be greater than zero");
  }
}

TEST(AdaptivePeaksTest, QuietPeaksMustRiseAboveTheBlockBackground) {
  AdaptivePeakOptions options;
  options.max_transient_candidates_per_block = 0;  // single clicks here also rise from silence
  // Silent block: the background is 0, so the floor (-55 dBFS, about 58 of 32767) decides.
  SampleArray samples = silence(1.0);
  samples[10000] = 104;    // about -50 dBFS: admitted
  samples[20000] = 33;     // about -60 dBFS: below the floor
  samples[30000] = 30000;  // loud: unconditional
  EXPECT_EQ(detect_adaptive_peaks(samples, options), at_samples({10000, 30000}));

  // A noise floor of 1000 raises the adaptive threshold to 1000 x 3.1623 = 3162.
  samples = silence(1.0);
  for (std::size_t i = 0; i < samples.size(); i += 100) samples[i] = 1000;
  samples[10050] = 3100;
  samples[20050] = 3300;
  EXPECT_EQ(detect_adaptive_peaks(samples, options), at_samples({20050}));
}

TEST(AdaptivePeaksTest, EachBlockAdmitsAtMostTwelveQuietPeaks) {
  SampleArray samples = silence(1.0);
  // Twenty quiet peaks 50 ms apart, ever louder, and two loud ones between them.
  std::vector<Time> expected;
  for (int i = 0; i < 20; ++i) {
    const long long position = 1200 + 2400LL * i;
    samples[position] = static_cast<std::int16_t>(200 + 10 * i);
    if (i >= 8) expected.push_back(time_from_samples(position));
  }
  samples[2400] = samples[26400] = 30000;
  expected.push_back(time_from_samples(2400));
  expected.push_back(time_from_samples(26400));
  std::sort(expected.begin(), expected.end());
  AdaptivePeakOptions options;
  options.retrigger_ms = 10.0;
  options.max_transient_candidates_per_block = 0;  // every peak here also rises from silence
  EXPECT_EQ(detect_adaptive_peaks(samples, options), expected);

  // The cap counts per block: a second, identical second contributes its own twelve.
  SampleArray twice = samples;
  twice.insert(twice.end(), samples.begin(), samples.end());
  EXPECT_EQ(detect_adaptive_peaks(twice, options).size(), 2 * expected.size());
}

TEST(TransientPeaksTest, AdmitsAtMostTheLoudestFewRisingPeaksPerBlock) {
  // Sixteen quiet clicks 60 ms apart, ever louder, each rising from silence: the adaptive path
  // keeps its twelve loudest, the transient path the other four, and with a cap of 3 only three.
  SampleArray samples = silence(1.0);
  for (int i = 0; i < 16; ++i) samples[1200 + 2880LL * i] = static_cast<std::int16_t>(200 + 10 * i);
  AdaptivePeakOptions options;
  options.retrigger_ms = 10.0;
  std::size_t windows = 0;
  EXPECT_EQ(detect_adaptive_peaks(samples, options, &windows).size(), 16u);
  EXPECT_EQ(windows, 12u);  // the rises are not counted as the window paths' candidates
  options.max_transient_candidates_per_block = 3;
  const std::vector<Time> capped = detect_adaptive_peaks(samples, options);
  ASSERT_EQ(capped.size(), 15u);
  EXPECT_EQ(capped.front(), time_from_samples(1200 + 2880LL * 1));
  options.transient_lookback_ms = 0.0;
  EXPECT_THROW(detect_adaptive_peaks(samples, options), AnalysisError);
  options.transient_lookback_ms = 24.0;
  options.max_transient_candidates_per_block = -1;
  EXPECT_THROW(detect_adaptive_peaks(samples, options), AnalysisError);
}

std::size_t shots_with_candidate(const SampleArray& samples, const std::vector<long long>& shots);

// A steady high-frequency floor: +-`level` on alternate samples, so every step between
// neighbouring samples is 2 x `level`.
SampleArray steady(double seconds, std::int16_t level) {
  SampleArray samples = silence(seconds);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(i % 2 ? level : -level);
  return samples;
}

TEST(TransientPeaksTest, APeakMustRiseOverItsOwnImmediatePast) {
  // A rise is measured on the steps between neighbouring samples (a frame's high frequencies),
  // over a floor whose steps are 1000: a click of 3100 between two samples of 500 steps 2600
  // (8.3 dB, not admitted), one of 4700 steps 4200 (12.5 dB, admitted). The one-second background
  // keeps the adaptive path out.
  SampleArray samples = steady(2.0, 500);
  samples[60050] = 3100;
  samples[80050] = 4700;
  AdaptivePeakOptions options;
  options.prominence_db = 20.0;
  EXPECT_EQ(detect_adaptive_peaks(samples, options), at_samples({80050}));
  // After a loud burst the decay is no rise, however far it is above the floor; the burst's own
  // rise is the burst's window peak, not a second candidate.
  for (int i = 0; i < 4800; ++i) {
    const double level = 20000 * std::exp(-i / 1200.0);
    samples[70000 + i] = static_cast<std::int16_t>(i % 2 ? level : -level);
  }
  samples[80050] = 500;
  EXPECT_EQ(detect_adaptive_peaks(samples, options), at_samples({70000}));
}

TEST(TransientPeaksTest, LowFrequencyWindIsNoRise) {
  // Wind: a 40 Hz rumble at -30 dBFS, whose 1 ms frame peaks dip near every zero crossing. Its
  // steps between samples stay small, so it makes no rises; a quiet shot in it still does.
  SampleArray samples = silence(2.0);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(
        1036 * std::sin(2.0 * M_PI * 40.0 * static_cast<double>(i) / 48000.0));
  }
  AdaptivePeakOptions without_rises;
  without_rises.max_transient_candidates_per_block = 0;
  EXPECT_EQ(detect_adaptive_peaks(samples), detect_adaptive_peaks(samples, without_rises));
  vz_test::ShotScene shot(2.0, -120.0);
  shot.blast(60000, 0.1, 0.4, 0.15, 20.0, 801);
  const SampleArray quiet_shot = shot.samples();
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(samples[i] + quiet_shot[i]);
  EXPECT_EQ(shots_with_candidate(samples, {60000}), 1u);
}

TEST(TransientPeaksTest, EveryShotOfAReverberantStringIsACandidateAtAnyGain) {
  // An indoor string: clipped shots and quieter ones (-14 dBFS) 0.18-0.3 s apart, each followed
  // by reverberation (RT60 1.2 s) that piles up over the string and lifts the one-second
  // background of the adaptive path.
  vz_test::ShotScene scene(4.0, -62.0);
  const std::vector<std::pair<long long, double>> shots{
      {24000, 20.0}, {33600, 0.2}, {46080, 20.0}, {56160, 0.2},  {67200, 0.2},
      {79680, 20.0}, {88320, 0.2}, {100800, 0.2}, {112320, 20.0}, {121920, 0.2}};
  unsigned seed = 100;
  for (const auto& [onset, level] : shots) {
    scene.blast(onset, level, 0.3, level > 1.0 ? 0.05 : 0.15, level > 1.0 ? 30.0 : 12.0, ++seed);
    scene.reverberation(onset + 96, level > 1.0 ? 0.03 : 0.003, 1.2, ++seed);
  }
  const auto shots_found = [&](const SampleArray& samples, const std::vector<Time>& candidates) {
    const std::vector<Time> onsets = shot_candidate_onsets(samples, candidates);
    std::size_t found = 0;
    for (const auto& shot : shots) {
      found += std::any_of(onsets.begin(), onsets.end(), [&](const Time& t) {
        return std::abs(to_seconds(t) * 48000.0 - static_cast<double>(shot.first)) <= 48.0;
      });
    }
    return found;
  };
  std::vector<Time> at_full_scale;
  for (const double gain_db : {0.0, -20.0, -30.0}) {
    const SampleArray samples = scene.samples(std::pow(10.0, gain_db / 20.0));
    const std::vector<Time> candidates = detect_adaptive_peaks(samples);
    EXPECT_EQ(shots_found(samples, candidates), shots.size()) << gain_db << " dB";
    if (gain_db == 0.0) {
      at_full_scale = candidates;
      // Without the transient path quiet shots inside the reverberation are lost.
      AdaptivePeakOptions adaptive_only;
      adaptive_only.max_transient_candidates_per_block = 0;
      EXPECT_LT(shots_found(samples, detect_adaptive_peaks(samples, adaptive_only)), shots.size());
    } else {
      EXPECT_EQ(candidates, at_full_scale) << gain_db << " dB";
    }
  }
}

// Shots with a candidate whose onset lies within 15 ms of the shot's first sample.
std::size_t shots_with_candidate(const SampleArray& samples, const std::vector<long long>& shots) {
  const std::vector<Time> onsets = shot_candidate_onsets(samples, detect_adaptive_peaks(samples));
  std::size_t found = 0;
  for (const long long shot : shots) {
    found += std::any_of(onsets.begin(), onsets.end(), [&](const Time& t) {
      return std::abs(to_seconds(t) * 48000.0 - static_cast<double>(shot)) <= 720.0;
    });
  }
  return found;
}

SampleArray turned_down(SampleArray samples, double gain_db) {
  const double gain = std::pow(10.0, gain_db / 20.0);
  for (auto& s : samples) s = static_cast<std::int16_t>(std::lround(s * gain));
  return samples;
}

struct StringCase {
  std::string name;
  SampleArray samples;
  std::vector<long long> shots;
};

std::vector<StringCase> string_cases() {
  std::vector<StringCase> cases;
  {  // A phone indoors: every shot clipped, each followed by early reflections as loud as itself
     // and by reverberation, all behind a limiter with instant attack, so that a shot peaks no
     // higher than the tail it rises from and its window peak is its last reflection.
    const std::vector<long long> shots{24000, 29760, 38400, 44640, 56640,
                                       62400, 76800, 81840, 93840, 99120};
    vz_test::ShotScene scene(2.5, -62.0);
    unsigned seed = 300;
    for (const long long onset : shots) {
      scene.blast(onset, 3.0, 0.35, 0.05, 1.0, ++seed);
      for (const long long delay : {432, 768, 1152, 1584})
        scene.blast(onset + delay, 3.0, 0.35, 0.05, 1.0, ++seed);
      scene.reverberation(onset + 96, 0.08, 1.0, ++seed);
    }
    cases.push_back({"dense string behind a phone's limiter",
                     vz_test::limited(scene.samples(), 0.3, 500.0, 2.5), shots});
  }
  {  // A recording made at low gain: unclipped shots at -34 dBFS in a quiet room (24 dB further
     // down below the adaptive path's -55 dBFS floor).
    const std::vector<long long> shots{30000, 42000, 55000, 66000, 80000};
    vz_test::ShotScene scene(2.0, -95.0);
    unsigned seed = 400;
    for (const long long onset : shots) scene.blast(onset, 0.02, 0.4, 0.15, 20.0, ++seed);
    cases.push_back({"recording at low gain", scene.samples(), shots});
  }
  {  // A long clipped burst (its window peak about 25 ms after its onset) and a shot 100 ms after
     // the burst began: the two window peaks lie within the 80 ms retrigger distance.
    const std::vector<long long> shots{24000, 28800};
    vz_test::ShotScene scene(1.0, -62.0);
    scene.blast(shots[0], 30.0, 0.35, 0.5, 30.0, 501);
    scene.blast(shots[1], 0.5, 0.35, 0.15, 20.0, 502);
    cases.push_back({"shot right after a long clipped burst", scene.samples(), shots});
  }
  return cases;
}

TEST(TransientPeaksTest, EveryShotIsACandidateAtItsOnsetAtFullLevelAnd24DbDown) {
  for (const StringCase& c : string_cases()) {
    for (const double gain_db : {0.0, -24.0}) {
      const SampleArray samples = turned_down(c.samples, gain_db);
      EXPECT_EQ(shots_with_candidate(samples, c.shots), c.shots.size())
          << c.name << " at " << gain_db << " dB";
    }
  }
}

TEST(TransientPeaksTest, AReflectionRightBehindAClippedShotIsNoSecondShot) {
  // A clipped shot and, 31-38 ms behind it, its reflection from a wall close by, just below full
  // scale and rising steeply out of the shot's tail (beyond the reach in which a rise counts as
  // the same shot as the window peak before it). One candidate, at the shot's onset, at any gain;
  // a real second shot 100 ms after the first stays a candidate of its own.
  for (const long long delay : {1488, 1680, 1800}) {
    vz_test::ShotScene scene(1.0, -62.0);
    scene.blast(24000, 3.0, 0.35, 0.15, 10.0, 701);
    scene.blast(24000 + delay, 0.95, 0.35, 0.3, 10.0, 702);
    vz_test::ShotScene with_second = scene;
    with_second.blast(28800, 8.0, 0.35, 0.5, 10.0, 703);
    for (const double gain_db : {0.0, -24.0}) {
      const SampleArray samples = turned_down(scene.samples(), gain_db);
      const std::vector<Time> candidates = detect_adaptive_peaks(samples);
      ASSERT_EQ(candidates.size(), 1U) << delay << " samples, " << gain_db << " dB";
      EXPECT_EQ(shots_with_candidate(samples, {24000}), 1U) << delay << ", " << gain_db << " dB";
      const SampleArray two = turned_down(with_second.samples(), gain_db);
      EXPECT_EQ(shots_with_candidate(two, {24000, 28800}), 2U) << delay << ", " << gain_db << " dB";
    }
  }
}

TEST(TransientPeaksTest, AnEchoUpTo60MsBehindAShotIsNoSecondShotUnlessAsLoud) {
  // A clipped shot and, 42-58 ms behind it, its echo from a berm, 2 dB below full scale: one
  // candidate, at the shot's onset, at any gain. A second sound as loud as the shot (a clipped
  // blast) 45 ms behind it stays a candidate of its own: the echo rule only takes weaker rises.
  for (const long long delay : {2016, 2400, 2784}) {
    vz_test::ShotScene scene(1.0, -62.0);
    scene.blast(24000, 3.0, 0.35, 0.15, 10.0, 701);
    scene.blast(24000 + delay, 0.8, 0.35, 0.3, 10.0, 702);
    for (const double gain_db : {0.0, -24.0}) {
      const SampleArray samples = turned_down(scene.samples(), gain_db);
      EXPECT_EQ(detect_adaptive_peaks(samples).size(), 1U)
          << delay << " samples, " << gain_db << " dB";
      EXPECT_EQ(shots_with_candidate(samples, {24000}), 1U) << delay << ", " << gain_db << " dB";
    }
  }
  vz_test::ShotScene as_loud(1.0, -62.0);
  as_loud.blast(24000, 3.0, 0.35, 0.15, 10.0, 701);
  as_loud.blast(26160, 3.0, 0.35, 0.15, 10.0, 704);
  for (const double gain_db : {0.0, -24.0}) {
    const SampleArray samples = turned_down(as_loud.samples(), gain_db);
    EXPECT_EQ(shots_with_candidate(samples, {24000, 26160}), 2U) << gain_db << " dB";
  }
}

TEST(TransientPeaksTest, AShotWhoseReflectionTookTheRetriggerIsACandidateAtItsFront) {
  // A wall reflection 26-30 ms behind a shot, after the shot's direct sound has died away, and
  // louder, so that the window paths' retrigger keeps the reflection's window peak and the onset
  // search from it stops at the reflection's own front.
  struct Case {
    std::string name;
    double direct, reflection;
    long long delay;
    std::size_t candidates;  // in all
  };
  // The reflection stays a candidate too (the shot models tell).
  const std::vector<Case> cases{
      {"reflection 0.6 dB above the shot, 30 ms behind", 0.22, 0.2, 1440, 2},
      {"direct sound 5 dB below its reflection, 26 ms behind", 0.35, 0.53, 1248, 2},
  };
  for (const Case& c : cases) {
    vz_test::ShotScene scene(1.0, -62.0);
    scene.blast(24000, c.direct, 0.35, 0.15, 3.0, 801);
    scene.blast(24000 + c.delay, c.reflection, 0.35, 0.3, 10.0, 802);
    for (const double gain_db : {0.0, -24.0}) {
      const SampleArray samples = turned_down(scene.samples(), gain_db);
      EXPECT_EQ(shots_with_candidate(samples, {24000}), 1U) << c.name << " at " << gain_db << " dB";
      EXPECT_EQ(detect_adaptive_peaks(samples).size(), c.candidates)
          << c.name << " at " << gain_db << " dB";
    }
  }
  // A sound more than 6 dB below a shot 25 ms after it is not that shot's front: no candidate of
  // its own.
  vz_test::ShotScene click(1.0, -62.0);
  click.blast(24000, 0.1, 0.35, 0.15, 3.0, 803);
  click.blast(25200, 0.6, 0.35, 0.3, 10.0, 804);
  for (const double gain_db : {0.0, -24.0}) {
    const SampleArray samples = turned_down(click.samples(), gain_db);
    EXPECT_EQ(detect_adaptive_peaks(samples).size(), 1U) << gain_db << " dB";
  }
}

TEST(TransientPeaksTest, AReflectionTakenOutAsPartOfItsShotDoesNotHoldTheRetrigger) {
  // A clipped shot, its wall reflection 35 ms behind it (a steep rise, then taken out as part of
  // that shot), and the next shot 77 ms after the reflection, weaker than it and itself followed
  // 30 ms later by a louder reflection that keeps the window paths' retrigger. The next shot's
  // front is a candidate as long as the first reflection does not count as a rise kept.
  vz_test::ShotScene scene(1.0, -62.0);
  scene.blast(24000, 3.0, 0.35, 0.15, 10.0, 901);
  scene.blast(25680, 0.95, 0.35, 0.3, 10.0, 902);
  scene.blast(29400, 0.5, 0.35, 0.15, 3.0, 903);
  scene.blast(30840, 0.8, 0.35, 0.3, 10.0, 904);
  for (const double gain_db : {0.0, -24.0}) {
    const SampleArray samples = turned_down(scene.samples(), gain_db);
    EXPECT_EQ(shots_with_candidate(samples, {24000, 29400}), 2U) << gain_db << " dB";
  }
}

TEST(TransientPeaksTest, AShotSoonAfterALouderBeepIsACandidate) {
  // A timer close to the camera: its 0.35 s beep at -9 dBFS fills a third of its one-second
  // block and lifts the block's background (the window peak three quarters of its windows stay
  // under) above the first shot, 0.4 s after the beep and too quiet for the absolute path. The
  // shot still rises from the quiet between them, at full level and 24 dB down.
  vz_test::ShotScene scene(3.0, -60.0);
  scene.ring(48000, 0.35, 3000.0, 16800);
  scene.blast(84000, 0.22, 0.3, 0.15, 20.0, 901);
  for (const double gain : {1.0, 0.063}) {
    EXPECT_EQ(shots_with_candidate(scene.samples(gain), {84000}), 1u) << gain;
  }
}

TEST(TransientPeaksTest, QuietNoiseInALoudRecordingDoesNotFloodTheCandidates) {
  // Two clipped shots and clicks rising from silence all through the recording. At 40 dB below
  // the shots they lie 30 dB or more below the recording's reference level and add no rise to
  // what the adaptive path takes; at 20 dB below, thirty a second (a 10 ms retrigger), the rises
  // add at most ten a second to it.
  vz_test::ShotScene scene(3.0, -90.0);
  scene.blast(30000, 10.0, 0.35, 0.2, 20.0, 601);
  scene.blast(100000, 10.0, 0.35, 0.2, 20.0, 602);
  vz_test::ShotScene loud_clicks = scene;
  for (long long at = 2000; at < 144000; at += 1600) {
    if ((at - 2000) % 4800 == 0) scene.crack(at, 0.01);
    loud_clicks.crack(at, 0.1);
  }
  AdaptivePeakOptions without_rises;
  without_rises.max_transient_candidates_per_block = 0;
  EXPECT_EQ(detect_adaptive_peaks(scene.samples()),
            detect_adaptive_peaks(scene.samples(), without_rises));
  AdaptivePeakOptions options;
  options.retrigger_ms = without_rises.retrigger_ms = 10.0;
  const std::size_t adaptive = detect_adaptive_peaks(loud_clicks.samples(), without_rises).size();
  const std::size_t with_rises = detect_adaptive_peaks(loud_clicks.samples(), options).size();
  EXPECT_GT(with_rises, adaptive + 10);
  EXPECT_LE(with_rises, adaptive + 10 * 3);
}

TEST(SilenceCutTest, SteadySoundAfterDigitalSilenceIsNoShotButAShotThereIs) {
  // A clip that begins with 1.8 s of digital silence and cuts into noise (as an edited video, or
  // a recorder that starts late): in the mostly silent block the cut and the noise after it stand
  // far above the block's background, and the cut rises out of nothing; but the noise does not
  // die away, so the cut is no candidate. A shot right at such a cut, one 30 ms after it and one
  // in the noise later are candidates at their onsets.
  constexpr long long kCut = 86400;
  struct Case {
    std::string name;
    std::vector<long long> shots;
    double noise_dbfs;
    double gain = 1.0;
    bool indoors = false;
  };
  const Case cases[] = {
      {"cut into noise", {}, -30.0},
      {"cut into quiet noise", {}, -50.0},
      {"shot on the cut", {kCut}, -30.0},
      {"shot 30 ms after the cut", {kCut + 1440}, -30.0},
      {"shot later", {kCut + 48000}, -30.0},
      // Clipped, in a loud reverberant tail that stays within a few dB of the clipped peak for
      // 250 ms, in a recording turned down 24 dB whose quiet floor rounds to zero.
      {"clipped shot indoors after silence", {kCut}, -90.0, 0.063, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vz_test::ShotScene scene(4.0, c.noise_dbfs);
    for (const long long shot : c.shots) {
      if (c.indoors) {
        scene.blast(shot, 20.0, 0.3, 0.05, 30.0, 5).reverberation(shot + 96, 0.5, 1.2, 6);
      } else {
        scene.blast(shot, 0.5, 0.3, 0.15, 20.0, 5);
      }
    }
    SampleArray samples = scene.samples(c.gain);
    std::fill(samples.begin(), samples.begin() + kCut, std::int16_t{0});
    EXPECT_EQ(shots_with_candidate(samples, c.shots), c.shots.size());
    const std::vector<Time> candidates = detect_adaptive_peaks(samples);
    const bool at_cut = std::any_of(candidates.begin(), candidates.end(), [](const Time& t) {
      const double sample = to_seconds(t) * 48000.0;
      return sample >= kCut && sample < kCut + 2400.0;
    });
    EXPECT_EQ(at_cut, !c.shots.empty() && c.shots.front() < kCut + 2400);
    // The plain detector's candidates go through the same rule.
    EXPECT_FALSE(is_silence_cut(scene.samples(c.gain), kCut));
  }
  // Loud steady sound after a cut (above the plain candidate threshold): neither candidate set
  // of the shot models has it, with or without the adaptive detector.
  vz_test::ShotScene loud(4.0, -12.0);
  SampleArray loud_cut = loud.samples();
  std::fill(loud_cut.begin(), loud_cut.begin() + kCut, std::int16_t{0});
  for (const bool adaptive : {false, true}) {
    AnalysisSettings settings;
    settings.adaptive_shot_candidates = adaptive;
    const ShotCandidateSets sets = detect_shot_candidate_sets(loud_cut, settings);
    for (const std::vector<Time>* set : {&sets.base, &sets.candidates}) {
      EXPECT_TRUE(std::none_of(set->begin(), set->end(), [](const Time& t) {
        return to_seconds(t) * 48000.0 < kCut + 2400.0;
      })) << adaptive;
    }
  }
  // A burst in digital silence, as test signals and muted recordings have, stays a shot.
  SampleArray clicks = silence(2.0);
  for (int i = 0; i < 480; ++i) clicks[48000 + i] = static_cast<std::int16_t>(i % 2 ? 20000 : -20000);
  const std::vector<Time> burst = detect_adaptive_peaks(clicks);
  ASSERT_EQ(burst.size(), 1u);
  EXPECT_LT(to_seconds(burst.front()), 48480.0 / 48000.0);
}

TEST(AdaptivePeaksTest, ContainsEveryPlainPeakOnRandomSignals) {
  std::mt19937 random(2024);
  for (int trial = 0; trial < 60; ++trial) {
    const std::size_t length = 48000 + random() % (4 * 48000);
    const int noise = 1 + static_cast<int>(random() % 3000);
    SampleArray samples(length);
    std::uniform_int_distribution<int> floor_value(-noise, noise);
    for (auto& sample : samples) sample = static_cast<std::int16_t>(floor_value(random));
    std::uniform_int_distribution<int> burst(-32768, 32767);
    for (int i = 0, n = static_cast<int>(random() % 200); i < n; ++i) {
      samples[random() % length] = static_cast<std::int16_t>(burst(random));
    }
    const double threshold = -1.0 - static_cast<double>(random() % 30);
    const double retrigger = static_cast<double>(random() % 120);
    const double window = 0.5 + static_cast<double>(random() % 200) / 10.0;
    const Time minimum = time_from_samples(random() % 48000);

    AdaptivePeakOptions options;
    options.absolute_threshold_dbfs = threshold;
    options.retrigger_ms = retrigger;
    options.analysis_window_ms = window;
    options.minimum_time = minimum;
    options.background_window_seconds = 0.25 + static_cast<double>(random() % 8) / 4.0;
    options.max_adaptive_candidates_per_block = 1 + static_cast<int>(random() % 12);
    const std::vector<Time> plain = detect_peaks(samples, threshold, retrigger, window, minimum);
    const std::vector<Time> adaptive = detect_adaptive_peaks(samples, options);
    ASSERT_TRUE(std::is_sorted(adaptive.begin(), adaptive.end()));
    ASSERT_TRUE(std::includes(adaptive.begin(), adaptive.end(), plain.begin(), plain.end()))
        << "trial " << trial;
  }
}

TEST(BuzzerRangeFilterTest, RangeEndsCountAsInside) {
  const std::vector<BuzzerRange> ranges{{Time(1), Time(2)}, {Time(5), Time(6)}};
  const std::vector<Time> times{Time(1, 2), Time(1), Time(3, 2), Time(2),
                                Time(3),    Time(6), Time(7)};
  EXPECT_EQ(filter_peaks_outside_buzzer_ranges(times, ranges),
            (std::vector<Time>{Time(1, 2), Time(3), Time(7)}));
  EXPECT_EQ(filter_peaks_outside_buzzer_ranges(times, {}), times);

  EXPECT_EQ(discard_buzzer_ranges_overlapping_shots(ranges, {Time(6)}),
            (std::vector<BuzzerRange>{{Time(1), Time(2)}}));
  EXPECT_EQ(discard_buzzer_ranges_overlapping_shots(ranges, {Time(3), Time(7)}), ranges);
  EXPECT_TRUE(discard_buzzer_ranges_overlapping_shots(ranges, {Time(1), Time(5)}).empty());
}

}  // namespace
}  // namespace vezureda_dederoza::detection
