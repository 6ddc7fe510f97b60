// Repaint time of the audio timeline for a one-hour waveform (50 values per second, as the result
// manifest carries), zoomed out to the whole hour and zoomed in to 10 s, at a typical width.
// For each view it measures
//   - a full repaint: the cached waveform layer rebuilt (what a zoom, scroll or resize costs),
//   - a playback repaint: only the playhead moved (the cached layer is reused),
// and, side by side, the waveform columns computed from the summary against a plain scan of every
// value in each column (the cost the summary avoids). Figures are medians and maxima over the
// repetitions of one run; the target for a repaint is 16 ms (60 frames per second).
//
//   vz-timeline-repaint-bench [--repeat N] [--width PX] [--markers N]

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reradade_rador_uva/audio_timeline_editor/audio_marker_timeline.hpp"

using namespace reradade_rador_uva::audio_timeline_editor;

namespace {

struct Figures {
  double median_ms = 0.0;
  double max_ms = 0.0;
};

template <typename Step>
Figures measure(int repeat, Step step) {
  std::vector<double> times;
  for (int i = 0; i < repeat; ++i) {
    QElapsedTimer timer;
    timer.start();
    step(i);
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.back()};
}

// A match-like envelope: quiet room noise with loud shots every few seconds.
std::vector<double> one_hour_waveform() {
  std::mt19937 random(42);
  std::uniform_real_distribution<double> noise(0.0, 0.05);
  std::vector<double> values(3600 * 50);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = noise(random) + ((i % 97 == 0) ? 0.9 : 0.0);
  }
  return values;
}

// Per-column maxima by scanning every value of each column: what painting would cost without the
// summary.
double scan_columns(const std::vector<double>& values, std::size_t first, std::size_t last,
                    std::size_t columns) {
  const std::size_t visible = last - first;
  double total = 0.0;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t from = c * visible / columns;
    const std::size_t to = std::max(from + 1, (c + 1) * visible / columns);
    double high = 0.0;
    for (std::size_t i = first + from; i < first + to; ++i) high = std::max(high, values[i]);
    total += high;
  }
  return total;
}

double summary_columns(const WaveformSummary& summary, std::size_t first, std::size_t last,
                       std::size_t columns) {
  const std::size_t visible = last - first;
  double total = 0.0;
  for (std::size_t c = 0; c < columns; ++c) {
    const std::size_t from = c * visible / columns;
    const std::size_t to = std::max(from + 1, (c + 1) * visible / columns);
    total += summary.range(first + from, first + to).maximum;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int repeat = 200;
  int width = 1280;
  int marker_count = 400;  // a long match: 40 strings of 10 shots
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--width") == 0) width = std::max(100, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--markers") == 0) marker_count = std::max(0, std::atoi(argv[i + 1]));
  }

  const std::vector<double> values = one_hour_waveform();
  const double duration = 3600.0;
  auto markers = std::make_shared<MarkerList>();
  for (int i = 0; i < marker_count; ++i) {
    TimelineMarker marker;
    marker.marker_id = "shot:" + std::to_string(i);
    marker.kind = i % 10 == 0 ? KIND_TIMER : KIND_SHOT;
    marker.timestamp = marker.original_timestamp = 5.0 + i * (3590.0 / std::max(1, marker_count));
    markers->push_back(marker);
  }

  AudioMarkerTimeline timeline;
  timeline.resize(width, 170);
  QElapsedTimer build_timer;
  build_timer.start();
  timeline.set_content(duration, values, markers);
  const double build_ms = static_cast<double>(build_timer.nsecsElapsed()) / 1e6;
  QImage target(timeline.size(), QImage::Format_ARGB32_Premultiplied);

  std::printf(
      "Audio timeline repaint, one-hour waveform (%zu values), %d markers, %d x 170 px, %d "
      "repeats\n",
      values.size(), marker_count, width, repeat);
  std::printf("content set (summary built): %.2f ms\n\n", build_ms);
  std::printf("%-34s %12s %12s\n", "view / repaint", "median ms", "max ms");

  const struct {
    const char* name;
    double start, end;
  } views[] = {{"zoomed out (0..3600 s)", 0.0, 3600.0}, {"zoomed in (1800..1810 s)", 1800.0, 1810.0}};
  bool within_target = true;
  for (const auto& view : views) {
    timeline.view_start = view.start;
    timeline.view_end = view.end;
    const Figures full = measure(repeat, [&](int i) {
      timeline.set_playhead(view.start + (view.end - view.start) * (i % 100) / 100.0);
      timeline.refresh_view();  // the waveform layer is rebuilt
      timeline.render(&target);
    });
    const Figures playback = measure(repeat, [&](int i) {
      timeline.set_playhead(view.start + (view.end - view.start) * (i % 100) / 100.0);
      timeline.render(&target);
    });
    std::printf("%-34s %12.3f %12.3f\n", (std::string(view.name) + ", full").c_str(),
                full.median_ms, full.max_ms);
    std::printf("%-34s %12.3f %12.3f\n", (std::string(view.name) + ", playhead").c_str(),
                playback.median_ms, playback.max_ms);
    within_target = within_target && full.median_ms < 16.0 && playback.median_ms < 16.0;
  }

  // Column maxima for the zoomed-out view: summary against a plain scan, same run.
  const WaveformSummary summary(values);
  const std::size_t columns = static_cast<std::size_t>(timeline.plot_rect().width());
  volatile double sink = 0.0;
  const Figures scanned =
      measure(repeat, [&](int) { sink = sink + scan_columns(values, 0, values.size(), columns); });
  const Figures summarised = measure(
      repeat, [&](int) { sink = sink + summary_columns(summary, 0, values.size(), columns); });
  std::printf("\nzoomed-out column maxima: plain scan %.3f ms, summary %.3f ms (%.1fx faster)\n",
              scanned.median_ms, summarised.median_ms,
              scanned.median_ms / std::max(1e-6, summarised.median_ms));
  std::printf("median repaint under 16 ms in every view: %s\n", within_target ? "yes" : "NO");
  return 0;
}
