#pragma once
// Shared facts of every audio detector.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

inline constexpr int DEFAULT_ANALYSIS_SAMPLE_RATE = 48000;

// The nearest whole number of analysis samples to a duration in milliseconds.
inline long long samples_in_ms(double milliseconds) {
  return static_cast<long long>(std::nearbyint(milliseconds * DEFAULT_ANALYSIS_SAMPLE_RATE / 1000.0));
}

// One video's whole soundtrack: mono signed 16-bit at 48000 Hz, decoded once, read-only.
using SampleArray = std::vector<std::int16_t>;
using SampleView = std::span<const std::int16_t>;

// A buzzer range: exact start and stop seconds; "inside" includes both ends.
using BuzzerRange = std::pair<Time, Time>;

// Receives one status line; the pipeline and detectors report progress through it.
using StatusSink = std::function<void(const std::string&)>;

}  // namespace vezureda_dederoza::detection
