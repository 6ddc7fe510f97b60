/*
 * Drives the hit frame view with synthetic wheel, mouse and key events and checks where the
 * picture and its marker end up. Widget points are turned into frame fractions from 0 to 1 through
 * frame_rect(), which depends on the zoom and the view centre; the marker is held in such
 * fractions, so it is independent of the zoom. User input that places the marker emits
 * position_changed, while set_hit and set_frame do not. The last tests cover mirrored display,
 * where a position is flipped for showing and flipped back for storing, and the buttons that
 * choose the flip mode.
 */
#include "reradade_rador_uva/hit_editor/hit_frame_view.hpp"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "reradade_rador_uva/hit_editor/flip_controls.hpp"
#include "reradade_rador_uva/hit_editor/mirror.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

QPixmap solid_picture(QSize size, QColor color) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  return QPixmap::fromImage(image);
}

// A 640x360 view showing a 1280x720 picture, so that at zoom 1 the frame fills the view exactly.
class HitFrameViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.setMinimumSize(1, 1);
    view.resize(640, 360);
    view.set_frame(solid_picture({1280, 720}, Qt::black));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Qt reports 120 units for one notch of a common wheel, so an angle of 240 stands for two. The
  // event must be accepted even for a zero turn, or it would go on to a parent widget.
  void wheel(QPointF at, int angle) {
    QWheelEvent event(at, view.mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
    EXPECT_TRUE(event.isAccepted());
  }

  // button is the one that changed and buttons are those held after the event: a move has no
  // changed button, and a release no longer lists the released one.
  void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(&view, &event);
  }

  // Goes through a halfway point, so the view gets two moves and has to add up or track the motion
  // between them.
  void drag(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPointF from, QPointF to) {
    mouse(QEvent::MouseButtonPress, from, button, button, modifiers);
    mouse(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, button, modifiers);
    mouse(QEvent::MouseMove, to, Qt::NoButton, button, modifiers);
    mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton, modifiers);
  }

  // The frame point (0..1) drawn under a widget point.
  QPointF frame_point_at(QPointF at) const {
    // The inverse of how the frame is placed: a quarter of the way across a 640 px frame starting
    // at 0 is x = 160, which gives 0.25.
    const QRect frame = view.frame_rect();
    return {(at.x() - frame.left()) / frame.width(), (at.y() - frame.top()) / frame.height()};
  }

  HitFrameView view;
};

TEST_F(HitFrameViewTest, WheelZoomsBy125PerNotchWithinOneToEightAroundThePointer) {
  QSignalSpy zoomed(&view, &HitFrameView::zoom_changed);
  EXPECT_EQ(view.frame_rect(), QRect(0, 0, 640, 360));
  const QPointF anchor(160, 90);
  wheel(anchor, 120);
  EXPECT_DOUBLE_EQ(view.zoom(), 1.25);
  ASSERT_EQ(zoomed.count(), 1);
  EXPECT_DOUBLE_EQ(zoomed.at(0).at(0).toDouble(), 1.25);
  wheel(anchor, 240);
  // Two notches in one event multiply the zoom by 1.25 twice, which is 1.5625, for 1.953125 in
  // all.
  EXPECT_NEAR(view.zoom(), 1.25 * 1.5625, 1e-9);
  // The frame point under the pointer stays there (to the rounding of whole pixels).
  EXPECT_NEAR(frame_point_at(anchor).x(), 0.25, 1.0 / view.frame_rect().width());
  EXPECT_NEAR(frame_point_at(anchor).y(), 0.25, 1.0 / view.frame_rect().height());
  // 640 x 1.953125 is 1250 and 360 x 1.953125 is 703.125, rounded to whole pixels.
  EXPECT_EQ(view.frame_rect().size(), QSize(1250, 703));

  // From 1.95, seven more notches would already give about 9.3, so the twenty turns run well into
  // the limit of 8.
  for (int i = 0; i < 20; ++i) wheel(anchor, 120);
  EXPECT_DOUBLE_EQ(view.zoom(), 8.0);
  // No frame edge moves inside the widget while zoomed in.
  EXPECT_LE(view.frame_rect().left(), 0);
  EXPECT_LE(view.frame_rect().top(), 0);
  // Zooming out around a different point must still end with the picture centred, since at zoom 1
  // there is no room to shift it.
  for (int i = 0; i < 20; ++i) wheel({600, 300}, -120);
  EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
  EXPECT_EQ(view.view_center(), QPointF(0.5, 0.5));
  EXPECT_EQ(view.frame_rect(), QRect(0, 0, 640, 360));

  // The count is taken after the earlier zooms, so the check sees just the zero turn.
  const int before = zoomed.count();
  wheel(anchor, 0);  // no vertical turn: consumed, nothing changes
  EXPECT_EQ(zoomed.count(), before);
}

