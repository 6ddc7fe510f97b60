// Cancelling the render command the way the desktop application does (the runner's termination
// request to the child's process group): no cut-off video under the output name, no ffmpeg left
// running, no overlay images left in the temporary folder, and a clean end that counts as
// "Cancelled". Killing it hard: the encoder ends with it, and the next render removes what was
// left.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/hit_events.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "support/processes.hpp"
#include "video_tools_app/runner.hpp"

namespace reradade_rador_uva {
namespace {

namespace fs = std::filesystem;

// A field of /proc/{pid}/status ("SigBlk", "SigIgn"), empty when the process is gone.
std::string status_field(long long pid, const std::string& name) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(QByteArray::fromStdString(name + ":"))) {
      return line.mid(static_cast<qsizetype>(name.size()) + 1).trimmed().toStdString();
    }
  }
  return {};
}

// Entries of a folder whose names start with `prefix`.
std::vector<fs::path> entries_starting(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
  }
  return found;
}

class RenderCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef __linux__
    GTEST_SKIP() << "reads /proc";
#endif
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    fs::create_directories(root_ / "tmp");
    // Long and large enough that the encoder is still busy when the test stops it.
    source_ = root_ / "long.mp4";
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=30", "-f",
                         "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v", "libx264",
                         "-preset", "ultrafast", "-c:a", "aac", "-shortest", source_.string()});
    output_ = root_ / "out" / "long-splits.mp4";
    manifest_ = root_ / "render.json";
    foundation::json_text::write_file(manifest_, {{"jobs", {job(source_, output_)}}});
  }

  static Json job(const fs::path& source, const fs::path& output) {
    return {{"source", source.string()},
            {"output", output.string()},
            {"timer_data", "S1: 1.00 10.00 10.00 (3) long.mp4"},
            {"string_starts", {1.0}},
            {"video_size", "high"}};
  }

  // The child takes its temporary folder from TMPDIR: the test's own, to see what is left.
  QProcessEnvironment environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", QString::fromStdString((root_ / "tmp").string()));
    return environment;
  }

  // Waits until ffmpeg encodes into the hidden file beside the output; returns its process.
  long long encoder_at_work(const QString& log) {
    std::vector<fs::path> partial;
    const bool busy = QTest::qWaitFor(
        [&] {
          partial = entries_starting(root_ / "out", ".vuzudera-");
          return partial.size() == 1 && fs::file_size(partial[0]) > 0;
        },
        60000);
    EXPECT_TRUE(busy) << log.toStdString();
    if (!busy) return -1;
    EXPECT_FALSE(fs::exists(output_)) << "the output name is taken before the video is complete";
    const std::vector<long long> pids = vz_test::processes_naming(partial[0].filename().string());
    EXPECT_EQ(pids.size(), 1u);
    return pids.empty() ? -1 : pids.front();
  }

  QTemporaryDir dir_;
  fs::path root_, source_, output_, manifest_;
};

TEST_F(RenderCancelTest, TerminationLeavesNoPartialVideoNoFfmpegAndNoImages) {
  const QByteArray saved_tmpdir = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString((root_ / "tmp").string()));
  video_tools_app::WorkflowRunner runner;
  QSignalSpy finished(&runner, &video_tools_app::WorkflowRunner::finished);
  QString output_text;
  QObject::connect(&runner, &video_tools_app::WorkflowRunner::output_received,
                   [&](const QString& text) { output_text += text; });
  video_tools_app::CommandSpec command;
  command.program = vz_test::binary_path();
  command.arguments = {QStringLiteral("--render-overlays"),
                       QString::fromStdString(manifest_.string())};
  runner.start(command);
  qputenv("TMPDIR", saved_tmpdir);

  const long long encoder = encoder_at_work(output_text);
  ASSERT_GT(encoder, 0);
  // The encoder can be asked to stop: it does not inherit a mask that blocks the request.
  EXPECT_EQ(status_field(encoder, "SigBlk"), "0000000000000000");
  EXPECT_EQ(std::stoull(status_field(encoder, "SigIgn"), nullptr, 16) & (1u << (SIGTERM - 1)), 0u);
  runner.cancel();
  ASSERT_TRUE(finished.wait(10000));
  const QList<QVariant> end = finished.takeFirst();
  EXPECT_FALSE(end.at(0).toBool());
  EXPECT_EQ(end.at(1).toInt(), 0) << output_text.toStdString();  // a clean end: "Cancelled"
  EXPECT_TRUE(output_text.contains(QStringLiteral("Video generation was cancelled.")));

  EXPECT_TRUE(vz_test::processes_naming((root_ / "out" / ".vuzudera-").string()).empty())
      << "ffmpeg still runs";
  EXPECT_FALSE(fs::exists(output_)) << "a cut-off video stayed under the output name";
  EXPECT_TRUE(entries_starting(root_ / "out", ".vuzudera-").empty()) << "the partial file stayed";
  EXPECT_TRUE(entries_starting(root_ / "tmp", "vuzudera-overlay-").empty())
      << "overlay images stayed behind";
  EXPECT_FALSE(foundation::json_text::parse(vz_test::read_file(manifest_)).contains("generated"));
}

TEST_F(RenderCancelTest, AHardKillTakesTheEncoderAlongAndTheNextRenderCleansUp) {
  QProcess render;
  render.setProcessEnvironment(environment());
  render.setProcessChannelMode(QProcess::MergedChannels);
  render.start(vz_test::binary_path(),
               {QStringLiteral("--render-overlays"), QString::fromStdString(manifest_.string())});
  ASSERT_TRUE(render.waitForStarted());
  const long long encoder = encoder_at_work(QString());
  ASSERT_GT(encoder, 0);
  ::kill(static_cast<pid_t>(render.processId()), SIGKILL);
  ASSERT_TRUE(render.waitForFinished(10000));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return vz_test::processes_naming((root_ / "out" / ".vuzudera-").string()).empty(); },
      5000))
      << "the encoder keeps running as an orphan";
  EXPECT_FALSE(fs::exists(output_));

  // What the killed command could not remove goes with the next render, once it is old enough
  // to be surely abandoned.
  const std::vector<fs::path> left = entries_starting(root_ / "tmp", "vuzudera-overlay-");
  ASSERT_EQ(left.size(), 1u);
  fs::last_write_time(left[0] / "render.lock",
                      fs::file_time_type::clock::now() - std::chrono::minutes(1));
  const fs::path other = root_ / "other.json";
  foundation::json_text::write_file(other,
                                    {{"jobs", {job(root_ / "missing.mp4", root_ / "x.mp4")}}});
  vz_test::RunOptions options;
  options.environment = environment();
  const vz_test::ProcessResult next =
      vz_test::run_binary({"--render-overlays", QString::fromStdString(other.string())}, options);
  EXPECT_EQ(next.exit_code, 1);
  EXPECT_TRUE(entries_starting(root_ / "tmp", "vuzudera-overlay-").empty());
  EXPECT_TRUE(entries_starting(root_ / "out", ".vuzudera-").empty());
}

}  // namespace
}  // namespace reradade_rador_uva
