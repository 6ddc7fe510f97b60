// The vz-synth-run command as other tools script it: deterministic files whose truth matches the
// audio, a playable MP4, clear refusals of bad arguments.

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "truth.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/peaks.hpp"
#include "wav.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the vz-synth-run program in a temporary folder and checks the WAV, JSON and MP4 files it
// leaves there. synth() goes through run_program(), which gathers the exit status and both output
// streams in this struct; a test asserts the status first and then reads the files back. The truth
// JSON supplies the sample numbers at which the audio is measured, so the two files are checked
// against each other. The video test also needs ffprobe, and the last test passes the MP4 through
// the program's own decoder and peak detector.
struct ProcessResult {
  // Stays -1 when the program cannot start, runs past the time limit or crashes, so no such case
  // can pass for a status the tests expect.
  int exit_code = -1;
  std::string out, err;
};

ProcessResult run_program(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  ProcessResult r;
  // Waits up to 300,000 ms, five minutes. On an early return out and err are empty, and destroying
  // p kills a program that is still running.
  if (!p.waitForStarted() || !p.waitForFinished(300000)) return r;
  r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

ProcessResult synth(const QStringList& args) { return run_program(QStringLiteral(VZ_TEST_SYNTH_TOOL), args); }

// A file that cannot be opened reads as an empty string, so two missing files would compare equal;
// callers have to assert the exit status first.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SynthRunTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  fs::path path(const std::string& name) const { return fs::path(dir.path().toStdString()) / name; }
  QString out() const { return dir.path(); }
};

// Clamps both ends, so a window may reach past the start or end of the recording. Samples are
// widened to int before abs, because -32768 has no positive counterpart in 16 bits.
double max_abs(const std::vector<std::int16_t>& s, std::int64_t begin, std::int64_t end) {
  int peak = 0;
  for (auto i = std::max<std::int64_t>(begin, 0); i < std::min<std::int64_t>(end, s.size()); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(s[static_cast<std::size_t>(i)])));
  }
  return peak / 32767.0;
}

