// Hit editor stepping speed: how long "Next" takes to show the next hit's frame once the frame
// provider has prefetched it, against a step to a hit whose frame must first be read, both with
// the workers idle and while they are still reading the neighbours of the hit before.
//
//   vz-hit-stepping-bench VIDEO [HITS] [FLIP_MODE]
//
// Hits are spread evenly over the video's first seconds (0.5 s apart). A step is timed from the
// click on "Next" until the frame view has repainted. Runs off-screen unless QT_QPA_PLATFORM is set.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"

namespace {

using namespace reradade_rador_uva;
using hit_editor::HitReviewWidget;

HitEventList spread_hits(int count) {
  HitEventList hits;
  for (int i = 0; i < count; ++i) {
    const double time = 0.5 + 0.5 * i;
    hits.push_back(Json{{"id", "s1-h" + std::to_string(i + 1)}, {"string_index", 0},
                        {"shot_index", i},  {"timestamp", time},
                        {"frame_timestamp", time},          {"x", 0.3 + 0.02 * (i % 10)},
                        {"y", 0.45},        {"value", "A"},
                        {"color", "#2ECF73"}, {"reviewed", false}});
  }
  return hits;
}

bool wait_for(const std::function<bool()>& ready, int timeout_ms = 60000) {
  QElapsedTimer waited;
  waited.start();
  while (!ready()) {
    if (waited.elapsed() > timeout_ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

double timed_step(HitReviewWidget& editor, const std::function<void()>& step) {
  QElapsedTimer timer;
  timer.start();
  step();
  editor.frame_view()->repaint();
  return timer.nsecsElapsed() / 1e6;
}

double percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const std::size_t index = std::min(values.size() - 1,
                                     static_cast<std::size_t>(share * (values.size() - 1) + 0.5));
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2 || !QFileInfo::exists(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "usage: vz-hit-stepping-bench VIDEO [HITS] [FLIP_MODE]\n");
    return 2;
  }
  const QString video = QString::fromLocal8Bit(argv[1]);
  const int count = argc > 2 ? std::max(3, std::atoi(argv[2])) : 16;
  const QString flip = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("auto");
  const HitEventList hits = spread_hits(count);

  // Prefetched: wait until the next frame's file is written, then step to it.
  std::vector<double> prefetched;
  {
    HitReviewWidget editor(video, hits, flip, false, true);
    editor.resize(1180, 640);
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor)) return 1;
    auto* provider = editor.frame_provider();
    for (int index = 1; index < count; ++index) {
      const bool ready = wait_for([&] {
        const std::vector<int> pending = provider->pending_indexes();
        return std::find(pending.begin(), pending.end(), index) == pending.end() &&
               QFileInfo::exists(provider->frame_path(index));
      });
      if (!ready) {
        std::fprintf(stderr, "hit %d was never prefetched\n", index + 1);
        return 1;
      }
      prefetched.push_back(timed_step(editor, [&] { editor.next_button()->click(); }));
      if (editor.frame_view()->frame().isNull()) {
        std::fprintf(stderr, "hit %d shows no frame\n", index + 1);
        return 1;
      }
    }
  }

  // Not prefetched: jump to hits far apart, each read on the spot; first with the workers idle,
  // then right after the previous jump, while they read its neighbours.
  std::vector<double> on_the_spot;
  std::vector<double> while_busy;
  for (const bool wait_idle : {true, false}) {
    HitReviewWidget editor(video, hits, flip, false, true);
    editor.resize(1180, 640);
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor)) return 1;
    wait_for([&] { return editor.frame_provider()->pending_indexes().empty(); });
    // Hits at least three apart, so that none is a neighbour the jump before had prefetched.
    for (const int target : {count / 2, count - 1, count / 4, (3 * count) / 4}) {
      if (wait_idle) wait_for([&] { return editor.frame_provider()->pending_indexes().empty(); });
      const double ms = timed_step(editor, [&] { editor.select_hit(target); });
      (wait_idle ? on_the_spot : while_busy).push_back(ms);
      std::printf("  jump to hit %d (%s): %.1f ms\n", target + 1, wait_idle ? "workers idle" : "workers busy", ms);
      if (editor.frame_view()->frame().isNull()) {
        std::fprintf(stderr, "hit %d shows no frame\n", target + 1);
        return 1;
      }
    }
  }

  const double median = percentile(prefetched, 0.5);
  const double worst = *std::max_element(prefetched.begin(), prefetched.end());
  const double cold = on_the_spot.empty() ? 0.0 : percentile(on_the_spot, 0.5);
  const double cold_worst =
      std::max(on_the_spot.empty() ? 0.0 : *std::max_element(on_the_spot.begin(), on_the_spot.end()),
               while_busy.empty() ? 0.0 : *std::max_element(while_busy.begin(), while_busy.end()));
  std::printf("hits %d, flip mode %s, %zu prefetched steps\n", count, qPrintable(flip),
              prefetched.size());
  std::printf("prefetched step: median %.1f ms, 90th percentile %.1f ms, worst %.1f ms\n", median,
              percentile(prefetched, 0.9), worst);
  std::printf("step read on the spot, workers idle: median %.1f ms (%zu steps)\n", cold,
              on_the_spot.size());
  if (!while_busy.empty()) {
    std::printf("step read on the spot, workers busy: median %.1f ms, worst %.1f ms (%zu steps)\n",
                percentile(while_busy, 0.5),
                *std::max_element(while_busy.begin(), while_busy.end()), while_busy.size());
  }
  if (cold > 0) std::printf("ratio prefetched / on the spot: %.3f\n", median / cold);
  std::printf("target: prefetched step under 50 ms: %s\n", worst < 50.0 ? "met" : "NOT met");
  std::printf("target: step read on the spot within 100 ms: %s (worst %.1f ms)\n",
              cold_worst <= 100.0 ? "met" : "NOT met", cold_worst);
  return 0;
}
