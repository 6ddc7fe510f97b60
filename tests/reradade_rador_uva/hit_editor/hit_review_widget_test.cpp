/*
 * Works the hit editor as a user would, with clicks and key strokes on its buttons, strip, value
 * box and frame view, then reads the result back through edited_hits() and edited_flip_mode(). The
 * edited list is the reference: the inspector, the strip and the frame view have to agree with it
 * after an edit or a move. The changed signal counts edits and selection_changed counts moves, so
 * the tests can tell the two apart. Most tests use a video that does not exist, because editing
 * has to work without a picture.
 */
#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "hit_editor_support.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

using testing::generated_video;
using testing::hits_at;

class HitReviewWidgetTest : public ::testing::Test {
 protected:
  // Frames of a missing video fail at once; these tests are about editing, not pictures.
  std::unique_ptr<HitReviewWidget> make(const HitEventList& hits,
                                        const QString& flip = QStringLiteral("auto")) {
    auto editor = std::make_unique<HitReviewWidget>(folder.filePath("missing.mp4"), hits, flip,
                                                    false, true);
    editor->resize(1100, 640);
    editor->show();
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    return editor;
  }

  // This helper and the two below read the edited list and not the widgets, so they show what a
  // caller would get from the editor.
  static QString value_of(const HitReviewWidget& editor, int index) {
    return QString::fromStdString(editor.edited_hits()[index]["value"].get<std::string>());
  }
  static QString color_of(const HitReviewWidget& editor, int index) {
    return QString::fromStdString(editor.edited_hits()[index]["color"].get<std::string>());
  }
  static bool reviewed(const HitReviewWidget& editor, int index) {
    return editor.edited_hits()[index]["reviewed"].get<bool>();
  }

  // Presses and releases the left button at a frame point of the view (display coordinates).
  static void click_frame(HitFrameView* view, QPointF frame_point) {
    // The point is given in fractions of the frame as shown. In a frame 400 wide and 300 high,
    // {0.25, 0.75} is 100 to the right of and 225 below its top left corner. With a mirrored view
    // this is not the position that gets stored.
    const QRect frame = view->frame_rect();
    const QPointF at(frame.left() + frame_point.x() * frame.width(),
                     frame.top() + frame_point.y() * frame.height());
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // As in real Qt events, the held buttons include the left one on the press and no longer on
      // the release.
      QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(view, &event);
    }
  }

  QTemporaryDir folder;
};

TEST_F(HitReviewWidgetTest, RefusesAVideoWithoutHits) {
  try {
    // Caught by hand so that the message can be checked as well as the type.
    HitReviewWidget editor(generated_video(), {}, "auto", false, true);
    FAIL() << "an editor without hits was built";
  } catch (const HitReviewError& error) {
    EXPECT_STREQ(error.what(), "This video does not contain any hits to review.");
  }
}

TEST_F(HitReviewWidgetTest, TypingEditsTheCurrentHitAndKeepsItsOwnColour) {
  HitEventList hits = hits_at({1.0, 1.5});
  hits[0]["color"] = "#2ecf73";
  hits[1]["color"] = "#FACC15";
  auto editor = make(hits);
  QSignalSpy changed(editor.get(), &HitReviewWidget::changed);
  QLineEdit* input = editor->inspector()->value_input();

  input->selectAll();
  // The space replaces the selected text and M follows it, so the box holds " M" while the hit
  // gets the trimmed "M".
  QTest::keyClicks(input, " M");
  EXPECT_EQ(value_of(*editor, 0), "M");
  EXPECT_EQ(color_of(*editor, 0), "#2ECF73");  // the default green, written in upper case
  EXPECT_TRUE(reviewed(*editor, 0));
  EXPECT_EQ(changed.count(), 2);  // one per keystroke

  // A colour of its own stays when the text changes; nothing but whitespace reads as "A".
  QTest::mouseClick(editor->next_button(), Qt::LeftButton);
  input->clear();
  QTest::keyClick(input, Qt::Key_Space);
  EXPECT_EQ(value_of(*editor, 1), "A");
  EXPECT_EQ(color_of(*editor, 1), "#FACC15");
}

