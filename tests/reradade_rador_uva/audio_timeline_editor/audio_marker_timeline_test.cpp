/*
 * Checks the waveform summary against a brute-force scan, then drives the timeline widget with
 * synthetic mouse and wheel events. Gestures are judged by the signals they emit, zooming and
 * scrolling by the view bounds, and painting by single pixels of a grabbed image. The fixture
 * fixes the geometry, so each pixel position converts to an exact time. Widget and test share one
 * marker list, which lets a test confirm that a drag is only reported and not applied.
 */
#include "reradade_rador_uva/audio_timeline_editor/audio_marker_timeline.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <random>

#include <gtest/gtest.h>

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

TEST(WaveformSummary, RangeMatchesAPlainScanForAnyRange) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  for (const std::size_t n : {1u, 2u, 3u, 7u, 64u, 1000u}) {
    std::vector<double> values(n);
    for (double& v : values) v = value(random);
    const WaveformSummary summary(values);
    // The steps grow with n to keep the number of ranges small: up to n = 7 they are 1 and every
    // range is tried, while for n = 1000 they are 77 and 59.
    for (std::size_t first = 0; first < n; first += 1 + n / 13) {
      for (std::size_t last = first + 1; last <= n; last += 1 + n / 17) {
        // Both start outside the 0..1 range of the values, so the first value scanned replaces
        // them.
        float low = 2.0f, high = -1.0f;
        for (std::size_t i = first; i < last; ++i) {
          // Narrowed to float before comparing, because the exact equality below holds only if
          // both sides were rounded alike.
          low = std::min(low, static_cast<float>(values[i]));
          high = std::max(high, static_cast<float>(values[i]));
        }
        const WaveformRange got = summary.range(first, last);
        ASSERT_EQ(got.minimum, low) << n << " " << first << ".." << last;
        ASSERT_EQ(got.maximum, high) << n << " " << first << ".." << last;
      }
    }
  }
  const WaveformSummary summary(std::vector<double>{0.2, 0.9});
  EXPECT_EQ(summary.range(1, 1).maximum, 0.0f);   // empty range
  EXPECT_EQ(summary.range(0, 99).maximum, 0.9f);  // clamped to the summary
}

// A timeline whose plot is 600 px wide from x = 12, showing 0..60 s: 10 px per second.
class TimelineGestures : public ::testing::Test {
 protected:
  void SetUp() override {
    // 624 px is the 600 px plot with 12 px on either side.
    timeline.resize(624, 160);
    // A marker at 10 s, the shot s1-h1 at 30 s and a possible shot at 45 s. They stand at least
    // 150 px apart, so a gesture near one is out of reach of the others.
    markers = std::make_shared<MarkerList>(build_timeline_markers(
        {10.0}, {Json{{"id", "s1-h1"}, {"timestamp", 30.0}}}, {45.0}, {}));
    timeline.set_content(60.0, std::vector<double>(3000, 0.5), markers);
    timeline.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&timeline));
  }
  static int x_of(double seconds) { return static_cast<int>(12 + seconds * 10); }
  // Tests look markers up by id so that they do not depend on the order in which
  // build_timeline_markers places them. An unknown id gives -1.
  int index_of(const char* id) const {
    for (std::size_t i = 0; i < markers->size(); ++i) {
      if ((*markers)[i].marker_id == id) return static_cast<int>(i);
    }
    return -1;
  }
  static QPoint at(int x) { return QPoint(x, 80); }

  AudioMarkerTimeline timeline;
  std::shared_ptr<MarkerList> markers;
};

