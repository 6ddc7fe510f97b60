#include "vezureda_dederoza/detection/media/media.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>

#include "support/ffmpeg_media.hpp"
#include "support/ffmpeg_reference.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

using Json = nlohmann::ordered_json;

// GMP's equality test expects lowest terms and a positive denominator, which the two-argument
// constructor does not ensure.
Rational q(long numerator, long denominator = 1) {
  Rational value(numerator, denominator);
  value.canonicalize();
  return value;
}

TEST(ParseDurationTest, KeepsProbedDecimalsExactAndLimitsTheRest) {
  // Denominators may go up to and including 720000. 12.345678 reduces to 6172839/500000 and stays
  // exact. 1.0000013 would need a larger one, and 1 + 1/720000 (about 1.00000139) is nearer than
  // 1. For 0.0000001 the nearest candidate is 0, since 1/720000 is already about 0.0000014.
  const std::pair<const char*, Rational> cases[] = {
      {"12.345678", q(6172839, 500000)},
      {"3", q(3)},
      {"0.5", q(1, 2)},
      {"3.14159265358979", q(1146408, 364913)},  // best approximation below 720000
      {"1.0000013", q(720001, 720000)},
      {"0.0000001", q(0)},
      {"2.9999999999", q(3)},
      {" 1.5e1 ", q(15)},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_duration(std::string(text)), expected) << text;

  // An absent value and an empty one must give the same message, unlike text that is present but
  // not a number.
  for (const std::optional<std::string>& missing :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    try {
      parse_duration(missing);
      ADD_FAILURE();
    } catch (const AnalysisError& error) {
      EXPECT_STREQ(error.what(), "ffprobe did not return a clip duration.");
    }
  }
  EXPECT_THROW(parse_duration(std::string("N/A")), std::runtime_error);
}

TEST(ParseDurationTest, EqualDistancesGoToTheSmallerDenominator) {
  // 5/12 lies exactly between 1/3 and 1/2.
  EXPECT_EQ(closest_fraction(q(5, 12), mpz_class(3)), q(1, 2));
  // The mirrored case shows that a tie is settled by the denominator and not by rounding up: -1/2
  // is the lower neighbour here, while 1/2 was the upper one.
  EXPECT_EQ(closest_fraction(q(-5, 12), mpz_class(3)), q(-1, 2));
  // No tie here: 1/3 is 1/12 away from 1/4, while 0 is 1/4 away.
  EXPECT_EQ(closest_fraction(q(1, 4), mpz_class(3)), q(1, 3));
}

TEST(ParseFractionTest, ReadsRatesExactly) {
  // 0/0 counts as an unknown rate and reads as zero, like an empty or absent value, whereas 1/0
  // must throw. A decimal is taken literally, so 29.97 is 2997/100 and not 30000/1001.
  const std::pair<std::optional<std::string>, Rational> cases[] = {
      {"30000/1001", q(30000, 1001)},
      {"25/1", q(25)},
      {"50/2", q(25)},
      {"29.97", q(2997, 100)},
      {"24", q(24)},
      {"0/0", q(0)},
      {"", q(0)},
      {std::nullopt, q(0)},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_fraction(text), expected) << text.value_or("(absent)");
  }
  EXPECT_THROW(parse_fraction(std::string("1/0")), std::runtime_error);
  EXPECT_THROW(parse_fraction(std::string("fast")), std::runtime_error);
}

TEST(RotationTest, FirstRotationElementDecides) {
  // Angles are rounded, then wrapped into 0..359, so -90 becomes 270 and 450 becomes 90; 45 is no
  // quarter turn and gives 0. Entries without a rotation member are skipped, but the first one
  // that has it settles the answer even if its value is unreadable, so a later 90 is not used. A
  // rotate tag has no effect.
  const std::pair<const char*, int> cases[] = {
      {R"({"side_data_list": [{"rotation": -90}]})", 270},
      {R"({"side_data_list": [{"rotation": 90}]})", 90},
      {R"({"side_data_list": [{"rotation": -180}]})", 180},
      {R"({"side_data_list": [{"rotation": 450}]})", 90},
      {R"({"side_data_list": [{"rotation": 45}]})", 0},
      {R"({"side_data_list": [{"rotation": 89.5}]})", 90},    // half to even
      {R"({"side_data_list": [{"rotation": 270.5}]})", 270},  // half to even
      {R"({"side_data_list": [{"rotation": "-90"}]})", 270},
      {R"({"side_data_list": [{"rotation": "sideways"}, {"rotation": 90}]})", 0},
      {R"({"side_data_list": [{"rotation": null}, {"rotation": 90}]})", 0},
      {R"({"side_data_list": ["text", {"side_data_type": "x"}, {"rotation": 180}]})", 180},
      {R"({"side_data_list": {"rotation": 90}})", 0},
      {R"({"tags": {"rotate": "90"}})", 0},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(detect_rotation_degrees(Json::parse(text)), expected) << text;
  }
}

