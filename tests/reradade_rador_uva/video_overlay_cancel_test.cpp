// Cancelling the render command the way the desktop application does (the runner's termination
// request to the child's process group): no cut-off video under the output name, no ffmpeg left
// running, no overlay images left in the temporary folder, and a clean end that counts as
// "Cancelled".

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>

#include "reradade_rador_uva/hit_events.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/files.hpp"
#include "support/process_runner.hpp"
#include "foundation/json_text.hpp"
#include "video_tools_app/runner.hpp"

namespace reradade_rador_uva {
namespace {

namespace fs = std::filesystem;

// Live processes whose command line names `path` (the ffmpeg that writes it), from /proc.
int processes_naming(const fs::path& path) {
  const QByteArray needle = QByteArray::fromStdString(path.string());
  int count = 0;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    // A zombie has an empty command line: it is gone, only not yet reaped.
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle)) ++count;
  }
  return count;
}

TEST(RenderCancelTest, TerminationLeavesNoPartialVideoNoFfmpegAndNoImages) {
#ifndef __linux__
  GTEST_SKIP() << "reads /proc";
#endif
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path root(dir.path().toStdString());
  fs::create_directories(root / "tmp");
  // Long and large enough that the encoder is still busy when the test cancels it.
  const fs::path source = root / "long.mp4";
  vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=30", "-f",
                       "lavfi", "-i", "sine=frequency=440:duration=30", "-c:v", "libx264",
                       "-preset", "ultrafast", "-c:a", "aac", "-shortest", source.string()});
  const fs::path output = root / "out" / "long-splits.mp4";
  const Json job = {{"source", source.string()},
                    {"output", output.string()},
                    {"timer_data", "S1: 1.00 10.00 10.00 (3) long.mp4"},
                    {"string_starts", {1.0}},
                    {"video_size", "high"}};
  const fs::path manifest = root / "render.json";
  foundation::json_text::write_file(manifest, {{"jobs", {job}}});

  // The child takes its temporary folder from TMPDIR: the test's own, to see what is left.
  const QByteArray saved_tmpdir = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));
  video_tools_app::WorkflowRunner runner;
  QSignalSpy finished(&runner, &video_tools_app::WorkflowRunner::finished);
  QString output_text;
  QObject::connect(&runner, &video_tools_app::WorkflowRunner::output_received,
                   [&](const QString& text) { output_text += text; });
  video_tools_app::CommandSpec command;
  command.program = vz_test::binary_path();
  command.arguments = {QStringLiteral("--render-overlays"),
                       QString::fromStdString(manifest.string())};
  runner.start(command);
  qputenv("TMPDIR", saved_tmpdir);

  // ffmpeg has created the output and is encoding into it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(output) && fs::file_size(output) > 0; },
                              60000))
      << output_text.toStdString();
  ASSERT_EQ(processes_naming(output), 1);
  runner.cancel();
  ASSERT_TRUE(finished.wait(10000));
  const QList<QVariant> end = finished.takeFirst();
  EXPECT_FALSE(end.at(0).toBool());
  EXPECT_EQ(end.at(1).toInt(), 0) << output_text.toStdString();  // a clean end: "Cancelled"
  EXPECT_TRUE(output_text.contains(QStringLiteral("Video generation was cancelled.")));

  EXPECT_EQ(processes_naming(output), 0) << "ffmpeg still runs";
  EXPECT_FALSE(fs::exists(output)) << "a cut-off video stayed under the output name";
  for (const auto& entry : fs::directory_iterator(root / "tmp")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("vuzudera-overlay-"))
        << "overlay images stayed behind: " << entry.path();
  }
  EXPECT_FALSE(foundation::json_text::parse(vz_test::read_file(manifest)).contains("generated"));
}

}  // namespace
}  // namespace reradade_rador_uva
