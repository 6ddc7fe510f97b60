/*
 * Answers minimum and maximum queries over a waveform from a pyramid of halved levels, and
 * converts between times and pixels. The constructor grows minima_ and maxima_ in step until one
 * entry is left, and range relies on both having the same shape.
 */
#include "reradade_rador_uva/audio_timeline_editor/waveform_summary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reradade_rador_uva::audio_timeline_editor {

WaveformSummary::WaveformSummary(const std::vector<double>& values) {
  if (values.empty()) return;
  std::vector<float> level(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Not-a-number would poison every maximum above it; it shows as silence.
    level[i] = std::isnan(values[i]) ? 0.0f : static_cast<float>(values[i]);
  }
  minima_.push_back(level);
  maxima_.push_back(std::move(level));
  while (maxima_.back().size() > 1) {
    // These references point into the outer vectors, so they must not be used after the push_back
    // calls below, which may reallocate; each pass fetches them anew.
    const std::vector<float>& low_min = minima_.back();
    const std::vector<float>& low_max = maxima_.back();
    const std::size_t n = (low_max.size() + 1) / 2;
    std::vector<float> up_min(n), up_max(n);
    for (std::size_t i = 0; i < n; ++i) {
      // With an odd count the last entry is paired with itself, so 5 entries shrink to 3, 2 and 1.
      const std::size_t a = 2 * i, b = std::min(2 * i + 1, low_max.size() - 1);
      up_min[i] = std::min(low_min[a], low_min[b]);
      up_max[i] = std::max(low_max[a], low_max[b]);
    }
    minima_.push_back(std::move(up_min));
    maxima_.push_back(std::move(up_max));
  }
}

WaveformRange WaveformSummary::range(std::size_t first, std::size_t last) const {
  last = std::min(last, size());
  // Also covers an empty summary, and keeps the infinities below from being returned.
  if (first >= last) return {};
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  // Bottom-up: an odd left end or an odd right end is taken at this level, the rest is covered
  // by whole pairs one level up.
  for (std::size_t level = 0; first < last; ++level) {
    // For indexes 1..5 (first 1, last 6), level 0 takes entry 1; level 1 then takes entry 1 for
    // values 2 and 3, and entry 2 for values 4 and 5.
    if (first & 1u) {
      low = std::min(low, minima_[level][first]);
      high = std::max(high, maxima_[level][first]);
      ++first;
    }
    if (last & 1u) {
      --last;
      low = std::min(low, minima_[level][last]);
      high = std::max(high, maxima_[level][last]);
    }
    first /= 2;
    last /= 2;
  }
  return {low, high};
}

double TimeAxis::span() const { return std::max(1e-6, view_end - view_start); }

double TimeAxis::time_at(double x) const {
  const double t = view_start + ((x - plot_left) / std::max(1.0, plot_width)) * span();
  // std::clamp requires view_start not to exceed view_end.
  return std::clamp(t, view_start, view_end);
}

// Not clamped, unlike time_at: a time outside the view gives a position outside the plot.
double TimeAxis::x_of(double seconds) const {
  return plot_left + ((seconds - view_start) / span()) * plot_width;
}

}  // namespace reradade_rador_uva::audio_timeline_editor