TEST(ParseFiniteFloatTest, AcceptsOnlyFiniteNumbers) {
  // Surrounding white space and a single sign are accepted, but the whole remaining text must be a
  // decimal number. The C library's strtod would also take 0x10, inf and nan, and would stop
  // quietly at the x of 1.5x.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"-27.092658", -27.092658},
      {"  0.125000\n", 0.125},
      {"+2", 2.0},
      {"1e3", 1000.0},
      {".5", 0.5},
      {"-inf", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"1.5x", std::nullopt},
      {"0x10", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_finite_float(text), expected) << text;
}

TEST(WaveformEnvelopeTest, OneValuePerStartedBlock) {
  // The two peaks sit near opposite ends so that they land in different blocks. Magnitudes are
  // divided by 32768: 16384 gives 0.5 and -32768 gives 1.0, although +32768 does not fit in a
  // 16-bit sample.
  SampleArray samples(1000, 0);
  samples[10] = 16384;
  samples[990] = -32768;
  EXPECT_EQ(audio_waveform_envelope(samples), (std::vector<double>{0.5, 1.0}));
  // 1920 samples make exactly two blocks, and the 1000 above also make two, because a partly
  // filled last block still gets its value.
  EXPECT_EQ(audio_waveform_envelope(SampleArray(1920, 100)).size(), 2u);
  EXPECT_TRUE(audio_waveform_envelope(SampleArray{}).empty());
  // More points than samples per second still gives blocks of at least one sample.
  EXPECT_EQ(audio_waveform_envelope(SampleArray{1, -2, 3}, 100000).size(), 3u);
  try {
    // Zero points per second would leave no usable block length, so it is refused as a bad
    // argument.
    audio_waveform_envelope(samples, 0);
    FAIL();
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Waveform points per second must be positive");
  }
}

// The pieces are pasted in as raw text: video_members must begin with a comma because it follows
// the height, and extra_streams must end with one because the video stream comes after it.
std::string probe_output(const std::string& video_members, const std::string& extra_streams = "") {
  return R"({"streams": [)" + extra_streams + R"({"codec_type": "video", "width": 1920,
             "height": 1080)" +
         video_members + R"(}], "format": {"duration": "2.5"}})";
}

TEST(ProbeOutputTest, FrameRateFallsBackInOrder) {
  // An average rate that is present but zero leads straight to 30 and ignores r_frame_rate. The
  // second rate is consulted when the average is absent or empty, and 30 is used again when
  // neither is given.
  const std::pair<std::string, Rational> cases[] = {
      {R"(, "avg_frame_rate": "30000/1001", "r_frame_rate": "60/1")", q(30000, 1001)},
      {R"(, "avg_frame_rate": "0/0", "r_frame_rate": "25/1")", q(30)},
      {R"(, "r_frame_rate": "25/1")", q(25)},
      {R"(, "avg_frame_rate": "", "r_frame_rate": "25/1")", q(25)},
      {"", q(30)},
  };
  for (const auto& [members, expected] : cases) {
    EXPECT_EQ(video_metadata_from_probe("a.mp4", probe_output(members)).fps, expected) << members;
  }
}

