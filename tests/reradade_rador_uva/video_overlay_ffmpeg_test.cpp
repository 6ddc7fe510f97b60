// The ffmpeg side of rendering: probing, playlists, the filter graph and the exact command line,
// plus the modes, encoder arguments and output names that the desktop application shares.

#include "reradade_rador_uva/video_overlay_ffmpeg.hpp"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <functional>

#include "reradade_rador_uva/video_overlay_modes.hpp"
#include "support/files.hpp"

namespace reradade_rador_uva {
namespace {

namespace fs = std::filesystem;

// Checks the text and values that prepare an ffmpeg render: command line, filter graph, playlist,
// probe parsing, encoder settings and output names. Both command-line tests start from the job
// built by example_job and compare against literal strings, so a changed order of arguments fails
// them as surely as a changed value. The other tests call one function at a time, mostly with
// tables of cases, and write only into temporary folders. Failures are compared by message:
// error_of runs a call and turns a thrown std::exception into its text.
std::string error_of(const std::function<void()>& function) {
  try {
    function();
  } catch (const std::exception& error) {
    return error.what();
  }
  // Returned when nothing was thrown, so a call that wrongly succeeds shows up as a readable
  // mismatch with the expected message.
  return "(no error)";
}

using vz_test::read_file;

// A job whose parts agree with each other: the 1920x1080 source is cropped to 608x1080, and the
// encoder gets that cropped size. The hit playlist is left unset, which is what makes the first
// test expect only two inputs.
OverlayEncodeJob example_job() {
  OverlayEncodeJob job;
  job.ffmpeg = "/usr/bin/ffmpeg";
  job.source = "/videos/clip.mp4";
  job.output = "/out/clip-splits-vertical-mirror-left-right.mp4";
  job.split_playlist = "/tmp/vuzudera-overlay-x/overlay.ffconcat";
  // The two times show the number format: 1.2 becomes "1.200000" and 17.5 / 3.0 becomes "5.833333"
  // in the command.
  job.trim_start = 1.2;
  job.trim_duration = 17.5 / 3.0;
  job.source_filters = source_filters(1920, 1080, "horizontal", "vertical");
  // The position is a pair of ffmpeg expressions, not pixels; with an offset of 25 the y part is
  // "H*0.12-25".
  std::tie(job.overlay_x, job.overlay_y) = overlay_position("upper-center", 25);
  // Must be the size after the crop, because the bitrate follows the pixels: 7000k at 1920x1080
  // times 608/1920 is 2216.7, hence the 2217k expected below.
  job.encoder_arguments =
      video_encoder_arguments(encoding_profile("compact"), 608, 1080, RenderPlatform::other);
  job.audio_bitrate = "128k";
  return job;
}

TEST(OverlayCommandLineTest, WithoutHitsTheSplitOverlayIsTheVideo) {
  const OverlayEncodeJob job = example_job();
  // Flip comes before crop, and setpts restarts the picture at zero so that it lines up with the
  // playlist, whose own times start at zero. The last link has to be called [video], the label
  // that -map asks for.
  const std::string graph =
      "[0:v]setpts=PTS-STARTPTS,hflip,crop=608:1080:(iw-608)/2:(ih-1080)/2[base];"
      "[1:v]format=rgba[split_overlay];"
      "[base][split_overlay]overlay=x=(W-w)/2:y=H*0.12-25:eof_action=pass:shortest=1[video]";
  EXPECT_EQ(overlay_filter_graph(job), graph);
  // Order carries meaning here. "-ss" stands before the first "-i" and so seeks in the source
  // alone, while "-t" stands after all inputs and limits the output. The question mark in "0:a?"
  // makes the audio optional, so a silent source still renders.
  EXPECT_EQ(overlay_ffmpeg_command(job),
            (std::vector<std::string>{"/usr/bin/ffmpeg",
                                      "-hide_banner",
                                      "-loglevel",
                                      "error",
                                      "-nostdin",
                                      "-ss",
                                      "1.200000",
                                      "-i",
                                      "/videos/clip.mp4",
                                      "-f",
                                      "concat",
                                      "-safe",
                                      "0",
                                      "-i",
                                      "/tmp/vuzudera-overlay-x/overlay.ffconcat",
                                      "-filter_complex",
                                      graph,
                                      "-map",
                                      "[video]",
                                      "-map",
                                      "0:a?",
                                      "-map_metadata",
                                      "0",
                                      "-c:v",
                                      "libx264",
                                      "-profile:v",
                                      "high",
                                      "-preset",
                                      "medium",
                                      "-b:v",
                                      "2217k",
                                      "-pix_fmt",
                                      "yuv420p",
                                      "-c:a",
                                      "aac",
                                      "-b:a",
                                      "128k",
                                      "-movflags",
                                      "+faststart",
                                      "-t",
                                      "5.833333",
                                      "/out/clip-splits-vertical-mirror-left-right.mp4"}));
}

TEST(OverlayCommandLineTest, HitsAddAThirdInputAndASecondOverlay) {
  OverlayEncodeJob job = example_job();
  // Setting this path is the only switch for the second overlay; it adds the input [2:v] and one
  // more link to the graph.
  job.hit_playlist = "/tmp/vuzudera-overlay-x/hit-overlay.ffconcat";
  job.source = "-clip.mp4";  // relative names that look like options are made safe
  // The split overlay now ends in [with_splits] and feeds the hit overlay, which takes over the
  // [video] label, so the mapping can stay the same. Hit images lie at 0:0 because they cover the
  // full frame.
  const std::string graph =
      "[0:v]setpts=PTS-STARTPTS,hflip,crop=608:1080:(iw-608)/2:(ih-1080)/2[base];"
      "[1:v]format=rgba[split_overlay];"
      "[base][split_overlay]overlay=x=(W-w)/2:y=H*0.12-25:eof_action=pass:shortest=1"
      "[with_splits];[2:v]format=rgba[hit_overlay];"
      "[with_splits][hit_overlay]overlay=x=0:y=0:eof_action=pass:shortest=1[video]";
  EXPECT_EQ(overlay_filter_graph(job), graph);
  const std::vector<std::string> command = overlay_ffmpeg_command(job);
  // Skips the seven elements up to "1.200000" and takes the next sixteen, from the first "-i"
  // through the graph. An option added before the inputs shifts both bounds.
  const std::vector<std::string> inputs(command.begin() + 7, command.begin() + 23);
  EXPECT_EQ(inputs,
            (std::vector<std::string>{
                "-i", "./-clip.mp4", "-f", "concat", "-safe", "0", "-i",
                "/tmp/vuzudera-overlay-x/overlay.ffconcat", "-f", "concat", "-safe", "0", "-i",
                "/tmp/vuzudera-overlay-x/hit-overlay.ffconcat", "-filter_complex", graph}));
}

TEST(OverlayPlaylistTest, ShowsEachImageForItsDurationAndQuotesPaths) {
  // Inside single quotes a quote cannot be escaped, so the path closes the quotes, adds an escaped
  // quote and opens them again. The C++ literal doubles the backslash.
  EXPECT_EQ(concat_path("/tmp/it's/state-0000.png"), "/tmp/it'\\''s/state-0000.png");
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const fs::path playlist = fs::path(temp.path().toStdString()) / "overlay.ffconcat";
  // The last image is expected twice, the second time without a duration, because ffmpeg's concat
  // demuxer may otherwise not hold the final image for its stated time.
  write_concat_playlist(
      playlist, {{"/tmp/it's/state-0000.png", 3.5}, {"/tmp/it's/state-0001.png", 1.0 / 3.0}});
  EXPECT_EQ(read_file(playlist),
            "ffconcat version 1.0\n"
            "file '/tmp/it'\\''s/state-0000.png'\n"
            "duration 3.500000\n"
            "file '/tmp/it'\\''s/state-0001.png'\n"
            "duration 0.333333\n"
            "file '/tmp/it'\\''s/state-0001.png'\n");
}

TEST(OverlayProbeTest, ReadsTheDisplayedSizeAndDuration) {
  // Puts an audio stream in front of the given stream, so each call also proves that the video
  // stream is found by its type and not by its place in the list.
  const auto probe = [](const std::string& stream, const std::string& format) {
    return video_info_from_probe(
        R"({"streams": [{"codec_type": "audio"}, )" + stream + R"(], "format": )" + format + "}",
        "clip.mp4");
  };
  // The duration is a JSON string, as ffprobe prints it, while width and height are numbers.
  const std::string duration = R"({"duration": "12.5"})";
  EXPECT_EQ(probe(R"({"codec_type": "video", "width": 1920, "height": 1080})", duration),
            (VideoInfo{12.5, 1920, 1080}));
  // A phone video with -90 in its side data shows upright: 1080 x 1920.
  EXPECT_EQ(probe(R"({"codec_type": "video", "width": 1920, "height": 1080,
                     "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}]})",
                  duration),
            (VideoInfo{12.5, 1080, 1920}));

  // Odd values on purpose: "-450.7" loses its fraction and -450 plus two full turns is 270. An
  // unreadable tag gives way to the side data, and there entries without a usable number are
  // passed over until one has it.
  const struct {
    std::string stream;
    int rotation;
  } rotations[] = {
      {R"({"tags": {"rotate": "90"}})", 90},
      {R"({"tags": {"rotate": "-450.7"}})", 270},
      {R"({"tags": {"rotate": "sideways"}, "side_data_list": [{}, {"rotation": 180}]})", 180},
      {R"({"side_data_list": [{"rotation": "nan"}, {"rotation": 90}]})", 90},
      {R"({"tags": {}})", 0},
  };
  for (const auto& r : rotations) {
    EXPECT_EQ(video_rotation(Json::parse(r.stream)), r.rotation) << r.stream;
  }

  EXPECT_EQ(error_of([&] {
              video_info_from_probe(R"({"streams": [{"codec_type": "audio"}]})", "a.m4a");
            }),
            "a.m4a does not contain a video stream.");
  // A missing, an empty and a zero duration are all refused with one message, though the
  // dimensions are fine.
  for (const std::string& format : {std::string(R"({})"), std::string(R"({"duration": ""})"),
                                    std::string(R"({"duration": "0"})")}) {
    EXPECT_EQ(
        error_of([&] { probe(R"({"codec_type": "video", "width": 64, "height": 36})", format); }),
        "Could not read the video dimensions or duration for clip.mp4.");
  }
  EXPECT_EQ(error_of([&] { probe(R"({"codec_type": "video", "width": 64})", duration); }),
            "Could not read the video dimensions or duration for clip.mp4.");
}

TEST(OverlayModesTest, EncoderBitrateScalesWithTheOutputFrame) {
  // The two compact rows differ only in width and scale with it. The last row has four times the
  // pixels of the one before, yet gets 50000k instead of 192000k: the bitrate is capped.
  const struct {
    std::string size;
    int width, height;
    std::string bitrate;
  } cases[] = {{"compact", 1920, 1080, "7000k"},
               {"compact", 608, 1080, "2217k"},
               {"extra-small", 640, 360, "1000k"},
               {"high", 3840, 2160, "48000k"},
               {"high", 7680, 4320, "50000k"}};
  for (const auto& c : cases) {
    const std::vector<std::string> args =
        video_encoder_arguments(encoding_profile(c.size), c.width, c.height, RenderPlatform::other);
    // Relies on the bitrate being the final argument, so anything appended after "-b:v" breaks
    // this check.
    EXPECT_EQ(args.back(), c.bitrate) << c.size << " " << c.width;
  }
  const EncodingProfile compact = encoding_profile("compact");
  EXPECT_EQ(compact.audio_bitrate, "128k");
  EXPECT_EQ(encoding_profile("high").audio_bitrate, "192k");
  EXPECT_EQ(encoding_profile("extra-small").audio_bitrate, "96k");
  // The platform changes the encoder and its options but not the bitrate: 7000k here, for Windows
  // and in the table above.
  EXPECT_EQ(video_encoder_arguments(compact, 1920, 1080, RenderPlatform::macos),
            (std::vector<std::string>{"-c:v", "h264_videotoolbox", "-profile:v", "high",
                                      "-allow_sw", "1", "-b:v", "7000k"}));
  EXPECT_EQ(video_encoder_arguments(compact, 1920, 1080, RenderPlatform::windows),
            (std::vector<std::string>{"-c:v", "h264_mf", "-b:v", "7000k"}));
  EXPECT_EQ(error_of([] { encoding_profile("huge"); }), "Unsupported video size mode: huge.");
}

TEST(OverlayModesTest, FlipFramePositionTables) {
  EXPECT_EQ(video_filter_chain("both"), (std::vector<std::string>{"hflip", "vflip"}));
  // "auto" is a valid mode that adds no filter, unlike an unknown name, which throws.
  EXPECT_TRUE(video_filter_chain("auto").empty());
  EXPECT_EQ(flip_description("vertical"), "flip top/bottom");
  EXPECT_EQ(flip_output_suffix("both"), "-flip-horizontal-vertical");
  EXPECT_EQ(frame_description("horizontal"), "horizontal 16:9 center crop");
  EXPECT_EQ(frame_output_suffix("original"), "");
  EXPECT_TRUE(video_frame_filter(1920, 1080, "original").empty());
  // An odd size loses one pixel each way even without a chosen crop, since yuv420p stores colour
  // for blocks of 2x2 pixels. An even size needs no filter at all, as the line above shows.
  EXPECT_EQ(video_frame_filter(641, 361, "original"),
            (std::vector<std::string>{"crop=640:360:(iw-640)/2:(ih-360)/2"}));
  // The full width stays and the height follows from it: 1080 * 9 / 16 is 607.5, made the even
  // 608.
  EXPECT_EQ(video_frame_filter(1080, 1920, "horizontal"),
            (std::vector<std::string>{"crop=1080:608:(iw-1080)/2:(ih-608)/2"}));
  // The timestamp reset remains when neither a flip nor a crop is wanted.
  EXPECT_EQ(source_filters(640, 360, "auto", "original"),
            (std::vector<std::string>{"setpts=PTS-STARTPTS"}));

  EXPECT_EQ(overlay_position("upper-left"),
            (std::pair<std::string, std::string>{"W*0.035", "H*0.12"}));
  EXPECT_EQ(overlay_position("upper-right", 45),
            (std::pair<std::string, std::string>{"W-w-W*0.035", "H*0.12-45"}));
  EXPECT_EQ(overlay_position("middle-right"),
            (std::pair<std::string, std::string>{"W-w-W*0.035", "(H-h)/2"}));
  // The offset moves only the upper positions; here 25 is passed and does not appear in the
  // result.
  EXPECT_EQ(overlay_position("lower-center", 25),
            (std::pair<std::string, std::string>{"(W-w)/2", "H-h-H*0.16"}));

  EXPECT_EQ(error_of([] { flip_description("sideways"); }),
            "Unsupported video flip mode: sideways.");
  EXPECT_EQ(error_of([] { source_filters(64, 36, "sideways", "original"); }),
            "Unsupported video flip mode: sideways.");
  EXPECT_EQ(error_of([] { frame_description("square"); }), "Unsupported video frame mode: square.");
  // The centre of the picture is not an offered position, although "middle" and "center" each
  // occur in valid names.
  EXPECT_EQ(error_of([] { overlay_position("middle-center"); }),
            "Unsupported split position: middle-center.");
}

TEST(OverlayModesTest, OutputNamesNeverReuseAnExistingOrReservedPath) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const fs::path folder = fs::path(temp.path().toStdString());
  // The source's folder and its .MOV ending are dropped; the frame suffix comes before the flip
  // suffix.
  EXPECT_EQ(next_available_output_path("/videos/clip.MOV", folder, "horizontal", "vertical"),
            folder / "clip-splits-vertical-mirror-left-right.mp4");

  // Without further arguments the modes add no suffix, leaving the plain "-splits" name that the
  // following cases compete for.
  const fs::path first = next_available_output_path("/a/clip.mp4", folder);
  EXPECT_EQ(first, folder / "clip-splits.mp4");
  // The desktop application reserves the first job's output for the second one of the batch.
  EXPECT_EQ(next_available_output_path("/b/clip.mp4", folder, "auto", "original", {first}),
            folder / "clip-splits-2.mp4");
  // The temporary stream closes at the end of the statement, so the file exists before the next
  // name is chosen. With 1 and 2 on disk and 3 reserved, the first free number is 4.
  std::ofstream(folder / "clip-splits.mp4") << "x";
  std::ofstream(folder / "clip-splits-2.mp4") << "x";
  // Reserved paths compare resolved: "sub/../clip-splits-3.mp4" is the same file.
  EXPECT_EQ(next_available_output_path("/a/clip.mp4", folder, "auto", "original",
                                       {folder / "sub" / ".." / "clip-splits-3.mp4"}),
            folder / "clip-splits-4.mp4");
}

}  // namespace
}  // namespace reradade_rador_uva
