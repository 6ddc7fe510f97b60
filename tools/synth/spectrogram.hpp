#pragma once
// Spectrogram pictures of audio excerpts, for checking generated sounds by eye.

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

#include "signal.hpp"

namespace vz_synth {

// A picture of samples [begin, end): the waveform on top, below it the spectrogram (0-24 kHz,
// low frequencies at the bottom, -100..0 dBFS), a marker line at `mark` (a sample index, or
// negative for none) and a caption.
cv::Mat spectrogram_picture(const Signal& audio, std::int64_t begin, std::int64_t end,
                            std::int64_t mark, const std::string& caption);

// Writes a BGR picture as PNG; throws std::runtime_error on failure.
void write_png(const cv::Mat& picture, const std::filesystem::path& path);

}  // namespace vz_synth
