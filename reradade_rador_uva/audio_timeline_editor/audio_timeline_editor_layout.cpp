// The editor's widgets: the media column (video over the timeline panel), the tools column, the
// icon buttons and the window shortcuts. The editing behaviour is in
// audio_timeline_editor_dialog.cpp.

#include <QComboBox>
#include <algorithm>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "reradade_rador_uva/audio_timeline_editor/audio_timeline_editor_dialog.hpp"
#include "reradade_rador_uva/audio_timeline_editor/audio_notice.hpp"
#include "reradade_rador_uva/audio_timeline_editor/marker_strip.hpp"
#include "video_tools_app/icons.hpp"

namespace reradade_rador_uva::audio_timeline_editor {
namespace {

// The one setting of the editor: whether the waveform is drawn on the decibel scale.
const char* const WAVEFORM_DECIBELS_SETTING = "timeline/waveform-decibels";

// The shared object name lets one style sheet rule reach each heading made here. The parent owns
// the label.
QLabel* section_title(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName("sectionTitle");
  return label;
}

// The colour is set on the label itself, so the legend uses the same marker colour constants as
// the strip's buttons.
QLabel* legend_label(const QString& text, const char* color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(color));
  return label;
}

}  // namespace

// Makes a button that shows only an icon, so the text goes to the tooltip and to screen readers.
// The button is also recorded in icon_buttons_ with its icon name, from which refresh_icons()
// draws it again. Its first parent is the dialog; adding it to a layout moves it to that layout's
// widget.
QPushButton* AudioTimelineEditorDialog::make_icon_button(const QString& icon_name,
                                                         const QString& text) {
  auto* button = new QPushButton(this);
  button->setIconSize(QSize(18, 18));
  button->setFixedSize(36, 34);
  button->setToolTip(text);
  button->setAccessibleName(text);
  icon_buttons_.emplace_back(button, icon_name);
  button->setIcon(video_tools_app::workflow_icon(
      icon_name, palette().color(QPalette::ButtonText),
      palette().color(QPalette::Disabled, QPalette::ButtonText), 18));
  return button;
}

// A drawn icon keeps the colours it was made with, so after a palette change each recorded button
// needs a new one. Recorded buttons are used without a null check and must therefore live as long
// as this can be called.
void AudioTimelineEditorDialog::refresh_icons() {
  for (auto& [button, icon_name] : icon_buttons_) {
    button->setIcon(video_tools_app::workflow_icon(
        icon_name, palette().color(QPalette::ButtonText),
        palette().color(QPalette::Disabled, QPalette::ButtonText), 18));
  }
}

// Builds the header, the waveform timeline and the marker strip, top to bottom. It reads duration
// and markers, so both must be set before the call. It also creates timeline, which
// build_tools_column() and build_decibel_toggle() use, so it has to run before them.
QWidget* AudioTimelineEditorDialog::build_timeline_panel(const TimelineEditorInput& input) {
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto* header = new QWidget(panel);
  header->setFixedHeight(42);
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(0, 2, 0, 2);
  audio_notice_ = new AudioNotice(header);
  // A fixed width keeps the play button still while the notice changes. With equal stretches on
  // both sides, the button is centred as long as the time display also stays at 150 px.
  audio_notice_->setFixedWidth(150);
  header_layout->addWidget(audio_notice_);
  header_layout->addStretch(1);
  play_button_ = make_icon_button("play", "Play");
  header_layout->addWidget(play_button_);
  connect(play_button_, &QPushButton::clicked, this, [this] { toggle_playback(); });
  header_layout->addStretch(1);
  time_display_ = new QLabel("00:00.00 / 00:00.00", header);
  time_display_->setObjectName("timelineTimeDisplay");
  // 150 px, or more when the font needs it for an hour-long video's "0:00:00.00 / 0:00:00.00".
  time_display_->setFixedWidth(std::max(
      150, time_display_->fontMetrics().horizontalAdvance("0:00:00.00 / 0:00:00.00") + 6));
  time_display_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  header_layout->addWidget(time_display_);
  layout->addWidget(header);

  timeline = new AudioMarkerTimeline(panel);
  timeline->setMinimumHeight(96);
  timeline->set_content(duration, input.waveform, markers);
  // The stretch gives the waveform all the spare height; the strip below it sets its own fixed
  // height.
  layout->addWidget(timeline, 1);

  strip_ = new MarkerStrip(panel);
  layout->addWidget(strip_);
  return panel;
}