TEST(ProbeOutputTest, StreamsAndMembersAreOptionalWhereTheyMayBe) {
  // The first audio stream supplies both sound values: its missing rate becomes 48000 instead of
  // the second stream's 44100, and its 2 channels are kept over 6. An empty colour member and an
  // absent one both read as an empty string.
  const VideoMetadata metadata = video_metadata_from_probe(
      "/videos/run.final.mov",
      probe_output(R"(, "color_space": "bt709", "color_primaries": "")",
                   R"({"codec_type": "audio", "channels": 2}, {"codec_type": "audio",
                      "sample_rate": "44100", "channels": 6}, )"));
  // The name loses just its last extension.
  EXPECT_EQ(metadata.name, "run.final");
  EXPECT_EQ(metadata.duration, q(5, 2));
  EXPECT_EQ(metadata.sample_rate, 48000);  // the first audio stream names no rate
  EXPECT_EQ(metadata.audio_channels, 2);
  EXPECT_EQ(metadata.color, (VideoColorMetadata{"", "", "bt709"}));

  try {
    video_metadata_from_probe("/v/a.mp4", R"({"format": {"duration": "1"}})");
    FAIL();
  } catch (const AnalysisError& error) {
    EXPECT_STREQ(error.what(), "/v/a.mp4 does not contain a video stream.");
  }
  try {
    // This stream also lacks a width and height, so the missing duration has to be reported ahead
    // of them.
    video_metadata_from_probe("a.mp4", R"({"streams": [{"codec_type": "video"}]})");
    FAIL();
  } catch (const AnalysisError& error) {
    EXPECT_STREQ(error.what(), "ffprobe did not return a clip duration.");
  }
  EXPECT_THROW(video_metadata_from_probe("a.mp4", "not json"), std::runtime_error);
  // With a duration present, the absent picture size is what makes this probe fail.
  EXPECT_THROW(
      video_metadata_from_probe(
          "a.mp4", R"({"streams": [{"codec_type": "video"}], "format": {"duration": "1"}})"),
      std::runtime_error);
}

TEST(MediaPathArgumentTest, PathsThatLookLikeOptionsOrUrlsAreMadeExplicit) {
  // A leading dash would be read as an option, and a prefix such as http: as a protocol. Putting
  // ./ in front rules out both, and paths without either problem come back unchanged.
  EXPECT_EQ(media_path_argument("clip.mp4"), "clip.mp4");
  EXPECT_EQ(media_path_argument("videos/clip.mp4"), "videos/clip.mp4");
  EXPECT_EQ(media_path_argument("/tmp/-clip.mp4"), "/tmp/-clip.mp4");
  EXPECT_EQ(media_path_argument("-clip.mp4"), "./-clip.mp4");
  EXPECT_EQ(media_path_argument("http:clip.mp4"), "./http:clip.mp4");
}

// Real files made by ffmpeg once for the suite.
class MediaFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    directory_ = std::make_unique<QTemporaryDir>();
    const std::filesystem::path dir = directory_->path().toStdString();
    std::mt19937 random(7);
    std::uniform_int_distribution<int> value(-32768, 32767);
    exact_samples_.resize(48000 + 123);
    for (auto& sample : exact_samples_) sample = static_cast<std::int16_t>(value(random));
    vz_test::write_video_with_samples(dir / "exact clip.mkv", exact_samples_);

    const auto make = [&](const char* name, const char* audio, std::vector<std::string> options) {
      std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25",
                                         "-f", "lavfi", "-i", audio, "-t", "2", "-c:v", "mpeg4"};
      arguments.insert(arguments.end(), options.begin(), options.end());
      arguments.push_back((dir / name).string());
      vz_test::run_ffmpeg(arguments);
    };
    // Channel layouts, rates and codecs the resampler and downmix meet: every one is decoded sample
    // for sample as the ffmpeg program decodes it.
    const char* noisy_tone = "sine=frequency=440:sample_rate=44100,volume=0.5";
    make("stereo.mp4", noisy_tone, {"-ac", "2", "-c:a", "aac"});
    make("surround.mp4", "anoisesrc=sample_rate=48000:amplitude=0.3", {"-ac", "6", "-c:a", "aac"});
    make("mono-22k.mkv", "anoisesrc=sample_rate=22050:amplitude=0.4", {"-c:a", "libmp3lame"});
    make("stereo-8bit.mkv", "sine=frequency=1000:sample_rate=8000", {"-ac", "2", "-c:a", "pcm_u8"});
    make("flac-96k.mkv", "anoisesrc=sample_rate=96000:amplitude=0.8",
         {"-ac", "2", "-c:a", "flac", "-sample_fmt", "s32"});
    // Four channels with no layout stated (the common one for four is assumed).
    make("four-unnamed.mkv", "anoisesrc=sample_rate=32000",
         {"-ac", "4", "-c:a", "pcm_s16le", "-channel_layout", "4.0"});
    make("opus.mkv", noisy_tone, {"-ac", "2", "-c:a", "libopus"});
    vz_test::run_ffmpeg({"-i", (dir / "stereo.mp4").string(), "-c", "copy", "-metadata:s:v:0",
                         "rotate=270", (dir / "rotated.mp4").string()});
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x36:rate=10", "-t", "1", "-c:v",
                         "mpeg4", (dir / "silent.mp4").string()});
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "anoisesrc=sample_rate=48000", "-t", "1",
                         (dir / "audio-only.wav").string()});
    std::ofstream(dir / "notes.mp4") << "not a video\n";
  }
  static void TearDownTestSuite() { directory_.reset(); }
  static std::filesystem::path file(const char* name) {
    return std::filesystem::path(directory_->path().toStdString()) / name;
  }

  static inline std::unique_ptr<QTemporaryDir> directory_;
  static inline SampleArray exact_samples_;
};