TEST_F(TimelineGestures, RightPressWithinElevenPixelsRemovesAndLeftPressTenPixelsAwaySeeks) {
  // Spies record only what is emitted after they are constructed, so they come before the
  // gestures.
  QSignalSpy removed(&timeline, &AudioMarkerTimeline::remove_requested);
  QSignalSpy seeks(&timeline, &AudioMarkerTimeline::seek_requested);
  QSignalSpy selected(&timeline, &AudioMarkerTimeline::marker_selected);

  QTest::mousePress(&timeline, Qt::RightButton, {}, at(x_of(30) + 10));
  QTest::mouseRelease(&timeline, Qt::RightButton, {}, at(x_of(30) + 10));
  // ASSERT and not EXPECT, because the next line indexes the first recorded signal.
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][0].toInt(), index_of("s1-h1"));
  QTest::mousePress(&timeline, Qt::RightButton, {}, at(x_of(30) + 12));
  EXPECT_EQ(removed.count(), 1);  // beyond the tolerance: nothing
  QTest::mouseRelease(&timeline, Qt::RightButton, {}, at(x_of(30) + 12));

  // The left button's reach is shorter than the right's: 10 px away misses the marker here, 8 px
  // away selects it below. The seek goes to the pointer, x = 322, which is (322 - 12) / 10 = 31 s,
  // and not to the marker's 30 s.
  QTest::mouseClick(&timeline, Qt::LeftButton, {}, at(x_of(30) + 10));
  ASSERT_EQ(seeks.count(), 1);
  EXPECT_NEAR(seeks[0][0].toDouble(), 31.0, 1e-9);
  EXPECT_EQ(selected.count(), 0);

  QTest::mouseClick(&timeline, Qt::LeftButton, {}, at(x_of(30) - 8));
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected[0][0].toInt(), index_of("s1-h1"));
  EXPECT_EQ(timeline.selected_index, index_of("s1-h1"));
  // Still one: selecting a marker does not also seek.
  EXPECT_EQ(seeks.count(), 1);
  EXPECT_EQ(timeline.markers.get(), markers.get());  // the owner's list, never a copy
}

TEST_F(TimelineGestures, DraggingACandidateOnlySelectsAndAClickWithoutMovementFinishesNothing) {
  QSignalSpy selected(&timeline, &AudioMarkerTimeline::marker_selected);
  QSignalSpy moved(&timeline, &AudioMarkerTimeline::marker_moved);
  QSignalSpy finished(&timeline, &AudioMarkerTimeline::marker_move_finished);

  // The candidate is pressed at x = 462 and dragged 50 px, far enough to count as a drag if
  // candidates could be moved.
  QTest::mousePress(&timeline, Qt::LeftButton, {}, at(x_of(45)));
  QTest::mouseMove(&timeline, at(x_of(50)));
  QTest::mouseRelease(&timeline, Qt::LeftButton, {}, at(x_of(50)));
  EXPECT_EQ(selected.count(), 1);
  EXPECT_EQ(timeline.selected_index, index_of("shot-candidate:45.000000"));
  EXPECT_EQ(moved.count(), 0);
  EXPECT_EQ(finished.count(), 0);

  QTest::mouseClick(&timeline, Qt::LeftButton, {}, at(x_of(30)));
  EXPECT_EQ(finished.count(), 0);

  // A shot drags: the widget reports the time (clamped into the view) and leaves the marker be.
  QTest::mousePress(&timeline, Qt::LeftButton, {}, at(x_of(30)));
  QTest::mouseMove(&timeline, at(x_of(33)));
  // x = 700 lies beyond the plot's right end at 612, so the reported time stops at 60 s.
  QTest::mouseMove(&timeline, at(700));
  QTest::mouseRelease(&timeline, Qt::LeftButton, {}, at(700));
  ASSERT_EQ(moved.count(), 2);
  EXPECT_EQ(moved[0][0].toInt(), index_of("s1-h1"));
  EXPECT_NEAR(moved[0][1].toDouble(), 33.0, 1e-9);
  EXPECT_NEAR(moved[1][1].toDouble(), 60.0, 1e-9);
  EXPECT_EQ(finished.count(), 1);
  // The widget only emits the new time; applying it to the list is left to whoever receives the
  // signal.
  EXPECT_EQ((*markers)[static_cast<std::size_t>(index_of("s1-h1"))].timestamp, 30.0);
  EXPECT_EQ(timeline.dragging_index, -1);
}