// Restores the saved waveform scale and returns the button that switches it. The timeline must
// already exist, because the scale is applied to it here.
QPushButton* AudioTimelineEditorDialog::build_decibel_toggle(QWidget* parent) {
  auto* button = new QPushButton("dB", parent);
  button->setObjectName("waveformDecibelScale");
  button->setCheckable(true);
  button->setFixedSize(36, 34);
  button->setStyleSheet("padding: 0px;");
  const QString text = "Decibel scale: quiet sounds show larger";
  button->setToolTip(text);
  button->setAccessibleName(text);
  const bool decibels = QSettings().value(WAVEFORM_DECIBELS_SETTING, false).toBool();
  // The button is set before toggled is connected, so restoring the state does not write the
  // setting back. For the same reason the timeline has to be given its first scale directly on the
  // next line.
  button->setChecked(decibels);
  timeline->set_waveform_scale(decibels ? WaveformScale::decibels : WaveformScale::linear);
  connect(button, &QPushButton::toggled, this, [this](bool checked) {
    timeline->set_waveform_scale(checked ? WaveformScale::decibels : WaveformScale::linear);
    QSettings().setValue(WAVEFORM_DECIBELS_SETTING, checked);
  });
  return button;
}

// Builds the right-hand column inside a vertical scroll area, so that a low window can still reach
// every tool. The zoom buttons connect straight to timeline, which must exist by now.
QWidget* AudioTimelineEditorDialog::build_tools_column() {
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("timelineToolsScroll");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The column is 188 px wide, which leaves 206 - 188 = 18 px for the vertical scroll bar. The
  // horizontal bar is off, so contents wider than the column could not be scrolled to.
  scroll->setFixedWidth(206);

  auto* tools = new QFrame(scroll);
  tools->setObjectName("timelineTools");
  tools->setFixedWidth(188);
  auto* column = new QVBoxLayout(tools);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(7);

  column->addWidget(section_title("Playback", tools));
  auto* speed_row = new QHBoxLayout();
  auto* speed_label = new QLabel("Speed", tools);
  speed_selector_ = new QComboBox(tools);
  speed_selector_->setObjectName("timelineSpeed");
  speed_selector_->setToolTip("Playback speed (J slower, L faster)");
  speed_selector_->setAccessibleName("Playback speed");
  for (const double speed : PLAYBACK_SPEEDS) {
    // The number itself is stored as item data beside the text, so the speed is looked up by value
    // and not parsed from a label such as "1.5×".
    speed_selector_->addItem(QString::number(speed) + QString::fromUtf8("×"), speed);
  }
  // PLAYBACK_SPEEDS has to contain 1.0: findData() returns -1 for a missing value, which would
  // leave the selector with nothing chosen.
  speed_selector_->setCurrentIndex(speed_selector_->findData(1.0));
  speed_selector_->setFocusPolicy(Qt::NoFocus);  // the editor's keys stay with the editor
  speed_label->setBuddy(speed_selector_);
  speed_row->addWidget(speed_label);
  speed_row->addWidget(speed_selector_, 1);
  column->addLayout(speed_row);

  column->addWidget(section_title("Waveform", tools));
  auto* zoom_row = new QHBoxLayout();
  auto* zoom_in = make_icon_button("zoom-in", "Zoom in");
  auto* zoom_out = make_icon_button("zoom-out", "Zoom out");
  auto* fit = make_icon_button("maximize-2", "Fit the full timeline");
  for (QPushButton* button : {zoom_in, zoom_out, fit}) zoom_row->addWidget(button);
  zoom_row->addWidget(build_decibel_toggle(tools));
  zoom_row->addStretch(1);
  column->addLayout(zoom_row);
  connect(zoom_in, &QPushButton::clicked, timeline, &AudioMarkerTimeline::zoom_in);
  connect(zoom_out, &QPushButton::clicked, timeline, &AudioMarkerTimeline::zoom_out);
  connect(fit, &QPushButton::clicked, timeline, &AudioMarkerTimeline::zoom_to_fit);

  column->addWidget(section_title("Marker tools", tools));
  kind_selector_ = new QComboBox(tools);
  kind_selector_->setObjectName("timelineMarkerType");
  // The item data holds the marker kind, so the visible names can change without touching the
  // logic. Candidate kinds are not offered, since a person adds only definite markers.
  kind_selector_->addItem("Shot", QString(KIND_SHOT));
  kind_selector_->addItem("Timer", QString(KIND_TIMER));
  kind_selector_->addItem("Reload", QString(KIND_RELOAD));
  column->addWidget(kind_selector_);
  auto* marker_row = new QHBoxLayout();
  // This title matches "Shot", the item that is current after filling the selector. Later changes
  // of kind go through update_add_button_title(), which is connected only at the end of this
  // method.
  add_button_ = make_icon_button("plus", "Add shot");
  delete_button_ = make_icon_button("trash-2", "Delete selected marker");
  accept_button_ = make_icon_button("check", "Use possible timer");
  for (QPushButton* button : {add_button_, delete_button_, accept_button_}) {
    marker_row->addWidget(button);
  }
  marker_row->addStretch(1);
  column->addLayout(marker_row);

  column->addWidget(section_title("Selected time", tools));
  time_box_ = new QDoubleSpinBox(tools);
  time_box_->setObjectName("timelineSelectedTime");
  // The lower bound of 0.01 keeps the range from collapsing when the duration is zero.
  time_box_->setRange(0.0, std::max(duration, 0.01));
  time_box_->setDecimals(2);
  time_box_->setSingleStep(0.01);
  time_box_->setSuffix(" s");
  // Half-typed numbers are not reported as value changes. The typed time is applied on
  // editingFinished, that is on Return or when the box loses focus.
  time_box_->setKeyboardTracking(false);
  column->addWidget(time_box_);

  // Signed amounts rather than arrows, which read as "previous / next marker": earlier on the
  // left, later on the right, the larger step on top.
  auto* nudge_grid = new QGridLayout();
  // Two 82 px buttons and this 4 px gap make 168 px, exactly the 188 px column less its two 10 px
  // margins. Widening any of them means widening the column.
  nudge_grid->setHorizontalSpacing(4);
  nudge_grid->setVerticalSpacing(4);
  const struct {
    const char* label;
    const char* text;
    double offset;
  } nudges[] = {{"\u22120.10 s", "Nudge the marker 0.10 seconds earlier", -0.10},
                {"+0.10 s", "Nudge the marker 0.10 seconds later", 0.10},
                {"\u22120.01 s", "Nudge the marker 0.01 seconds earlier", -0.01},
                {"+0.01 s", "Nudge the marker 0.01 seconds later", 0.01}};
  for (int i = 0; i < 4; ++i) {
    const auto& nudge = nudges[i];
    // The minus sign in the labels is U+2212, not an ASCII hyphen, so the bytes have to be read as
    // UTF-8.
    auto* button = new QPushButton(QString::fromUtf8(nudge.label), tools);
    button->setObjectName("timelineNudgeButton");
    button->setFixedSize(82, 32);
    button->setStyleSheet("padding: 0px;");
    button->setToolTip(nudge.text);
    button->setAccessibleName(nudge.text);
    // Copied by value because the click comes long after the local nudges array has gone;
    // capturing the entry by reference would dangle.
    const double offset = nudge.offset;
    connect(button, &QPushButton::clicked, this, [this, offset] { nudge_selected(offset); });
    // The array is laid out row by row: entry 2, the -0.01 s step, lands in row 2 / 2 = 1 and
    // column 2 % 2 = 0.
    nudge_grid->addWidget(button, i / 2, i % 2);
  }
  column->addLayout(nudge_grid);

  column->addWidget(section_title("Markers", tools));
  summary_ = new QLabel(tools);
  summary_->setObjectName("timelineSummary");
  summary_->setWordWrap(true);
  column->addWidget(summary_);
  column->addWidget(legend_label("● Shot", SHOT_COLOR, tools));
  column->addWidget(legend_label("● Timer", TIMER_COLOR, tools));
  column->addWidget(legend_label("● Reload", RELOAD_COLOR, tools));
  // One entry serves both possible shots and possible timers, because TimelineMarker::color()
  // gives all candidates the same colour.
  column->addWidget(legend_label("◇ Possible", CANDIDATE_COLOR, tools));

  column->addStretch(1);
  // This text is written by hand and not derived from install_shortcuts(), so a changed key has to
  // be changed in both places.
  auto* help = new QLabel(
      "Space play · J/L speed · ←/→ seek · ,/. frame · Home/End · [/] marker · S shot · "
      "T timer · R reload · A accept · Delete",
      tools);
  help->setObjectName("pageDescription");
  help->setWordWrap(true);
  column->addWidget(help);

  scroll->setWidget(tools);

  // The handlers are connected last on purpose. Filling a combo box and choosing its first item
  // already emit currentIndexChanged, which would otherwise call into the player and the button
  // title while the column is half built.
  connect(kind_selector_, &QComboBox::currentIndexChanged, this,
          [this] { update_add_button_title(); });
  connect(speed_selector_, &QComboBox::currentIndexChanged, this,
          [this] { player->setPlaybackRate(playback_speed()); });
  connect(add_button_, &QPushButton::clicked, this, [this] { add_selected_kind_at_player(); });
  connect(delete_button_, &QPushButton::clicked, this, [this] { remove_selected_marker(); });
  connect(accept_button_, &QPushButton::clicked, this, [this] { accept_selected_candidate(); });
  connect(time_box_, &QDoubleSpinBox::editingFinished, this, [this] { apply_typed_time(); });
  return scroll;
}