constexpr const char* kSoundVideos[] = {"exact clip.mkv", "stereo.mp4",      "surround.mp4",
                                        "mono-22k.mkv",   "stereo-8bit.mkv", "flac-96k.mkv",
                                        "four-unnamed.mkv", "opus.mkv",      "rotated.mp4"};

TEST_F(MediaFilesTest, DecodedSamplesAreTheFfmpegProgramsSampleForSample) {
  for (const char* name : kSoundVideos) {
    SCOPED_TRACE(name);
    const SampleArray expected = vz_test::ffmpeg_soundtrack(file(name));
    ASSERT_GT(expected.size(), 40000u);
    EXPECT_TRUE(decode_audio_samples(file(name)) == expected);
  }
  EXPECT_EQ(decode_audio_samples(file("exact clip.mkv")), exact_samples_);
}

TEST_F(MediaFilesTest, ProbeGivesWhatFfprobeReported) {
  for (const char* name : kSoundVideos) {
    SCOPED_TRACE(name);
    EXPECT_EQ(probe_video(file(name)), vz_test::ffprobe_metadata(file(name)));
  }
  EXPECT_EQ(probe_video(file("silent.mp4")), vz_test::ffprobe_metadata(file("silent.mp4")));

  const VideoMetadata exact = probe_video(file("exact clip.mkv"));
  EXPECT_EQ(exact.path, file("exact clip.mkv"));
  EXPECT_EQ(exact.name, "exact clip");
  EXPECT_EQ(exact.width, 64);
  EXPECT_EQ(exact.fps, q(5));
  EXPECT_EQ(exact.audio_channels, 1);
  EXPECT_EQ(probe_video(file("rotated.mp4")).rotation_degrees, 270);
  const VideoMetadata silent = probe_video(file("silent.mp4"));
  EXPECT_FALSE(silent.has_audio);
  EXPECT_EQ(silent.sample_rate, 48000);
  EXPECT_EQ(silent.audio_channels, 0);
}

TEST_F(MediaFilesTest, UnusableFilesFailWithASentenceNamingThem) {
  const auto message_of = [](const auto& action) {
    try {
      action();
    } catch (const MediaError& error) {
      return std::string(error.what());
    }
    ADD_FAILURE() << "no MediaError";
    return std::string();
  };
  const std::string audio_only = file("audio-only.wav").string();
  EXPECT_EQ(message_of([&] { probe_video(audio_only); }),
            audio_only + " does not contain a video stream.");
  const std::string notes = file("notes.mp4").string();
  EXPECT_TRUE(message_of([&] { probe_video(notes); })
                  .starts_with(notes + " could not be read as a video (Invalid data found when "
                                       "processing input): it is damaged or not a video file."));
  const std::string missing = file("missing.mp4").string();
  EXPECT_EQ(message_of([&] { decode_audio_samples(missing); }),
            missing + " could not be found. Check that the file is still there.");
  const std::string silent = file("silent.mp4").string();
  EXPECT_EQ(message_of([&] { decode_audio_samples(silent); }),
            silent + " has no sound. The start beep and the shots are found in the sound, so "
                     "record with sound on, or leave this video out.");
}