TEST_F(HitFrameViewTest, SetZoomWithoutAnchorCentresOnTheMarkerWithinTheFrame) {
  view.set_hit(0.75, 0.5, "A", "#2ECF73");
  view.set_zoom(4.0);
  // At zoom 4 the widget shows a quarter of the frame, so the centre can lie between 0.125 and
  // 0.875; 0.75 fits without clamping.
  EXPECT_EQ(view.view_center(), QPointF(0.75, 0.5));
  view.set_hit(0.98, 0.01, "A", "#2ECF73");
  view.center_on_hit();
  // 0.98 is pulled back to 0.875 and 0.01 up to 0.125; going further would bring a frame edge
  // inside the widget.
  EXPECT_EQ(view.view_center(), QPointF(0.875, 0.125));  // half the widget from the edges
  // A zoom below 1 is raised to 1, where 0.5 is the one centre that keeps the frame filling the
  // view.
  view.set_zoom(0.2);
  EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
  EXPECT_EQ(view.view_center(), QPointF(0.5, 0.5));
  view.set_zoom(99);
  EXPECT_DOUBLE_EQ(view.zoom(), 8.0);
}

TEST_F(HitFrameViewTest, RightDragAndControlDragPanWithoutMovingTheMarker) {
  QSignalSpy moved(&view, &HitFrameView::position_changed);
  // At zoom 1 the picture stays centred whatever the pan.
  drag(Qt::RightButton, Qt::NoModifier, {320, 180}, {100, 50});
  EXPECT_EQ(view.frame_rect(), QRect(0, 0, 640, 360));

  view.set_zoom(2.0);
  struct Case {
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Case& pan : {Case{Qt::RightButton, Qt::NoModifier},
                          Case{Qt::MiddleButton, Qt::NoModifier},
                          Case{Qt::LeftButton, Qt::ControlModifier}}) {
    view.set_zoom(2.0, QPointF(320, 180));
    // Read afresh on each pass, because the pan before may have moved the centre. Even added up,
    // three pans give 0.5 + 3 x 100 / 1280 = 0.734 across and 0.708 down, inside the limit of 0.75
    // at zoom 2, so clamping does not disturb the exact comparison.
    const QPointF center = view.view_center();
    mouse(QEvent::MouseButtonPress, {320, 180}, pan.button, pan.button, pan.modifiers);
    EXPECT_TRUE(view.is_panning());
    EXPECT_EQ(view.cursor().shape(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseMove, {220, 130}, Qt::NoButton, pan.button, pan.modifiers);
    // The picture follows the pointer: 100 px left of a 1280 px wide frame.
    EXPECT_DOUBLE_EQ(view.view_center().x(), center.x() + 100.0 / 1280.0);
    EXPECT_DOUBLE_EQ(view.view_center().y(), center.y() + 50.0 / 720.0);
    mouse(QEvent::MouseButtonRelease, {220, 130}, pan.button, Qt::NoButton, pan.modifiers);
    EXPECT_FALSE(view.is_panning());
    // The cursor must return to its normal shape on release, or the view would still look as if it
    // were being panned.
    EXPECT_EQ(view.cursor().shape(), Qt::SizeAllCursor);
  }
  // The left button with Control would otherwise place the marker, so the signal count covers the
  // modifier check as well.
  EXPECT_EQ(moved.count(), 0);
  EXPECT_EQ(view.position(), QPointF(0.5, 0.5));
}

TEST_F(HitFrameViewTest, LeftClickPlacesTheMarkerAtOnceAndDraggingFollowsThePointer) {
  QSignalSpy moved(&view, &HitFrameView::position_changed);
  // Focus is dropped first, so the later check shows that the click itself takes it; the arrow
  // keys depend on it.
  view.clearFocus();
  mouse(QEvent::MouseButtonPress, {480, 90}, Qt::LeftButton, Qt::LeftButton);
  // 480 / 640 is 0.75 and 90 / 360 is 0.25.
  EXPECT_EQ(view.position(), QPointF(0.75, 0.25));
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0), (QList<QVariant>{0.75, 0.25}));
  EXPECT_TRUE(view.hasFocus());
  EXPECT_TRUE(view.is_dragging());
  mouse(QEvent::MouseMove, {160, 270}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(view.position(), QPointF(0.25, 0.75));
  mouse(QEvent::MouseButtonRelease, {-50, 900}, Qt::LeftButton, Qt::NoButton);
  // The release places the marker too: -50 / 640 is below 0 and 900 / 360 is 2.5, so they become 0
  // and 1.
  EXPECT_EQ(view.position(), QPointF(0.0, 1.0));  // clamped to the frame
  EXPECT_FALSE(view.is_dragging());
  // One signal each for the press, the move and the release.
  EXPECT_EQ(moved.count(), 3);

  // Zoomed in, a click lands on the frame point under it.
  view.set_zoom(4.0, QPointF(100, 100));
  // Worked out before the click, so the test also fails if placing the marker shifts the frame.
  const QPointF expected = frame_point_at({300, 200});
  mouse(QEvent::MouseButtonPress, {300, 200}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {300, 200}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view.position(), expected);
}