TEST_F(TimelineGestures, DoubleClickNearAPossibleShotConfirmsItElsewhereAdds) {
  QSignalSpy confirm(&timeline, &AudioMarkerTimeline::marker_confirm_requested);
  QSignalSpy added(&timeline, &AudioMarkerTimeline::add_requested);
  // Confirming reaches further than selecting: 20 px is enough here, though a left click 10 px
  // from a marker already misses it.
  QTest::mouseDClick(&timeline, Qt::LeftButton, {}, at(x_of(45) + 20));
  ASSERT_EQ(confirm.count(), 1);
  EXPECT_EQ(confirm[0][0].toInt(), index_of("shot-candidate:45.000000"));
  EXPECT_EQ(added.count(), 0);

  // 20 px from the shot at 30 s: no possible shot near, so a marker is added there.
  QTest::mouseDClick(&timeline, Qt::LeftButton, {}, at(x_of(32)));
  ASSERT_EQ(added.count(), 1);
  EXPECT_NEAR(added[0][0].toDouble(), 32.0, 1e-9);
  EXPECT_EQ(confirm.count(), 1);
}

// Sends one wheel event at x, where a delta of 120 is one notch. The pixel delta is left empty, so
// the widget has to work from the angle delta. The event starts out as not accepted, so a true
// result can only come from its handling.
void send_wheel(QWidget& widget, int x, int delta, Qt::KeyboardModifiers modifiers, bool* accepted) {
  QWheelEvent event(QPointF(x, 80), widget.mapToGlobal(QPointF(x, 80)), QPoint(), QPoint(0, delta),
                    Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  event.setAccepted(false);
  QCoreApplication::sendEvent(&widget, &event);
  *accepted = event.isAccepted();
}

TEST_F(TimelineGestures, WheelZoomsAroundThePointerWithControlAndScrollsWithout) {
  bool accepted = false;
  // 15 s is a quarter of the way into 0..60. One notch shrinks the span to 60 * 0.72 = 43.2 s, and
  // keeping 15 s at that quarter puts the start at 15 - 10.8 = 4.2 s.
  send_wheel(timeline, x_of(15), 120, Qt::ControlModifier, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_NEAR(timeline.view_end - timeline.view_start, 60 * 0.72, 1e-9);
  EXPECT_NEAR(timeline.view_start, 15 - 0.25 * 60 * 0.72, 1e-9);  // 15 s stays under the pointer

  const double span = timeline.view_end - timeline.view_start;
  // Two notches, each moving the view by 12% of its span: 2 * 0.12 * 43.2 = 10.368 s, from 4.2 to
  // 14.568 s. The span must not change.
  send_wheel(timeline, x_of(15), -240, {}, &accepted);  // backwards: later
  EXPECT_NEAR(timeline.view_end - timeline.view_start, span, 1e-9);
  EXPECT_NEAR(timeline.view_start, 15 - 0.25 * span + 2 * 0.12 * span, 1e-9);
  // Twenty notches would move the view by over 100 s; it has to stop with its end at 60 s.
  for (int i = 0; i < 20; ++i) send_wheel(timeline, x_of(15), -120, {}, &accepted);
  EXPECT_NEAR(timeline.view_end, 60.0, 1e-9);

  // With no duration there is nothing to zoom. The view falls back to 0..1, which keeps its span
  // above zero, and zoom_in leaves it there.
  timeline.set_content(0.0, {}, markers);
  send_wheel(timeline, x_of(15), 120, Qt::ControlModifier, &accepted);
  EXPECT_FALSE(accepted);  // passed on to the parent
  timeline.zoom_in();
  EXPECT_EQ(timeline.view_start, 0.0);
  EXPECT_EQ(timeline.view_end, 1.0);
}

TEST_F(TimelineGestures, ZoomButtonsCentreOnThePlayheadWhenItIsInView) {
  timeline.set_playhead(20.0);
  timeline.zoom_in();
  // The button halves the span to 30 s. The playhead stood a third of the way into the view and
  // stays there, so the view becomes 10..40 s.
  EXPECT_NEAR(timeline.view_start, 20 - 30 * (20.0 / 60), 1e-9);
  EXPECT_NEAR(timeline.view_end - timeline.view_start, 30.0, 1e-9);
  timeline.set_playhead(55.0);  // out of view: around the view's centre
  timeline.zoom_in();
  EXPECT_NEAR(timeline.view_end - timeline.view_start, 15.0, 1e-9);
  // 55 s lies outside 10..40 s, so the centre at 25 s is kept: half of the new 15 s span before it
  // gives 17.5 s.
  EXPECT_NEAR(timeline.view_start, 10 + 7.5, 1e-9);
  timeline.zoom_to_fit();
  EXPECT_EQ(timeline.view_start, 0.0);
  EXPECT_EQ(timeline.view_end, 60.0);
}

// Renders the whole widget anew for each call. The coordinates are image pixels, which equal
// widget pixels at a device pixel ratio of 1.
QColor pixel(QWidget& widget, int x, int y) { return widget.grab().toImage().pixelColor(x, y); }

TEST_F(TimelineGestures, PaintsOneColumnPerPixelFromThePeaksItCovers) {
  // 6000 values over 60 s: 10 per pixel column. A single loud value lights exactly its column.
  std::vector<double> values(6000, 0.0);
  values[2005] = 1.0;  // column 200 (20.05 s)
  // A steady sound at half scale from 30 s, and a faint one (-40 dBFS) at 40 s.
  std::fill(values.begin() + 3000, values.begin() + 3100, 0.5);
  values[4000] = 0.01;
  // The empty marker list keeps marker lines from covering the pixels examined.
  timeline.set_content(60.0, values, std::make_shared<MarkerList>());
  // The waveform area starts at y = 27 and is 115 px high, so its centre is row 84. A full-scale
  // peak reaches 52.9 px from there and a half-scale one 26.4 px, so a probe 20 px up hits both
  // but misses silence and the faint sound.
  const int centre = 27 + (160 - 45) / 2;
  EXPECT_EQ(pixel(timeline, 12 + 200, centre - 20), QColor(WAVEFORM_COLOR));
  EXPECT_NE(pixel(timeline, 12 + 199, centre - 20), QColor(WAVEFORM_COLOR));
  EXPECT_NE(pixel(timeline, 12 + 201, centre - 20), QColor(WAVEFORM_COLOR));
  // Heights in proportion: the half-scale sound reaches half as high as the full-scale peak, and
  // shows as body, since its quietest peak is as loud as its loudest.
  const double half_height = (160 - 45) * 0.46;
  EXPECT_EQ(pixel(timeline, 12 + 305, centre - 20), QColor(WAVEFORM_BODY_COLOR));
  // 26 + 3 = 29 px above the centre is just past the top of the half-scale sound.
  EXPECT_NE(pixel(timeline, 12 + 305, centre - int(0.5 * half_height) - 3), QColor(WAVEFORM_BODY_COLOR));
  EXPECT_EQ(pixel(timeline, 12 + 200, centre - int(half_height) + 2), QColor(WAVEFORM_COLOR));
  // On the decibel scale the faint sound stands a third high.
  EXPECT_NE(pixel(timeline, 12 + 400, centre - 10), QColor(WAVEFORM_COLOR));
  timeline.set_waveform_scale(WaveformScale::decibels);
  // A third of 52.9 px is about 17.6 px, so the probe at 10 px now falls inside. On the linear
  // scale 0.01 reaches only about half a pixel.
  EXPECT_EQ(pixel(timeline, 12 + 400, centre - 10), QColor(WAVEFORM_COLOR));
  // Back to the linear scale, which the remaining pixel checks assume.
  timeline.set_waveform_scale(WaveformScale::linear);

  // Zoomed into 19..21 s the loud value covers columns 315..317; the playhead is drawn over the
  // cached layer.
  timeline.view_start = 19.0;
  timeline.view_end = 21.0;
  // The bounds were written straight into the fields, so the view has to be refreshed before the
  // next grab.
  timeline.refresh_view();
  EXPECT_EQ(pixel(timeline, 12 + 316, centre - 20), QColor(WAVEFORM_COLOR));
  // Two seconds over 600 px make 300 px per second, so column 280 is about 19.93 s, which is
  // silent.
  EXPECT_NE(pixel(timeline, 12 + 280, centre - 20), QColor(WAVEFORM_COLOR));
  timeline.set_playhead(19.5);
  // Half a second into the view is column 150, where the waveform is silent, so the colour can
  // only come from the playhead.
  EXPECT_EQ(pixel(timeline, 12 + 150, centre - 20), QColor(PLAYHEAD_COLOR));
}

}  // namespace
}  // namespace reradade_rador_uva::audio_timeline_editor
