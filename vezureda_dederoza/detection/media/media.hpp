#pragma once
// Probing a video and decoding its soundtrack once, in the program's own process (FFmpeg's
// libraries), and the display waveform envelope. Also the reading of ffprobe's JSON output, which
// the renderer's probe and the tests use.

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/errors.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

// Largest denominator of a probed duration: every duration with at most six decimals (as ffprobe
// prints them) stays exact.
inline constexpr long DURATION_MAX_DENOMINATOR = 720000;
inline constexpr int AUDIO_WAVEFORM_POINTS_PER_SECOND = 50;

// A video that cannot be probed, decoded or read: a missing, unreadable, damaged or incomplete
// file, or one without the stream the analysis needs. The message names the file, says what is
// wrong with it and what the user can do.
class MediaError : public AnalysisError {
 public:
  using AnalysisError::AnalysisError;
};

// What ffprobe reports of the file (the fields of VideoMetadata), read in this process. Throws
// MediaError, among them "{path} does not contain a video stream.".
VideoMetadata probe_video(const std::filesystem::path& path);
// The metadata of `path` from ffprobe's JSON output. Throws AnalysisError "{path} does not contain
// a video stream." or "ffprobe did not return a clip duration."; std::runtime_error on output that
// is not as expected.
VideoMetadata video_metadata_from_probe(const std::filesystem::path& path,
                                        const std::string& output);

// The whole soundtrack as mono 16-bit samples at 48000 Hz, sample for sample what
// "ffmpeg -i {path} -vn -ac 1 -ar 48000 -f s16le -" writes (the same stream, downmix and
// resampler). Throws MediaError for a file without sound and for a damaged or incomplete one
// (its sound ends well before the length the file states, or reading it fails part way), and
// SubprocessCancelled once media work is cancelled.
SampleArray decode_audio_samples(const std::filesystem::path& path);

struct ProbedVideo {
  VideoMetadata metadata;
  SampleArray samples;
};
// probe_video and decode_audio_samples of one file, opened once. `on_probed` is called once the
// metadata is known, before the decode; a probe failure (or a failure of `on_probed`) is thrown
// without decoding.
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
