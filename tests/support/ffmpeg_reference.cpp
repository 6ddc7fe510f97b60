/*
 * Runs the ffmpeg and ffprobe programs as child processes and converts what they print to standard
 * output into samples, metadata or raw pixels. Nothing is kept between calls.
 */
#include "support/ffmpeg_reference.hpp"

#include <array>
#include <charconv>

#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vz_test {

namespace detection = vezureda_dederoza::detection;

std::vector<std::int16_t> ffmpeg_soundtrack(const std::filesystem::path& path) {
  const std::string bytes = detection::run_command_bytes(
      {"ffmpeg", "-v", "error", "-i", path.string(), "-vn", "-ac", "1", "-ar", "48000", "-f",
       "s16le", "-"});
  // Two bytes make one sample; an odd last byte is dropped.
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The low byte comes first: 0x34 0x12 gives 4660. Without the unsigned casts, a signed char of
    // 0x80 or more would overwrite the high byte with ones.
    samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return samples;
}

vezureda_dederoza::VideoMetadata ffprobe_metadata(const std::filesystem::path& path) {
  return detection::video_metadata_from_probe(
      path, detection::run_command({"ffprobe", "-v", "error", "-print_format", "json",
                                    "-show_streams", "-show_format", path.string()}));
}

std::string ffmpeg_frame_bgr(const std::filesystem::path& path, double seconds, int width,
                             int height) {
  std::array<char, 64> text{};
  // Fixed notation avoids exponents for tiny times. No terminator is written, so the end pointer
  // bounds the string.
  const auto written = std::to_chars(text.data(), text.data() + text.size(), seconds,
                                     std::chars_format::fixed, 6);
  const std::string size = std::to_string(width) + ":" + std::to_string(height);
  // The picture is scaled to cover the box, then cropped: 640x480 for 64x36 becomes 64x48, then
  // loses 12 rows.
  return detection::run_command_bytes(
      {"ffmpeg", "-v", "error", "-noautorotate", "-ss", std::string(text.data(), written.ptr),
       "-i", path.string(), "-frames:v", "1", "-vf",
       "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size, "-pix_fmt",
       "bgr24", "-f", "rawvideo", "-"});
}

}  // namespace vz_test