TEST_F(HitReviewWidgetTest, VisitingHitsChangesNoneOfThem) {
  HitEventList hits = hits_at({1.0, 1.5, 2.0, 2.5});
  // Hit 3 has a value and a colour of its own, so anything carried over from another hit while
  // moving would show.
  hits[2]["value"] = "D";
  hits[2]["color"] = "#F97316";
  hits[2]["reviewed"] = true;
  auto editor = make(hits);
  QSignalSpy changed(editor.get(), &HitReviewWidget::changed);
  QSignalSpy selected(editor.get(), &HitReviewWidget::selection_changed);

  // Hit 1 becomes a red "C" (a preset, then a swatch), as a shooter sets it.
  HitInspector* inspector = editor->inspector();
  // The preset sets value and colour together; the swatch after it replaces the colour and leaves
  // the "C".
  QTest::mouseClick(inspector->presets()[3], Qt::LeftButton);   // "C"
  QTest::mouseClick(inspector->swatches()[1], Qt::LeftButton);  // red
  ASSERT_EQ(value_of(*editor, 0), "C");
  ASSERT_EQ(color_of(*editor, 0), "#EF4444");
  // Taken after both edits, so any difference at the end must come from moving between hits.
  const HitEventList after_edit = editor->edited_hits();

  // Next, Previous, the strip buttons and select_hit go through every hit and back.
  QTest::mouseClick(editor->next_button(), Qt::LeftButton);
  QTest::mouseClick(editor->next_button(), Qt::LeftButton);
  QTest::mouseClick(editor->hit_strip()->buttons()[3], Qt::LeftButton);
  QTest::mouseClick(editor->previous_button(), Qt::LeftButton);
  QTest::mouseClick(editor->hit_strip()->buttons()[1], Qt::LeftButton);
  // An index past the end stops at the last hit, here 3.
  editor->select_hit(99);
  EXPECT_EQ(editor->current_hit_index(), 3);
  QTest::mouseClick(editor->next_button(), Qt::LeftButton);  // on the last hit: shown again
  EXPECT_EQ(editor->current_hit_index(), 3);
  // The six moves lead to the indexes 1, 2, 3, 2, 1 and 3, and the Next on the last hit adds no
  // signal. The fifth entry, at(4), is therefore 1.
  EXPECT_EQ(selected.count(), 6);
  EXPECT_EQ(selected.at(4).at(0).toInt(), 1);

  EXPECT_EQ(editor->edited_hits(), after_edit);
  EXPECT_EQ(changed.count(), 2);  // the two edits; moving is no edit
  // Starts at 1 because hit 0 was edited above. For i = 2 the expected text is "D  2.00s", from
  // 1.0 + 0.5 * 2.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(editor->hit_strip()->buttons()[i]->text(),
              QStringLiteral("%1  %2s").arg(i == 2 ? "D" : "A").arg(1.0 + 0.5 * i, 0, 'f', 2))
        << i;
  }
  // The value box shows the visited hit's own value.
  editor->select_hit(1);
  EXPECT_EQ(inspector->value_input()->text(), "A");
  EXPECT_EQ(editor->frame_view()->value(), "A");
}

