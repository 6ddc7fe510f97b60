// From a synthetic run to a finished overlay video: the export command analyses it, its result
// becomes a render job (hits, mirror left/right, vertical crop), and the output is checked with
// ffprobe and against the plainly mirrored and cropped source, frame by frame, where one, three
// and four chips and a hit marker must show. Set VZ_RENDER_FRAMES_DIR to keep the compared frames
// for a look.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/video_overlay_images.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"
#include "support/frame_compare.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"

namespace reradade_rador_uva {
namespace {

using vz_test::mean_difference;

namespace fs = std::filesystem;
namespace json_text = foundation::json_text;

using vz_test::read_file;

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

class RenderEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef VZ_TEST_SYNTH_TOOL
    GTEST_SKIP() << "the synthesis tool is not built";
#endif
    ASSERT_TRUE(temp_.isValid());
    root_ = fs::path(temp_.path().toStdString());
    const QString kept = qEnvironmentVariable("VZ_RENDER_FRAMES_DIR");
    frames_ = kept.isEmpty() ? root_ / "frames" : fs::path(kept.toStdString());
    fs::create_directories(frames_);
  }

  // One frame at `seconds` (optionally through filters), kept as a PNG under the frames folder.
  QImage frame(const fs::path& video, double seconds, const QString& filters,
               const std::string& name) {
    return vz_test::video_frame(q(video), seconds, filters, q(frames_ / name));
  }

  QTemporaryDir temp_;
  fs::path root_;
  fs::path frames_;
};

TEST_F(RenderEndToEndTest, AnalysedRunBecomesAMirroredVerticalOverlayVideo) {
#ifdef VZ_TEST_SYNTH_TOOL
  // One string of five shots on a 1920x1080 target picture, idle after the run.
  const vz_test::ProcessResult synth = vz_test::run_program(
      VZ_TEST_SYNTH_TOOL,
      {"--seed", "7", "--output-dir", q(root_), "--name", "run", "--width", "1920", "--height",
       "1080", "--picture", "target", "--shots-per-string", "5", "--duration", "14"});
  ASSERT_EQ(synth.exit_code, 0) << synth.standard_error;
  const fs::path source = root_ / "run.mp4";

  // The classifier flags keep the run independent of which model files are installed.
  const vz_test::ProcessResult exported = vz_test::run_binary(
      {"--run-export", q(source), "--output-directory", q(root_), "--no-output-file",
       "--result-json", q(root_ / "result.json"), "--disable-shot-classifier",
       "--disable-timer-classifier", "--disable-timer-review-model"});
  ASSERT_EQ(exported.exit_code, 0) << exported.standard_error;
  const Json video = foundation::json_text::parse(read_file(root_ / "result.json"))["videos"][0];
  const std::string timer_data = video["timer_data"].get<std::string>();
  const std::vector<double> starts = video["string_starts"].get<std::vector<double>>();
  const HitEventList hits_found = hit_event_list(video["hits"]);
  const std::vector<ShotTime> shots = hit_times_from_timer_data(timer_data, starts);
  ASSERT_GE(shots.size(), 4u) << timer_data;
  ASSERT_EQ(hits_found.size(), shots.size());

  // The user placed every hit left of the middle; mirrored, they land right of it.
  HitEventList hits;
  for (Json hit : hits_found) {
    hit["x"] = 0.45;
    hit["y"] = 0.5;
    hit["reviewed"] = true;
    hits.push_back(hit);
  }
  const fs::path output = root_ / "out" / "run-splits-vertical-mirror-left-right.mp4";
  const Json job = {{"source", source.string()},
                    {"output", output.string()},
                    {"timer_data", timer_data},
                    {"string_starts", video["string_starts"]},
                    {"hits", hits},
                    {"flip", "horizontal"},
                    {"video_frame", "vertical"}};
  const fs::path manifest = root_ / "render.json";
  foundation::json_text::write_file(manifest, {{"jobs", {job}}});
  const vz_test::ProcessResult rendered = vz_test::run_binary({"--render-overlays", q(manifest)});
  ASSERT_EQ(rendered.exit_code, 0) << rendered.standard_error;
  EXPECT_EQ(foundation::json_text::parse(read_file(manifest))["generated"], Json::array({output.string()}));

  // The excerpt: 3 s around the run, in a 608x1080 picture, with the soundtrack.
  const TrimRange trim = calculate_trim_range(timer_data, starts, 14.0);
  const vz_test::ProcessResult probe = vz_test::run_program(
      "ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,width,height:format=duration",
                  "-of", "json", q(output)});
  const Json info = foundation::json_text::parse(probe.standard_output);
  EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), trim.duration(), 1.0 / 30);
  bool has_audio = false;
  for (const Json& stream : info["streams"]) {
    if (stream["codec_type"] == "video") {
      EXPECT_EQ(stream["width"], 608);
      EXPECT_EQ(stream["height"], 1080);
    }
    has_audio = has_audio || stream["codec_type"] == "audio";
  }
  EXPECT_TRUE(has_audio);

  // Compare with the source mirrored and cropped alike: the overlays are where the output
  // differs. Panel at x = (608 - 230) / 2, y = 1080 * 0.12 - 25, chips 44 high every 51 pixels.
  const QString plain = "hflip,crop=608:1080:(iw-608)/2:(ih-1080)/2";
  const SplitPanelGeometry panel = split_panel_geometry(608, 1080);
  const auto chip_area = [&](int index) {
    const int top = 104 + panel.watermark_offset + index * (panel.chip_height + panel.chip_gap);
    return QRect(240, top + 6, 120, panel.chip_height - 12);
  };
  const struct {
    std::size_t shot;  // the frame 0.1 s after this shot
    int chips;
  } moments[] = {{0, 1}, {2, 3}, {3, 4}};
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.chips);
    const double at = shots[moment.shot].time + 0.1 - trim.start;
    const std::string name = std::to_string(moment.chips) + "-chips";
    const QImage out = frame(output, at, "", name + "-output.png");
    const QImage ref = frame(source, at + trim.start, plain, name + "-plain.png");
    ASSERT_EQ(out.size(), QSize(608, 1080));
    ASSERT_EQ(ref.size(), out.size());
    for (int i = 0; i < 4; ++i) {
      const double difference = mean_difference(out, ref, chip_area(i));
      if (i < moment.chips) {
        EXPECT_GT(difference, 20.0) << "chip " << i << " missing";
      } else {
        EXPECT_LT(difference, 8.0) << "unexpected chip " << i;
      }
    }
    // The marker of the shot just fired: 0.55 of 1920 is 1056, minus the crop's left 656.
    EXPECT_GT(mean_difference(out, ref, QRect(392, 532, 17, 17)), 20.0) << "no marker";
    EXPECT_LT(mean_difference(out, ref, QRect(200, 532, 17, 17)), 8.0) << "marker misplaced";
    EXPECT_LT(mean_difference(out, ref, QRect(100, 800, 400, 200)), 8.0);
  }
#endif
}

}  // namespace
}  // namespace reradade_rador_uva