TEST_F(HitFrameViewTest, ArrowKeysMoveOneScreenPixelTenWithShift) {
  QSignalSpy moved(&view, &HitFrameView::position_changed);
  view.setFocus();
  QTest::keyClick(&view, Qt::Key_Right);
  // The frame is 640 px wide at zoom 1, so one screen pixel is 1/640 of it; with Shift the step is
  // ten pixels, 10/360 of the height.
  EXPECT_DOUBLE_EQ(view.position().x(), 0.5 + 1.0 / 640.0);
  QTest::keyClick(&view, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_DOUBLE_EQ(view.position().y(), 0.5 + 10.0 / 360.0);
  EXPECT_EQ(moved.count(), 2);

  // Zoomed in, the same key moves less in frame terms.
  view.set_hit(0.5, 0.5, "A", "#2ECF73");
  // The frame is now 1280 x 720, so the same one-pixel step is half as large in frame terms, which
  // gives finer placing when zoomed in.
  view.set_zoom(2.0);
  QTest::keyClick(&view, Qt::Key_Left);
  EXPECT_DOUBLE_EQ(view.position().x(), 0.5 - 1.0 / 1280.0);
  QTest::keyClick(&view, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(view.position().y(), 0.5 - 1.0 / 720.0);

  // In the lower left corner, steps left and down have nowhere to go and must leave the marker
  // exactly on the edge.
  view.set_hit(0.0, 1.0, "A", "#2ECF73");
  QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_Down);
  EXPECT_EQ(view.position(), QPointF(0.0, 1.0));

  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&view, &other);
  EXPECT_FALSE(other.isAccepted());  // left to the parent
}