TEST_F(HitReviewWidgetTest, PresetsSwatchesAndCustomColourSetTheHit) {
  auto editor = make(hits_at({1.0, 2.0, 3.0}));
  QSignalSpy changed(editor.get(), &HitReviewWidget::changed);
  HitInspector* inspector = editor->inspector();
  // An ASSERT, since the presets are used by index below and a shorter list must stop the test.
  ASSERT_EQ(inspector->presets().size(), 7);
  QStringList preset_texts;
  for (QPushButton* preset : inspector->presets()) preset_texts << preset->text();
  EXPECT_EQ(preset_texts, (QStringList{"A", "0", "M", "C", "D", "+1", "+3"}));
  EXPECT_EQ(inspector->presets()[2]->toolTip(), "Set this hit to M with color #EF4444");

  QTest::mouseClick(inspector->presets()[2], Qt::LeftButton);  // "M"
  EXPECT_EQ(value_of(*editor, 0), "M");
  EXPECT_EQ(color_of(*editor, 0), "#EF4444");
  EXPECT_EQ(inspector->value_input()->text(), "M");
  // The preset's red is also the second swatch, so the selection mark has to move there from the
  // green one.
  EXPECT_TRUE(inspector->swatches()[1]->property("selected").toBool());
  EXPECT_FALSE(inspector->swatches()[0]->property("selected").toBool());

  QTest::mouseClick(inspector->presets()[1], Qt::LeftButton);  // "0"
  EXPECT_EQ(value_of(*editor, 0), "0");
  EXPECT_EQ(color_of(*editor, 0), "#2ECF73");

  // A swatch changes the colour alone: the strip still reads "0" for the value and takes on the
  // new colour.
  QTest::mouseClick(inspector->swatches()[4], Qt::LeftButton);  // blue
  EXPECT_EQ(color_of(*editor, 0), "#3B82F6");
  EXPECT_EQ(editor->hit_strip()->buttons()[0]->text(), "0  1.00s");
  EXPECT_TRUE(editor->hit_strip()->buttons()[0]->styleSheet().contains("#3B82F6"));

  // The custom colour dialog starts from the hit's colour; its choice is stored in upper case.
  QColor offered;
  // Armed before the click, because the click is expected to return only once the dialog has
  // closed. The timer then fires while the dialog is open and answers it. If no colour dialog is
  // up, offered stays invalid and the comparison below fails.
  QTimer::singleShot(50, [&offered] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    offered = dialog->currentColor();
    EXPECT_EQ(dialog->windowTitle(), "Choose hit color");
    dialog->setCurrentColor(QColor("#a1b2c3"));
    dialog->accept();
  });
  QTest::mouseClick(inspector->custom_color_button(), Qt::LeftButton);
  EXPECT_EQ(offered, QColor("#3B82F6"));
  EXPECT_EQ(color_of(*editor, 0), "#A1B2C3");
  // One signal each for the two presets, the swatch and the custom colour; a preset counts once
  // although it sets two fields.
  EXPECT_EQ(changed.count(), 4);

  QTest::mouseClick(editor->next_button(), Qt::LeftButton);
  EXPECT_EQ(value_of(*editor, 1), "A");
  EXPECT_EQ(color_of(*editor, 1), "#2ECF73");
}

TEST_F(HitReviewWidgetTest, MirroredFrameShowsAndStoresThePositionsMirrored) {
  HitEventList hits = hits_at({1.0, 2.0}, 0.2, 0.3);
  auto editor = make(hits, "horizontal");
  QSignalSpy changed(editor.get(), &HitReviewWidget::changed);
  HitFrameView* view = editor->frame_view();
  EXPECT_EQ(editor->view_controls()->flip_controls()->mode(), "horizontal");
  // Stored positions belong to the unmirrored frame: x = 0.2 is shown at 1 - 0.2 = 0.8, and y
  // stays as it is.
  EXPECT_DOUBLE_EQ(view->position().x(), 0.8);
  EXPECT_DOUBLE_EQ(view->position().y(), 0.3);

  click_frame(view, {0.0, 0.3});  // the left edge of the shown frame
  // The click at 0 on the shown frame is mirrored back before it is stored, as 1 - 0 = 1.
  EXPECT_DOUBLE_EQ(editor->edited_hits()[0]["x"].get<double>(), 1.0);
  EXPECT_TRUE(reviewed(*editor, 0));

  QTest::mouseClick(editor->view_controls()->flip_controls()->horizontal_button(), Qt::LeftButton);
  // Clicking the mirror button that is already active switches it off, which leaves "auto".
  EXPECT_EQ(editor->edited_flip_mode(), "auto");
  EXPECT_DOUBLE_EQ(view->position().x(), 1.0);  // the same stored point, now at the right edge
  EXPECT_DOUBLE_EQ(editor->edited_hits()[0]["x"].get<double>(), 1.0);
  EXPECT_EQ(changed.count(), 3);  // press, release, mirror mode

  QTest::mouseClick(editor->view_controls()->flip_controls()->vertical_button(), Qt::LeftButton);
  EXPECT_EQ(editor->edited_flip_mode(), "vertical");
  // Vertical mirroring turns the shown y into 1 - 0.3 = 0.7. Hit 2, selected next, still has its
  // stored x of 0.2, which this mode leaves alone.
  EXPECT_DOUBLE_EQ(view->position().y(), 0.7);
  editor->select_hit(1);
  EXPECT_DOUBLE_EQ(view->position().x(), 0.2);
  EXPECT_DOUBLE_EQ(view->position().y(), 0.7);

  // A mode the editor does not know is replaced by "auto" and not handed back.
  auto unknown = make(hits, "sideways");
  EXPECT_EQ(unknown->edited_flip_mode(), "auto");
}

