/*
 * Turns a stretch of samples into raw 16-bit bytes, pipes them through an ffmpeg child with a
 * given filter chain, and offers helpers to split printed text into lines and read the number at a
 * line's end. A missing ffmpeg or a failed run becomes an absent result instead of an exception.
 * The answer to whether the crest option is accepted is the one piece of state shared between
 * calls, and a mutex guards it.
 */
#include "vezureda_dederoza/detection/media/ffmpeg_audio_filters.hpp"

#include <cstdint>
#include <mutex>

#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace vezureda_dederoza::detection {
namespace {

constexpr const char* SPECTRAL_STATS_BASE = "aspectralstats=win_size=2048:overlap=0.75";
constexpr const char* SPECTRAL_MEASURE_OPTION = ":measure=crest";

std::vector<std::string> ffmpeg_command(const std::string& filter_chain) {
  // The null output discards the audio, so a chain has to print its own results to standard output
  // for the caller to get anything.
  return {"ffmpeg", "-v", "error", "-f", "s16le", "-ar", "48000", "-ac", "1", "-i", "-",
          "-af", filter_chain, "-f", "null", "-"};
}

// Whether ffmpeg accepts the measure option; absent when ffmpeg could not be started.
std::optional<bool> probe_spectral_measure_option() {
  SubprocessOptions options;
  options.input = std::string(4096 * 2, '\0');  // 4096 silent samples
  // With the check off, a refused option shows up as a non-zero exit status to compare, not as an
  // exception.
  options.check = false;
  try {
    const auto result = run_subprocess(
        ffmpeg_command(std::string(SPECTRAL_STATS_BASE) + SPECTRAL_MEASURE_OPTION), options);
    return result.exit_status == 0;
  } catch (const ExecutableNotFound&) {
    return std::nullopt;
  }
}

}  // namespace

std::string samples_to_s16le(SampleView samples, long long start, long long stop) {
  std::string bytes;
  if (stop <= start) return bytes;
  bytes.resize(static_cast<std::size_t>(stop - start) * 2);
  std::size_t out = 0;
  for (long long index = start; index < stop; ++index) {
    // Going through an unsigned type keeps the bit pattern: -2 becomes 0xFFFE and is written as
    // FE, then FF.
    const auto value = static_cast<std::uint16_t>(samples[static_cast<std::size_t>(index)]);
    bytes[out++] = static_cast<char>(value & 0xff);
    bytes[out++] = static_cast<char>(value >> 8);
  }
  return bytes;
}

std::optional<std::string> run_ffmpeg_audio_filter(SampleView samples, long long start,
                                                   long long stop,
                                                   const std::string& filter_chain) {
  SubprocessOptions options;
  options.input = samples_to_s16le(samples, start, stop);
  options.check = true;
  try {
    return run_subprocess(ffmpeg_command(filter_chain), options).output;
  } catch (const ExecutableNotFound&) {
    return std::nullopt;
  } catch (const CommandFailed&) {
    return std::nullopt;
  }
}

std::string spectral_crest_filter() {
  static std::mutex mutex;
  static std::optional<bool> accepted;
  // The lock is held during the probe too, so threads arriving together wait for one child instead
  // of starting several.
  std::lock_guard lock(mutex);
  if (!accepted) accepted = probe_spectral_measure_option();
  std::string filter = SPECTRAL_STATS_BASE;
  if (accepted.value_or(false)) filter += SPECTRAL_MEASURE_OPTION;
  return filter;
}

std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text without a final line end still yields its last piece. "a\n\nb\n" gives "a", an empty
    // line and "b", with no extra line after the final "\n". The views point into the caller's
    // text, which must outlive them.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<double> metadata_value(std::string_view line) {
  const auto equals = line.rfind('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return parse_finite_float(std::string(line.substr(equals + 1)));
}

}  // namespace vezureda_dederoza::detection