TEST_F(HitFrameViewTest, NewFramesAndMarkersKeepZoomAndCentreAndEmitNothing) {
  QSignalSpy moved(&view, &HitFrameView::position_changed);
  view.set_zoom(3.0, QPointF(100, 80));
  const QPointF center = view.view_center();
  view.set_frame(solid_picture({1280, 720}, Qt::darkGray));
  view.set_hit(1.7, -2, "+3", "#F97316");
  // Values outside the frame are clamped in set_hit as well: 1.7 becomes 1 and -2 becomes 0.
  EXPECT_EQ(view.position(), QPointF(1.0, 0.0));
  EXPECT_DOUBLE_EQ(view.zoom(), 3.0);
  EXPECT_EQ(view.view_center(), center);
  // Changes made by code stay silent, so a listener that loads another hit into the view does not
  // get it back as a user edit.
  EXPECT_EQ(moved.count(), 0);
}

TEST_F(HitFrameViewTest, PaintsTheMarkerOnThePictureOrTheMessageWithoutOne) {
  view.set_hit(0.25, 0.5, "A", "#2ECF73");
  QImage shown = view.grab().toImage();
  int tinted = 0;  // pixels of the green tint plate around the hit
  // The hit at 0.25, 0.5 lies at pixel 160, 180, and the loops scan 10 px to each side. On the
  // black picture, a pixel clearly greener than red comes from the marker colour.
  for (int y = 170; y <= 190; ++y) {
    for (int x = 150; x <= 170; ++x) {
      const QColor pixel = shown.pixelColor(x, y);
      tinted += pixel.green() > pixel.red() + 40;
    }
  }
  EXPECT_GT(tinted, 8);
  // A point far from the marker still shows the plain picture, so the tint stays local.
  EXPECT_EQ(shown.pixelColor(480, 180), QColor(Qt::black));

  QSignalSpy moved(&view, &HitFrameView::position_changed);
  view.set_frame(QPixmap());
  // Without a picture the whole widget serves as the frame, which is why the click below still
  // maps to a position.
  EXPECT_EQ(view.frame_rect(), view.rect());
  shown = view.grab().toImage();
  const QColor window = view.palette().color(QPalette::Window);
  EXPECT_EQ(shown.pixelColor(160, 180), window);  // no marker without a picture
  int text_pixels = 0;
  // Counts pixels along the middle row that differ from the background; more than 20 means the
  // message was drawn, without tying the test to a font.
  for (int x = 0; x < 640; ++x) text_pixels += shown.pixelColor(x, 180) != window;
  EXPECT_GT(text_pixels, 20);
  // The marker can still be placed.
  mouse(QEvent::MouseButtonPress, {64, 36}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {64, 36}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view.position(), QPointF(0.1, 0.1));
  // Press and release each report the position, even though the release does not change it.
  EXPECT_EQ(moved.count(), 2);
}

TEST(HitFrameViewDefaults, HasTheHelpTextMinimumSizeAndFocusPolicy) {
  HitFrameView view;
  EXPECT_EQ(view.minimumSize(), QSize(560, 315));
  EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(view.toolTip(), "Scroll to zoom. Command-drag to pan (Ctrl-drag on Windows). Drag to "
                            "position the hit.");
  EXPECT_EQ(view.position(), QPointF(0.5, 0.5));
  EXPECT_DOUBLE_EQ(view.zoom(), 1.0);
  EXPECT_TRUE(view.frame().isNull());
}