TEST_F(MediaFilesTest, ATruncatedFileIsAFailureOfThatFileNotAShorterSoundtrack) {
  // Index at the front, data cut off: the demuxer reaches the end without an error.
  const std::filesystem::path whole = file("whole.mp4");
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25", "-f", "lavfi", "-i",
                       "sine=frequency=440", "-t", "8", "-c:v", "mpeg4", "-c:a", "aac",
                       "-movflags", "+faststart", whole.string()});
  for (const double kept : {0.5, 0.97}) {
    SCOPED_TRACE(kept);
    const std::filesystem::path cut = file(kept < 0.9 ? "half.mp4" : "nearly-whole.mp4");
    std::filesystem::copy_file(whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(
        cut, static_cast<std::uintmax_t>(kept * static_cast<double>(std::filesystem::file_size(whole))));
    try {
      probe_and_decode(cut);
      FAIL() << "a cut file was analysed as if complete";
    } catch (const MediaError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(cut.string() + " is incomplete: its sound ends after 0:0"))
          << error.what();
      EXPECT_TRUE(std::string(error.what()).ends_with(
          "although the file says it lasts 0:08. It was probably cut short while it was copied or "
          "recorded; copy it from the camera again."))
          << error.what();
    }
  }
  EXPECT_EQ(decode_audio_samples(whole).size(), vz_test::ffmpeg_soundtrack(whole).size());
}

// Parts joined without re-encoding keep each part's priming and padding, so the decoder puts out
// more sound than the joined file states (here more than a second). The array is still sized
// once, from the packets, and never grows by half near its end.
TEST_F(MediaFilesTest, JoinedPartsAreDecodedIntoAnArraySizedOnce) {
  const std::filesystem::path part = file("part.mp4");
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "0.2",
                       "-c:a", "aac", part.string()});
  const std::filesystem::path list = file("parts.ffconcat");
  {
    std::ofstream out(list);
    out << "ffconcat version 1.0\n";
    for (int i = 0; i < 40; ++i) out << "file 'part.mp4'\n";
  }
  const std::filesystem::path joined = file("joined.mp4");
  vz_test::run_ffmpeg({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", joined.string()});
  const SampleArray samples = decode_audio_samples(joined);
  EXPECT_TRUE(samples == vz_test::ffmpeg_soundtrack(joined));
  ASSERT_GT(samples.size(), 40u * 9600u + 48000u) << "the joined parts hold more sound than they state";
  EXPECT_LE(samples.capacity(), samples.size() + 48000u);
}

TEST_F(MediaFilesTest, ProbeAndDecodeReportThroughOneOpen) {
  std::vector<std::string> probed;
  const ProbedVideo video =
      probe_and_decode(file("exact clip.mkv"),
                       [&](const VideoMetadata& metadata) { probed.push_back(metadata.name); });
  EXPECT_EQ(probed, std::vector<std::string>{"exact clip"});
  EXPECT_EQ(video.metadata, probe_video(file("exact clip.mkv")));
  EXPECT_EQ(video.samples, exact_samples_);

  // The probe's failure wins even though this soundtrack decodes fine.
  probed.clear();
  EXPECT_THROW(probe_and_decode(file("audio-only.wav"),
                                [&](const VideoMetadata& metadata) { probed.push_back(metadata.name); }),
               MediaError);
  EXPECT_TRUE(probed.empty());
  // A decode failure comes after a successful probe.
  EXPECT_THROW(probe_and_decode(file("silent.mp4"),
                                [&](const VideoMetadata& metadata) { probed.push_back(metadata.name); }),
               MediaError);
  EXPECT_EQ(probed, std::vector<std::string>{"silent"});
}

TEST_F(MediaFilesTest, CancelledMediaWorkStopsTheDecode) {
  cancel_active_subprocesses();
  EXPECT_THROW(decode_audio_samples(file("stereo.mp4")), SubprocessCancelled);
  reset_subprocess_cancellation();
  EXPECT_FALSE(decode_audio_samples(file("stereo.mp4")).empty());
}

TEST_F(MediaFilesTest, NamesThatLookLikeOptionsOrProtocolsAreFiles) {
  for (const char* name : {"-dash.mkv", "pipe:0.mkv", "http:clip.mkv"}) {
    std::filesystem::copy_file(file("exact clip.mkv"), file(name));
  }
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(directory_->path()));
  std::vector<SampleArray> decoded;
  try {
    for (const char* name : {"-dash.mkv", "pipe:0.mkv", "http:clip.mkv"}) {
      decoded.push_back(decode_audio_samples(name));
    }
    EXPECT_EQ(probe_video("-dash.mkv").name, "-dash");
  } catch (...) {
    QDir::setCurrent(previous);
    throw;
  }
  QDir::setCurrent(previous);
  for (const SampleArray& samples : decoded) EXPECT_EQ(samples, exact_samples_);
}

}  // namespace
}  // namespace vezureda_dederoza::detection
