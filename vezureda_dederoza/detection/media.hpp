#pragma once
// Probing a video with ffprobe, decoding its soundtrack once with ffmpeg, and the display
// waveform envelope.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

VideoMetadata probe_video(const std::filesystem::path& path);
SampleArray decode_audio_samples(const std::filesystem::path& path);
std::vector<double> audio_waveform_envelope(SampleView samples, int points_per_second = 50);

Rational parse_duration(const std::optional<std::string>& text);
Rational parse_fraction(const std::optional<std::string>& text);
int detect_rotation_degrees(const nlohmann::ordered_json& video_stream);
std::optional<double> parse_finite_float(const std::string& text);

}  // namespace vezureda_dederoza::detection