TEST_F(HitReviewWidgetTest, ResetGoesBackToTheSuggestionOrTheFirstPosition) {
  HitEventList hits = hits_at({1.0, 2.0}, 0.4, 0.6);
  hits[1]["suggested_x"] = 0.25;
  hits[1]["suggested_y"] = 0.75;
  auto editor = make(hits);
  // Moves the hit away first, so that the reset has something to undo. This hit has no suggestion
  // and returns to the 0.4, 0.6 it was opened with.
  click_frame(editor->frame_view(), {0.9, 0.1});
  QTest::mouseClick(editor->inspector()->reset_button(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(editor->edited_hits()[0]["x"].get<double>(), 0.4);
  EXPECT_DOUBLE_EQ(editor->edited_hits()[0]["y"].get<double>(), 0.6);
  editor->select_hit(1);
  QTest::mouseClick(editor->inspector()->reset_button(), Qt::LeftButton);
  // The suggestion wins over the position the hit came with, which was 0.4, 0.6 here too.
  EXPECT_EQ(editor->frame_view()->position(), QPointF(0.25, 0.75));
  // Nothing but the reset touched this hit, so a reset counts as reviewing it.
  EXPECT_TRUE(reviewed(*editor, 1));
}

TEST_F(HitReviewWidgetTest, SteppingUpdatesButtonsInspectorAndStrip) {
  auto editor = make(hits_at({1.0, 1.5, 2.25}));
  QSignalSpy selected(editor.get(), &HitReviewWidget::selection_changed);
  EXPECT_FALSE(editor->previous_button()->isEnabled());
  EXPECT_TRUE(editor->next_button()->isEnabled());
  EXPECT_EQ(editor->inspector()->title()->text(), "Hit 1");
  EXPECT_EQ(editor->inspector()->time_pill()->text(), "1.00s");
  EXPECT_FALSE(editor->inspector()->marker_preview()->pixmap().isNull());

  HitStrip* strip = editor->hit_strip();
  ASSERT_EQ(strip->buttons().size(), 3);
  EXPECT_EQ(strip->buttons()[2]->text(), "A  2.25s");
  EXPECT_TRUE(strip->buttons()[0]->isChecked());
  QTest::mouseClick(strip->buttons()[2], Qt::LeftButton);
  EXPECT_EQ(editor->current_hit_index(), 2);
  EXPECT_TRUE(strip->buttons()[2]->isChecked());
  EXPECT_FALSE(strip->buttons()[0]->isChecked());
  EXPECT_EQ(editor->inspector()->title()->text(), "Hit 3");
  EXPECT_EQ(editor->inspector()->time_pill()->text(), "2.25s");
  EXPECT_TRUE(editor->previous_button()->isEnabled());
  EXPECT_FALSE(editor->next_button()->isEnabled());
  // After a click on a strip button the keyboard focus is on the frame view, not on the button.
  EXPECT_TRUE(editor->frame_view()->hasFocus());

  editor->next_button()->click();  // on the last hit: redisplays only
  EXPECT_EQ(editor->current_hit_index(), 2);
  QTest::mouseClick(editor->previous_button(), Qt::LeftButton);
  EXPECT_EQ(editor->current_hit_index(), 1);
  // The strip button moved to 2 and Previous to 1. The click on Next in between, made while that
  // button was disabled, adds no signal.
  EXPECT_EQ(selected.count(), 2);
}

TEST_F(HitReviewWidgetTest, ZoomShowsTheTrueScaleAndFitShowsTheWholeFrame) {
  auto editor = make(hits_at({1.0}));
  HitViewControls* controls = editor->view_controls();
  HitFrameView* view = editor->frame_view();
  EXPECT_EQ(controls->zoom_label()->text(), "–");  // the missing video has no frame
  QPixmap frame(1280, 720);
  frame.fill(Qt::gray);
  view->set_frame(frame);
  // The percentage is of the frame's own pixels, not of the fitted size.
  const auto shown = [&] {
    // Shown width in device pixels over the frame's own 1280: a frame drawn 640 wide at a pixel
    // ratio of 1 reads 50%. It is worked out apart from the editor's own display_scale().
    return QStringLiteral("%1%").arg(std::lround(100.0 * view->frame_rect().width() *
                                                 view->devicePixelRatioF() / 1280.0));
  };
  const QString fitted = shown();
  EXPECT_LT(view->display_scale(), 1.0);
  EXPECT_EQ(controls->zoom_label()->text(), fitted);
  QTest::mouseClick(controls->zoom_in_button(), Qt::LeftButton);
  QTest::mouseClick(controls->zoom_in_button(), Qt::LeftButton);
  // Two steps of 1.5 each: 1.5 * 1.5 = 2.25.
  EXPECT_DOUBLE_EQ(view->zoom(), 2.25);
  EXPECT_EQ(controls->zoom_label()->text(), shown());
  EXPECT_NE(controls->zoom_label()->text(), fitted);
  QTest::mouseClick(controls->zoom_out_button(), Qt::LeftButton);
  EXPECT_EQ(controls->zoom_label()->text(), shown());
  QTest::mouseClick(controls->fit_button(), Qt::LeftButton);
  EXPECT_EQ(view->zoom(), 1.0);
  EXPECT_EQ(controls->zoom_label()->text(), fitted);
  // A smaller editor shows the fitted frame smaller, and says so.
  editor->resize(900, 560);
  // Lets the layout pass the new size on to the frame view before the label is read.
  QApplication::processEvents();
  EXPECT_EQ(controls->zoom_label()->text(), shown());
  EXPECT_NE(controls->zoom_label()->text(), fitted);
  EXPECT_EQ(controls->help_label()->text(),
            "Scroll to zoom · Ctrl-drag to pan · Drag to position the hit");
}

TEST_F(HitReviewWidgetTest, ControlsRowStacksWhenNarrowAndReturnsWhenWide) {
  HitViewControls controls("auto");
  controls.resize(900, controls.sizeHint().height());
  controls.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));
  EXPECT_FALSE(controls.is_stacked());
  // Kept before the bar is narrowed, as the height that the stacked layout has to exceed.
  const int one_row = controls.sizeHint().height();
  // The narrowest width the bar allows is where the two groups of buttons must no longer fit side
  // by side.
  controls.resize(controls.minimumWidth(), 200);
  QApplication::processEvents();
  EXPECT_TRUE(controls.is_stacked());
  EXPECT_GT(controls.sizeHint().height(), one_row);
  // The mirror buttons sit below the zoom buttons, inside the bar.
  EXPECT_GT(controls.flip_controls()->y(), controls.fit_button()->mapTo(&controls, QPoint()).y());
  EXPECT_LE(controls.flip_controls()->geometry().right(), controls.width());
  controls.resize(900, 200);
  EXPECT_FALSE(controls.is_stacked());
}

