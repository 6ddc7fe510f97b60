/*
 * Builds an ffmpeg command from a scene's video plan, runs it and puts the resulting MP4 in place.
 * The picture comes from a generated source or from a timed list of still images, and the sound
 * from a WAV file given by the caller. Intermediate files live in a temporary folder that is
 * deleted when encoding returns or throws, so the result has to be copied out before then.
 * Rotation, when asked for, is a second ffmpeg pass over the encoded file.
 */
#include "video.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace vz_synth {

namespace {
std::string seconds_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}
}  // namespace

void run_ffmpeg(const std::vector<std::string>& arguments) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (program.isEmpty()) throw std::runtime_error("ffmpeg was not found on the PATH.");
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  QProcess process;
  // Standard error stays separate because the failure message is taken from it; standard output is
  // discarded.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // An empty input means the child can't sit waiting for a key press.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.start(program, args);
  if (!process.waitForStarted(30000)) {
    throw std::runtime_error("ffmpeg could not be started: " + process.errorString().toStdString());
  }
  // No time limit, since encoding time grows with the length of the recording.
  process.waitForFinished(-1);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    QString error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    const auto lines = error.split('\n', Qt::SkipEmptyParts);
    // The last non-empty line is reported, with a fixed text if ffmpeg printed nothing.
    const QString last = lines.isEmpty() ? QStringLiteral("no message") : lines.last().trimmed();
    throw std::runtime_error("ffmpeg failed: " + last.toStdString());
  }
}

void encode_video(const Scene& scene, const std::filesystem::path& wav_path,
                  const std::filesystem::path& mp4_path) {
  const auto& v = scene.video;
  QTemporaryDir work;
  if (!work.isValid()) throw std::runtime_error("Could not create a temporary folder.");
  const std::filesystem::path folder = work.path().toStdString();
  const std::string size = std::to_string(v.width) + "x" + std::to_string(v.height);
  const std::string rate = std::to_string(v.fps);

  std::vector<std::string> args{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  switch (v.picture) {
    case PictureKind::test_pattern:
      args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate});
      break;
    case PictureKind::plain:
      args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=0x556b2f:size=" + size + ":rate=" + rate});
      break;
    case PictureKind::target: {
      // The list must hold at least one picture, because its last entry is used again below.
      const auto states = render_target_pictures(scene, folder);
      const auto list_path = folder / "pictures.ffconcat";
      std::ofstream list(list_path);
      list << "ffconcat version 1.0\n";
      for (std::size_t i = 0; i < states.size(); ++i) {
        // Each picture lasts until the next one starts, and the last runs one second past the
        // scene. States at 0, 3.2 and 4 s in a 10 s scene get 3.2, 0.8 and 7 s.
        const double end = i + 1 < states.size() ? states[i + 1].second : scene.duration + 1.0;
        list << "file '" << states[i].first.filename().string() << "'\n";
        list << "duration " << seconds_text(end - states[i].second) << "\n";
      }
      // The concat demuxer needs the last still named twice for its duration to count.
      list << "file '" << states.back().first.filename().string() << "'\n";
      // Closing first flushes the stream, so the check below also catches a late write error.
      list.close();
      if (!list) throw std::runtime_error("Could not write the picture list.");
      args.insert(args.end(), {"-f", "concat", "-safe", "0", "-i", list_path.string()});
      break;
    }
  }
  // Input 0 is the picture and input 1 the sound. The generated sources have no end of their own,
  // so "-t" sets the length.
  args.insert(args.end(), {"-i", wav_path.string(), "-map", "0:v:0", "-map", "1:a:0",
                           "-t", seconds_text(scene.duration)});
  // The stills arrive at irregular times; this filter repeats frames to reach a constant rate.
  if (v.picture == PictureKind::target) args.insert(args.end(), {"-vf", "fps=" + rate});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "28", "-pix_fmt", "yuv420p",
                           "-c:a", "aac", "-b:a", std::to_string(v.audio_bitrate_kbps) + "k",
                           "-ac", std::to_string(v.audio_channels),
                           "-ar", std::to_string(v.audio_sample_rate)});
  const auto encoded = folder / "encoded.mp4";
  args.push_back(encoded.string());
  run_ffmpeg(args);

  // Encoding drops a rotate tag in this ffmpeg generation; a stream copy keeps it.
  std::filesystem::path finished = encoded;
  if (v.rotation_degrees != 0) {
    finished = folder / "rotated.mp4";
    run_ffmpeg({"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", encoded.string(),
                "-map", "0", "-c", "copy", "-metadata:s:v:0",
                "rotate=" + std::to_string(v.rotation_degrees), finished.string()});
  }
  // Rename into place from a temporary name in the target folder, so a reader never sees half a
  // file and a failed encode leaves an earlier file alone.
  const auto staged = mp4_path.parent_path() / ("." + mp4_path.filename().string() + ".part");
  std::error_code error;
  // A copy also works when the temporary folder is on another file system, where a rename would
  // fail.
  std::filesystem::copy_file(finished, staged, std::filesystem::copy_options::overwrite_existing,
                             error);
  if (!error) std::filesystem::rename(staged, mp4_path, error);
  if (error) {
    // The text is saved first because the cleanup call overwrites the error code.
    const std::string reason = error.message();
    std::filesystem::remove(staged, error);
    throw std::runtime_error("Could not write " + mp4_path.string() + ": " + reason);
  }
}

}  // namespace vz_synth
