#pragma once
// Probing a video with ffprobe, decoding its soundtrack once with ffmpeg, and the display
// waveform envelope. All children run through the tracked runner (process.hpp).

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

// Largest denominator of a probed duration: every duration with at most six decimals (as ffprobe
// prints them) stays exact.
inline constexpr long DURATION_MAX_DENOMINATOR = 720000;
inline constexpr int AUDIO_WAVEFORM_POINTS_PER_SECOND = 50;

// Throws AnalysisError with ffprobe's error text, "{path} does not contain a video stream.", or
// "ffprobe did not return a clip duration."; std::runtime_error on output that is not as expected.
VideoMetadata probe_video(const std::filesystem::path& path);
// The metadata of `path` from ffprobe's JSON output; probe_video without the child process.
VideoMetadata video_metadata_from_probe(const std::filesystem::path& path,
                                        const std::string& output);

// The whole soundtrack as mono 16-bit samples at 48000 Hz. Throws AnalysisError with ffmpeg's
// error text (for example for a file without an audio stream).
SampleArray decode_audio_samples(const std::filesystem::path& path);

struct ProbedVideo {
  VideoMetadata metadata;
  SampleArray samples;
};
// probe_video and decode_audio_samples of one file, the decode running on a helper thread while
// the prober runs. `on_probed` is called on the calling thread once the metadata is known (the
// decode may still be running). A probe failure (or a failure of `on_probed`) is the one thrown,
// even when decoding failed too; the decode is then abandoned and its child killed.
ProbedVideo probe_and_decode(const std::filesystem::path& path,
                             const std::function<void(const VideoMetadata&)>& on_probed = {});

// Largest |sample| / 32768 of each block of 48000 / points_per_second samples (the last block may
// be shorter). Throws std::invalid_argument when points_per_second is not positive.
std::vector<double> audio_waveform_envelope(
    SampleView samples, int points_per_second = AUDIO_WAVEFORM_POINTS_PER_SECOND);

// The closest rational to `value` whose denominator is at most `max_denominator` (positive); of
// two equally close ones the one with the smaller denominator.
Rational closest_fraction(const Rational& value, const mpz_class& max_denominator);

// Decimal seconds text -> the closest rational with denominator at most 720000 (ties to the
// smaller denominator). Absent or empty text: AnalysisError "ffprobe did not return a clip
// duration."; text that is not a decimal number: std::runtime_error.
Rational parse_duration(const std::optional<std::string>& text);
// "30000/1001" or a decimal number, exactly; absent, empty or "0/0" give 0. Malformed text or a
// zero denominator: std::runtime_error.
Rational parse_fraction(const std::optional<std::string>& text);
// Display rotation of a probed video stream from its side data: 0, 90, 180 or 270.
int detect_rotation_degrees(const nlohmann::ordered_json& video_stream);
// A finite double from text (surrounding white space allowed), independent of the C locale.
std::optional<double> parse_finite_float(const std::string& text);

// The form in which a media path is handed to ffmpeg or ffprobe: a relative path that starts with
// "-" would be read as an option and one with a "name:" prefix as a protocol URL, so such paths
// get a leading "./". Every other path is passed unchanged.
std::string media_path_argument(const std::filesystem::path& path);

}  // namespace vezureda_dederoza::detection