TEST_F(HitReviewWidgetTest, AnUnreadableVideoShowsTheMessageOnEveryHitAndTheMarkerCanBePlaced) {
  QTemporaryDir folder;
  const QString video = folder.filePath("gone.mp4");
  HitReviewWidget editor(video, hits_at({0.5, 1.0}), "auto", false, true);
  editor.resize(1100, 640);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  // Both hits are visited, so the missing picture is handled on a move as well as on opening. The
  // click needs frame_rect() to give a usable area even when there is no frame.
  for (const int index : {0, 1}) {
    editor.select_hit(index);
    EXPECT_TRUE(editor.frame_view()->frame().isNull()) << index;
    click_frame(editor.frame_view(), {0.25, 0.75});
    EXPECT_DOUBLE_EQ(editor.edited_hits()[index]["x"].get<double>(), 0.25);
    EXPECT_DOUBLE_EQ(editor.edited_hits()[index]["y"].get<double>(), 0.75);
  }
}

TEST_F(HitReviewWidgetTest, ShowsTheFrameAndClosingDeletesTheFrameFolder) {
  auto editor = std::make_unique<HitReviewWidget>(generated_video(), hits_at({0.5, 1.0, 3.5}),
                                                  "both", false, true);
  // Read straight after construction without running the event loop, so the first frame must be
  // there when the constructor returns. It is three times the 320x240 of the video in both
  // directions.
  EXPECT_EQ(editor->frame_view()->frame().size(), QSize(960, 720));
  const QString folder = editor->frame_provider()->frames_directory();
  ASSERT_TRUE(QFileInfo::exists(folder));
  // The folder has to go on close, while the editor object still exists; the reset below then
  // destroys an editor whose folder is already gone.
  editor->close();
  EXPECT_FALSE(QFileInfo::exists(folder));
  editor.reset();
}

}  // namespace
}  // namespace reradade_rador_uva::hit_editor