TEST(MirrorGeometry, TheShownMarkerSitsOnTheSourcePixelAndComesBackToItsStoredPosition) {
  QImage source(200, 100, QImage::Format_RGB32);
  source.fill(Qt::black);
  source.setPixelColor(40, 30, Qt::red);  // the hole, stored at its pixel centre
  // Uses the middle of the pixel, 40.5 / 200 = 0.2025 and 30.5 / 100 = 0.305. Flipping a pixel's
  // middle gives the middle of its mirrored pixel, while its corner would land on the boundary
  // with a neighbour.
  const QPointF stored(40.5 / 200, 30.5 / 100);
  for (const QString mode : {"auto", "horizontal", "vertical", "both"}) {
    // A view four times the picture's size, so that the hole covers 4x4 screen pixels.
    HitFrameView view;
    view.setMinimumSize(1, 1);
    view.resize(800, 400);
    view.set_frame(QPixmap::fromImage(source));
    const MirrorAxes axes = mirror_axes(mode);
    view.set_mirror(axes.horizontal, axes.vertical);
    const QPointF on_screen = mirrored_position(stored, mode);
    view.set_hit(on_screen.x(), on_screen.y(), "A", "#2ECF73");
    const QImage painted = view.grab().toImage();
    const QRect frame = view.frame_rect();
    // Unflipped, the position maps to 162, 122 on the 800 x 400 frame, in the 4 x 4 block from
    // 160, 120. One pixel further on is 163, 123, still inside the block.
    const QPoint hole(frame.left() + on_screen.x() * frame.width() + 1,
                      frame.top() + on_screen.y() * frame.height() + 1);
    // The reticle leaves the centre open: the hole shows through where the marker points.
    EXPECT_GT(painted.pixelColor(hole).red(), 150) << mode.toStdString();

    // Placing the marker on the shown hole with the mouse stores the hole's own position.
    const QPointF click(frame.left() + on_screen.x() * frame.width(),
                        frame.top() + on_screen.y() * frame.height());
    QMouseEvent press(QEvent::MouseButtonPress, click, view.mapToGlobal(click), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    // The view knows the position as shown on screen, so it is mirrored again to get the stored
    // one; a flip applied twice gives back the start.
    const QPointF back = mirrored_position(view.position(), mode);
    EXPECT_NEAR(back.x(), stored.x(), 1e-9) << mode.toStdString();
    EXPECT_NEAR(back.y(), stored.y(), 1e-9) << mode.toStdString();
  }
  // A mode that is not recognised falls back to "auto", which leaves positions as they are.
  EXPECT_EQ(known_flip_mode("sideways"), "auto");
  EXPECT_EQ(mirrored_position({0.2, 0.3}, "sideways"), QPointF(0.2, 0.3));
}

TEST(FlipControls, ButtonsGiveTheModeAndSetModeEmitsNothing) {
  FlipControls controls("vertical");
  EXPECT_EQ(controls.mode(), "vertical");
  EXPECT_EQ(controls.horizontal_button()->text(), "↔  Horizontal");
  EXPECT_EQ(controls.vertical_button()->text(), "↕  Vertical");
  EXPECT_EQ(controls.horizontal_button()->objectName(), "flipButton");
  QSignalSpy changed(&controls, &FlipControls::mode_changed);
  controls.show();
  QTest::mouseClick(controls.horizontal_button(), Qt::LeftButton);
  QTest::mouseClick(controls.vertical_button(), Qt::LeftButton);
  // Each button toggles its own axis: from "vertical", the first click adds horizontal for "both",
  // and the second takes vertical away and leaves "horizontal".
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(0).at(0).toString(), "both");
  EXPECT_EQ(changed.at(1).at(0).toString(), "horizontal");

  // The modes follow one another on the same widget, so "auto" after "both" also shows that the
  // earlier choice is cleared.
  for (const auto& [mode, expected] : std::vector<std::pair<QString, QString>>{
           {"both", "both"}, {"auto", "auto"}, {"sideways", "auto"}, {"vertical", "vertical"}}) {
    controls.set_mode(mode);
    EXPECT_EQ(controls.mode(), expected) << mode.toStdString();
  }
  // Still the two signals from the clicks, so restoring a saved mode cannot be mistaken for a
  // user's choice.
  EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace reradade_rador_uva::hit_editor