TEST_F(SynthRunTest, SameSeedGivesSameFilesAndOtherSeedDiffers) {
  for (const char* name : {"a", "b"}) {
    const ProcessResult r = synth({"--seed", "11", "--output-dir", out(), "--name", name, "--no-video"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  ASSERT_EQ(synth({"--seed", "12", "--output-dir", out(), "--name", "c", "--no-video"}).exit_code, 0);
  EXPECT_EQ(file_bytes(path("a.wav")), file_bytes(path("b.wav")));
  EXPECT_EQ(file_bytes(path("a.json")), file_bytes(path("b.json")));
  EXPECT_NE(file_bytes(path("a.wav")), file_bytes(path("c.wav")));
  EXPECT_FALSE(fs::exists(path("a.mp4")));
}

// Every shot is a jump from quiet to near full scale at its onset sample (above the plain -2 dBFS
// threshold); the beep sounds at its frequency between onset and end and is quiet around it.
TEST_F(SynthRunTest, TruthMatchesTheWaveform) {
  const ProcessResult r = synth({"--seed", "5", "--output-dir", out(), "--name", "run", "--strings", "3",
                       "--shots-per-string", "4", "--no-video"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto audio = vz_synth::read_wav(path("run.wav"));
  const auto truth = vz_synth::read_truth(path("run.json"));
  ASSERT_EQ(audio.sample_rate, 48000);
  ASSERT_EQ(audio.channels, 1);
  ASSERT_EQ(static_cast<std::int64_t>(audio.samples.size()), truth.samples);
  EXPECT_DOUBLE_EQ(truth.duration, truth.samples / 48000.0);
  ASSERT_EQ(truth.strings.size(), 3u);
  for (const auto& string : truth.strings) {
    ASSERT_EQ(string.shots.size(), 4u);
    const auto& beep = string.beep;
    EXPECT_DOUBLE_EQ(beep.onset, beep.onset_sample / 48000.0);
    EXPECT_NEAR(beep.end - beep.onset, 0.4, 1e-9);
    EXPECT_LT(max_abs(audio.samples, beep.onset_sample - 4800, beep.onset_sample), 0.01);
    const double beep_peak = max_abs(audio.samples, beep.onset_sample, beep.end_sample);
    EXPECT_NEAR(20 * std::log10(beep_peak), -12.0, 0.5);
    int crossings = 0;
    for (auto i = beep.onset_sample + 1; i < beep.end_sample; ++i) {
      // A tone changes sign twice per cycle: 2,000 Hz over 0.4 s gives 1,600 crossings, and 1,600
      // / 2 / 0.4 is 2,000 again. The 30 Hz tolerance allows for 24 miscounted crossings.
      crossings += (audio.samples[i - 1] < 0) != (audio.samples[i] < 0);
    }
    EXPECT_NEAR(crossings / 2.0 / (beep.end - beep.onset), beep.frequency_hz, 30.0);
    double previous = beep.onset;
    for (const auto& shot : string.shots) {
      EXPECT_DOUBLE_EQ(shot.onset, shot.onset_sample / 48000.0);
      // previous still equals the beep onset only for the first shot, which must come at least 1 s
      // after it; later shots need 0.2 s. The exact comparison holds because the value was copied,
      // not calculated.
      EXPECT_GE(shot.onset - previous, previous == beep.onset ? 1.0 : 0.2);
      previous = shot.onset;
      EXPECT_LT(max_abs(audio.samples, shot.onset_sample - 480, shot.onset_sample), 0.1)
          << "quiet before the shot at " << shot.onset;
      // The front rises over a few samples from the onset sample on; nothing before it.
      EXPECT_LT(max_abs(audio.samples, shot.onset_sample - 1, shot.onset_sample), 0.05);
      // Together with the limit on the sample before, this fixes the onset to a single sample:
      // under 0.05 just before it, at least 0.1 on it.
      EXPECT_GE(max_abs(audio.samples, shot.onset_sample, shot.onset_sample + 1), 0.1);
      // Within 8 samples, about 0.17 ms, the shot must reach -1.5 dBFS, about 0.84, which clears
      // the detector's -2 dBFS, about 0.79.
      EXPECT_GE(max_abs(audio.samples, shot.onset_sample, shot.onset_sample + 8),
                std::pow(10.0, -1.5 / 20));
    }
  }
  // The strings are separated by quiet stretches longer than the 5 s a shot cluster spans.
  for (std::size_t i = 1; i < truth.strings.size(); ++i) {
    EXPECT_GT(truth.strings[i].beep.onset - truth.strings[i - 1].shots.back().onset, 5.0);
  }
  EXPECT_EQ(truth.hits.size(), 12u);
}

TEST_F(SynthRunTest, VideoHasTheRequestedStreamsAndRotation) {
  const ProcessResult r = synth({"--seed", "3", "--output-dir", out(), "--name", "clip", "--shots-per-string",
                       "2", "--width", "320", "--height", "180", "--rotation", "270"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const ProcessResult probe = run_program(
      "ffprobe", {"-v", "error", "-show_entries",
                  "stream=codec_name,width,height,sample_rate,channels:stream_side_data=rotation",
                  "-of", "compact", QString::fromStdString(path("clip.mp4").string())});
  ASSERT_EQ(probe.exit_code, 0) << probe.err;
  EXPECT_NE(probe.out.find("codec_name=h264|width=320|height=180"), std::string::npos) << probe.out;
  // ffprobe reports the angle as -90, the same turn as 270. The stored frame stays 320 x 180, as
  // the rotation is carried as side data.
  EXPECT_NE(probe.out.find("rotation=-90"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("codec_name=aac|sample_rate=48000|channels=1"), std::string::npos)
      << probe.out;
  const auto truth = vz_synth::read_truth(path("clip.json"));
  EXPECT_EQ(truth.video.rotation_degrees, 270);
}

TEST_F(SynthRunTest, BadArgumentsExitWithStatusTwoAndWriteNothing) {
  const QStringList cases[] = {
      {"--output-dir", out(), "--name", "x"},                               // no seed
      {"--seed", "1", "--name", "x"},                                       // no folder
      {"--seed", "-1", "--output-dir", out(), "--name", "x"},
      {"--seed", "1", "--output-dir", out(), "--name", "a/x"},
      {"--seed", "1", "--output-dir", out(), "--name", "x", "--strings", "0"},
      {"--seed", "1", "--output-dir", out(), "--name", "x", "--rotation", "45"},
      {"--seed", "1", "--output-dir", out(), "--name", "x", "--preset", "loud"},
      {"--seed", "1", "--output-dir", out(), "--name", "x", "--bogus"},
      {"--seed", "1", "--output-dir", out(), "--name", "x", "--strings", "3", "--duration", "10"},
  };
  for (const auto& args : cases) {
    const ProcessResult r = synth(args);
    EXPECT_EQ(r.exit_code, 2) << args.join(' ').toStdString();
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Checked once after all the cases, which share the folder, so a file left by any of them fails
  // the test.
  EXPECT_TRUE(fs::is_empty(path("")));
}

TEST_F(SynthRunTest, DurationPadsALongRecording) {
  const ProcessResult r = synth({"--seed", "9", "--output-dir", out(), "--name", "long", "--strings", "10",
                       "--long-minutes", "10", "--no-video"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto truth = vz_synth::read_truth(path("long.json"));
  // Ten minutes are 600 s of 48,000 samples. The last beep must also lie past the halfway mark of
  // 300 s, so the added time cannot all be silence after the last string.
  EXPECT_EQ(truth.samples, 600 * 48000);
  ASSERT_EQ(truth.strings.size(), 10u);
  EXPECT_GT(truth.strings.back().beep.onset, 300.0);
}

// The promise of the simple preset: after the AAC round trip and the program's own decoding, the
// default plain peak detector (-2 dBFS, 80 ms retrigger, 8 ms windows) finds every shot and
// nothing else.
TEST_F(SynthRunTest, PlainPeakDetectorFindsExactlyTheShotsOfTheSimplePreset) {
  for (const char* seed : {"21", "22", "23"}) {
    const std::string name = std::string("peaks") + seed;
    const ProcessResult r = synth({"--seed", seed, "--output-dir", out(), "--name", QString::fromStdString(name),
                                   "--strings", "2", "--shots-per-string", "6", "--width", "320", "--height", "180"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto truth = vz_synth::read_truth(path(name + ".json"));
    const auto samples = vezureda_dederoza::detection::decode_audio_samples(path(name + ".mp4"));
    // The beep peaks near -12 dBFS, below the -2 dBFS threshold, and shots at least 200 ms apart
    // outlast the 80 ms retrigger time, so each shot should give exactly one peak.
    const auto peaks = vezureda_dederoza::detection::detect_peaks(samples, -2.0, 80.0, 8.0);
    std::vector<double> onsets;
    for (const auto& s : truth.strings) {
      for (const auto& shot : s.shots) onsets.push_back(shot.onset);
    }
    ASSERT_EQ(peaks.size(), onsets.size()) << "seed " << seed;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
      // 0.001 s is 48 samples, so a delay of one 1,024-sample AAC frame left in the decoded audio
      // would fail here.
      EXPECT_NEAR(peaks[i].get_d(), onsets[i], 0.001) << "seed " << seed << " shot " << i;
    }
  }
}

}  // namespace
