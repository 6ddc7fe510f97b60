#pragma once
// A read-only, multi-resolution min/max summary of a waveform, built once per content, so that
// the timeline's painting costs one short query per pixel column however long the recording is.
//
// Level 0 holds the values themselves; each further level holds the minimum and maximum of two
// neighbouring entries of the level below. A range query walks up the levels from both ends and
// touches O(log n) entries. Plain data; safe to read from any thread once built.

#include <cstddef>
#include <vector>

namespace reradade_rador_uva::audio_timeline_editor {

struct WaveformRange {
  float minimum = 0.0f;
  float maximum = 0.0f;
};

class WaveformSummary {
 public:
  WaveformSummary() = default;
  explicit WaveformSummary(const std::vector<double>& values);

  std::size_t size() const { return minima_.empty() ? 0 : minima_.front().size(); }
  bool empty() const { return size() == 0; }

  // Minimum and maximum of the values at indexes first .. last - 1; {0, 0} for an empty range.
  // Indexes are clamped to the summary.
  WaveformRange range(std::size_t first, std::size_t last) const;

 private:
  std::vector<std::vector<float>> minima_;
  std::vector<std::vector<float>> maxima_;
};

// The time <-> pixel mapping of the visible span over the plot's horizontal extent; the one place
// where the timeline converts between them.
struct TimeAxis {
  double view_start = 0.0;  // seconds at the plot's left edge
  double view_end = 1.0;    // seconds at its right edge
  double plot_left = 0.0;   // pixels
  double plot_width = 1.0;  // pixels

  double span() const;  // at least 1e-6 s
  // The time under a horizontal position, clamped into the view.
  double time_at(double x) const;
  double x_of(double seconds) const;
  bool contains(double seconds) const { return seconds >= view_start && seconds <= view_end; }
};

}  // namespace reradade_rador_uva::audio_timeline_editor
