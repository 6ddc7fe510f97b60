/*
 * Test media are made by running the ffmpeg executable and waiting for it to end, with failures
 * turned into exceptions. A video's sound goes through a temporary raw PCM file beside the target,
 * which ffmpeg joins to a generated picture.
 */
#include "support/ffmpeg_media.hpp"

#include <QProcess>
#include <QStringList>
#include <fstream>
#include <stdexcept>

namespace vz_test {

void run_ffmpeg(const std::vector<std::string>& arguments) {
  // Overwriting without asking and ignoring standard input mean ffmpeg cannot stall on a prompt
  // during the unlimited wait below.
  QStringList list{"-y", "-v", "error", "-nostdin"};
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  QProcess process;
  process.start("ffmpeg", list);
  if (!process.waitForStarted(-1)) throw std::runtime_error("ffmpeg could not be started");
  process.waitForFinished(-1);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    throw std::runtime_error("ffmpeg failed: " + process.readAllStandardError().toStdString());
  }
}

void write_video_with_samples(const std::filesystem::path& path,
                              const std::vector<std::int16_t>& samples) {
  const std::filesystem::path raw = path.string() + ".s16le";
  {
    // The enclosing block closes the stream, and so flushes it, before ffmpeg opens the file.
    std::ofstream out(raw, std::ios::binary);
    for (const std::int16_t sample : samples) {
      // Writes the low byte first on any host, as s16le requires: -2 becomes 0xfffe and is written
      // as fe ff.
      const auto value = static_cast<std::uint16_t>(sample);
      const char bytes[2] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
      out.write(bytes, 2);
    }
  }
  // Bounds the picture, which testsrc2 would otherwise generate without end, to the sound's
  // length: 24000 samples give 0.5 s.
  const double seconds = static_cast<double>(samples.size()) / 48000.0;
  run_ffmpeg({"-f",         "lavfi",
              "-t",         std::to_string(seconds),
              "-i",         "testsrc2=size=64x36:rate=5",
              "-f",         "s16le",
              "-ar",        "48000",
              "-ac",        "1",
              "-i",         raw.string(),
              "-map",       "0:v",
              "-map",       "1:a",
              "-c:v",       "mpeg4",
              "-c:a",       "pcm_s16le",
              path.string()});
  std::filesystem::remove(raw);
}

std::vector<std::int16_t> clicks(double seconds, const std::vector<long long>& positions,
                                 std::int16_t amplitude) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 48000.0), 0);
  // at() throws std::out_of_range for a position outside the recording, including a negative one,
  // which the cast makes huge.
  for (const long long position : positions)
    samples.at(static_cast<std::size_t>(position)) = amplitude;
  return samples;
}

}  // namespace vz_test