// Binds the editor's keys. Each shortcut is owned by the dialog and has window context, so it does
// not depend on which child widget holds the focus.
void AudioTimelineEditorDialog::install_shortcuts() {
  const auto shortcut = [this](const QKeySequence& keys, auto action) {
    auto* item = new QShortcut(keys, this);
    item->setContext(Qt::WindowShortcut);
    connect(item, &QShortcut::activated, this, action);
  };
  shortcut(QKeySequence(Qt::Key_Space), [this] { toggle_playback(); });
  shortcut(QKeySequence(Qt::Key_K), [this] { toggle_playback(); });
  shortcut(QKeySequence(Qt::Key_J), [this] { step_playback_speed(-1); });
  shortcut(QKeySequence(Qt::Key_L), [this] { step_playback_speed(+1); });
  shortcut(QKeySequence(Qt::Key_Delete), [this] { remove_selected_marker(); });
  shortcut(QKeySequence(Qt::Key_Backspace), [this] { remove_selected_marker(); });
  shortcut(QKeySequence(Qt::Key_A), [this] { accept_selected_candidate(); });
  const struct {
    Qt::Key key;
    const char* kind;
  } kinds[] = {{Qt::Key_S, KIND_SHOT}, {Qt::Key_T, KIND_TIMER}, {Qt::Key_R, KIND_RELOAD}};
  for (const auto& entry : kinds) {
    // Held as std::string so that the comparison with KIND_SHOT below compares text and not
    // pointers, and so that the lambda owns its copy.
    const std::string kind = entry.kind;
    shortcut(QKeySequence(entry.key), [this, kind] {
      set_selected_kind(kind);
      // Only a shot gets its time from shot_time_near_player(); timers and reloads go exactly
      // where the playhead is.
      add_marker(kind, kind == KIND_SHOT ? shot_time_near_player() : player_seconds());
    });
  }
  shortcut(QKeySequence(Qt::Key_BracketLeft), [this] { jump_to_marker(-1); });
  shortcut(QKeySequence(Qt::Key_BracketRight), [this] { jump_to_marker(+1); });
  // The target is not limited here: with the playhead at 0.10 s this asks for -0.15 s, so seek()
  // has to cope with times outside the video.
  shortcut(QKeySequence(Qt::Key_Left), [this] { seek(player_seconds() - 0.25); });
  shortcut(QKeySequence(Qt::Key_Right), [this] { seek(player_seconds() + 0.25); });
  shortcut(QKeySequence(Qt::Key_Comma), [this] { step_frame(-1); });
  shortcut(QKeySequence(Qt::Key_Period), [this] { step_frame(+1); });
  shortcut(QKeySequence(Qt::Key_Home), [this] { seek(0.0); });
  shortcut(QKeySequence(Qt::Key_End), [this] { seek(duration); });
  // A platform may define several key combinations for zooming, so each one gets its own shortcut.
  for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::ZoomIn)) {
    shortcut(keys, [this] { timeline->zoom_in(); });
  }
  for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::ZoomOut)) {
    shortcut(keys, [this] { timeline->zoom_out(); });
  }
}

}  // namespace reradade_rador_uva::audio_timeline_editor
