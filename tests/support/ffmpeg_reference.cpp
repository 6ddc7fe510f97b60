#include "support/ffmpeg_reference.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vz_test {
namespace {

namespace detection = vezureda_dederoza::detection;

std::string s16le(detection::SampleView samples, long long start, long long stop) {
  std::string bytes;
  for (long long i = start; i < stop; ++i) {
    const auto value = static_cast<std::uint16_t>(samples[static_cast<std::size_t>(i)]);
    bytes.push_back(static_cast<char>(value & 0xff));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  return bytes;
}

std::string run_filter_chain(detection::SampleView samples, long long start, long long stop,
                             const std::string& chain) {
  detection::SubprocessOptions options;
  options.input = s16le(samples, start, stop);
  options.check = true;
  return detection::run_subprocess({"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac",
                                    "1", "-i", "-", "-af", chain, "-f", "null", "-"},
                                   options)
      .output;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<double> value_of(std::string_view line) {
  const auto equals = line.rfind('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return detection::parse_finite_float(std::string(line.substr(equals + 1)));
}

std::optional<long long> pts_of(std::string_view line) {
  const auto found = line.find("pts:");
  if (found == std::string_view::npos) return std::nullopt;
  auto rest = line.substr(found + 4);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::int16_t> ffmpeg_soundtrack(const std::filesystem::path& path) {
  const std::string bytes = detection::run_command_bytes(
      {"ffmpeg", "-v", "error", "-i", path.string(), "-vn", "-ac", "1", "-ar", "48000", "-f",
       "s16le", "-"});
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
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
  const auto written = std::to_chars(text.data(), text.data() + text.size(), seconds,
                                     std::chars_format::fixed, 6);
  const std::string size = std::to_string(width) + ":" + std::to_string(height);
  return detection::run_command_bytes(
      {"ffmpeg", "-v", "error", "-noautorotate", "-ss", std::string(text.data(), written.ptr),
       "-i", path.string(), "-frames:v", "1", "-vf",
       "scale=" + size + ":force_original_aspect_ratio=increase,crop=" + size, "-pix_fmt",
       "bgr24", "-f", "rawvideo", "-"});
}

std::vector<detection::ZeroCrossingFrame> ffmpeg_zero_crossing_frames(
    detection::SampleView samples, long long start, long long stop) {
  const std::string output = run_filter_chain(
      samples, start, stop,
      "asetnsamples=n=512:p=0,astats=metadata=1:reset=1:measure_overall=none:"
      "measure_perchannel=RMS_level+Zero_crossings_rate,ametadata=print:file=-");
  std::vector<detection::ZeroCrossingFrame> frames;
  std::optional<long long> frame_start;
  std::optional<double> level, rate;
  bool open = false;
  const auto close = [&] {
    if (open && frame_start && level && rate) frames.push_back({*frame_start, *level, *rate});
    frame_start.reset();
    level.reset();
    rate.reset();
    open = false;
  };
  for (const std::string_view line : lines_of(output)) {
    if (line.starts_with("frame:")) {
      close();
      open = true;
      if (const auto pts = pts_of(line)) frame_start = start + *pts;
    } else if (line.find(".RMS_level=") != std::string_view::npos) {
      level = value_of(line);
    } else if (line.find(".Zero_crossings_rate=") != std::string_view::npos) {
      rate = value_of(line);
    }
  }
  close();
  return frames;
}

std::vector<double> ffmpeg_loud_frame_crests(detection::SampleView samples, long long start,
                                             long long stop, double minimum_level_dbfs) {
  // FFmpeg 5.1 has no "measure" option and prints every measure, the crest among them.
  const std::string output = run_filter_chain(
      samples, start, stop,
      "aspectralstats=win_size=2048:overlap=0.75,astats=metadata=1:reset=1:measure_overall=none:"
      "measure_perchannel=RMS_level,ametadata=print:file=-");
  std::vector<double> crests;
  double crest = std::numeric_limits<double>::quiet_NaN();
  for (const std::string_view line : lines_of(output)) {
    if (line.starts_with("frame:")) {
      crest = std::numeric_limits<double>::quiet_NaN();
    } else if (line.starts_with("lavfi.aspectralstats.") &&
               line.find(".crest=") != std::string_view::npos) {
      crest = value_of(line).value_or(std::numeric_limits<double>::quiet_NaN());
    } else if (line.starts_with("lavfi.astats.") &&
               line.find(".RMS_level=") != std::string_view::npos) {
      const auto level = value_of(line);
      if (!std::isnan(crest) && level && *level >= minimum_level_dbfs) crests.push_back(crest);
    }
  }
  return crests;
}

}  // namespace vz_test
