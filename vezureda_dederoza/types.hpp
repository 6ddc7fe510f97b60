#pragma once
// Plain records that carry one video's analysis from the detectors through the pipeline to the
// timer-data and manifest writer. They hold data only: no validation, no failures.

#include <gmpxx.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vezureda_dederoza {

// Every time inside the analysis is an exact rational number of seconds, nearly always a sample
// index over 48000. Comparisons, sorting and map look-ups are exact.
using Time = mpq_class;
using Rational = mpq_class;

// Builds the exact time of a sample index at the analysis rate.
Time time_from_samples(long long sample_index, long long sample_rate = 48000);
// The index of the sample at or before an exact time at the analysis rate.
long long sample_at_or_before(const Time& time, long long sample_rate = 48000);
// The nearest double to an exact rational.
double to_seconds(const Time& time);

// A hit position in detector hit coordinates: 3840 x 2160 units over the 480 x 270 analysis frame,
// origin at the centre, x to the right, y upwards.
using HitPosition = std::pair<double, double>;

struct VideoColorMetadata {
  std::string primaries;
  std::string transfer;
  std::string matrix;
  bool operator==(const VideoColorMetadata&) const = default;
};

struct VideoMetadata {
  std::filesystem::path path;
  std::string name;  // file name without its last extension
  Time duration;
  int width = 0;
  int height = 0;
  Rational fps;
  int sample_rate = 48000;
  int audio_channels = 0;
  bool has_audio = false;
  std::string tc_format = "NDF";
  int rotation_degrees = 0;
  std::optional<VideoColorMetadata> color;
  bool operator==(const VideoMetadata&) const = default;
};

struct ReloadDetection {
  Time interval_start;
  Time interval_end;
  Time detected_at;
  double confidence = 0.0;
  bool operator==(const ReloadDetection&) const = default;
};

inline constexpr const char* REVIEW_LABEL_MISSED_SHOT = "Review: possible missed shot";
inline constexpr const char* REVIEW_LABEL_DUPLICATE_ECHO = "Review: possible duplicate/echo";

struct ReviewMarker {
  Time timestamp;
  std::string label;
  bool operator==(const ReviewMarker&) const = default;
};

struct TimerReviewCandidate {
  Time timestamp;
  double confidence = 0.0;
  Time shot_group_start;
  std::optional<Time> replaces_timestamp;
  bool operator==(const TimerReviewCandidate&) const = default;
};

// Raw little-endian float32 bytes; the same bytes on every host.
using Bytes = std::string;

struct ShotCandidateEvidence {
  Time timestamp;  // where the candidate's shot began (its onset)
  double original_probability = 0.0;
  double enhanced_probability = 0.0;
  double enhanced_gain_db = 0.0;
  double level = 0.0;
  Bytes spectrum_f32le;  // 129 x 31 floats, 15996 bytes
  bool accepted = false;
  bool suggested = false;
  std::optional<Bytes> context_spectrum_f32le;          // 129 x 63 floats, 32508 bytes
  std::optional<Bytes> prominence_features_f32le;       // 21 floats, 84 bytes
  std::optional<double> prominence_probability;
  std::optional<Bytes> recording_noise_features_f32le;  // 13 floats, 52 bytes
  // The candidate's window peak, where every input above is anchored (the shipped models were
  // trained on windows placed there). The pipeline always sets it; absent in older records.
  std::optional<Time> peak_timestamp;
  bool operator==(const ShotCandidateEvidence&) const = default;
};

struct ClipAnalysis {
  VideoMetadata metadata;
  Time buzzer_start;
  std::vector<Time> buzzer_starts;  // ascending, never empty (the single value 0 without buzzer)
  Time start_time;
  std::vector<Time> marker_peaks;   // accepted shots, ascending, no repeats
  std::map<Time, HitPosition> hit_positions;
  std::vector<ReloadDetection> reload_detections;
  std::vector<ReviewMarker> review_markers;
  std::vector<Time> shot_suggestions;
  std::vector<ShotCandidateEvidence> candidate_evidence;
  std::vector<TimerReviewCandidate> timer_review_candidates;
  std::vector<double> audio_waveform;
  std::map<Time, std::string> hit_values;
  std::map<Time, std::string> hit_colors;
  std::string video_flip = "auto";
  int video_rotation = 0;
  bool operator==(const ClipAnalysis&) const = default;
};

// A video of a batch that could not be analysed: its path as collected and why, as sentences a
// shooter understands (what is wrong with which file, and what to do).
struct FailedVideo {
  std::filesystem::path path;
  std::string reason;
  bool operator==(const FailedVideo&) const = default;
};

// What a batch gave for one video.
using VideoOutcome = std::variant<ClipAnalysis, FailedVideo>;

}  // namespace vezureda_dederoza
