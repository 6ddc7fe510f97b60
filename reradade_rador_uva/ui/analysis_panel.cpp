/*
 * Builds the panel's whole widget tree once, in the constructor: a heading over a horizontal
 * splitter, with the analysis list and its summary on the left and the profile selector and
 * settings tabs on the right. The controls that others need are kept as members and handed out
 * through the header's getters; the constructor itself connects no signals, so whoever holds the
 * panel wires them. The corrections check box is different: it arrives from
 * make_keep_corrections_box already tied to its stored setting. Qt parents own the widgets, so the
 * raw pointers need no cleanup.
 */
#include "reradade_rador_uva/ui/analysis_panel.hpp"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

#include "reradade_rador_uva/ui/corrections_notice.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"

namespace reradade_rador_uva::ui {
namespace {

// Wraps a tab page in a frameless scroll area. The scroll area takes ownership of the content,
// which is why both pages can be created without a parent and must not be deleted elsewhere.
QScrollArea* tab_scroll(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  // The page follows the width of the viewport. Without this it would keep its own size, and with
  // the horizontal bar switched off a wide page would be cut at the right.
  scroll->setWidgetResizable(true);
  // The tabs scroll up and down only; their forms and wrapped notes fit the column's width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

AnalysisPanel::AnalysisPanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(styled_label(QStringLiteral("Find shots and timers"), "pageHeading", this));
  layout->addWidget(styled_label(
      QStringLiteral("Zodezo first identifies shot timing, timer data, and tentative target "
                     "positions. Annotation begins after detection finishes."),
      "pageDescription", this, true));

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  // Dragging the handle stops at a pane's minimum width instead of folding the pane away.
  splitter->setChildrenCollapsible(false);

  auto* status_pane = new QFrame(splitter);
  status_pane->setObjectName(QStringLiteral("contentPanel"));
  // Half a window at the default size leaves about 560 pixels for both panes: the settings keep
  // room for their tabs, labels and number fields, the status list wraps long names. A narrower
  // window puts the panel under the sources, with the whole width (start_page.hpp).
  status_pane->setMinimumWidth(170);
  auto* status_layout = new QVBoxLayout(status_pane);
  status_layout->setContentsMargins(16, 16, 16, 14);
  status_layout->setSpacing(9);
  status_layout->addWidget(new QLabel(QStringLiteral("Shot finding"), status_pane));
  list_ = new AnalysisList(status_pane);
  // The stretch of 1 gives the list all spare height; the summary below it takes just what its
  // wrapped text needs.
  status_layout->addWidget(list_, 1);
  summary_ = styled_label(QStringLiteral("Add videos to see their analysis status."),
                          "pageDescription", status_pane, true);
  status_layout->addWidget(summary_);

  auto* settings_pane = new QWidget(splitter);
  // Together with the 170 of the status pane this makes 530, so at about 560 pixels only some 30
  // remain for the handle and for shifting it. Raising either minimum uses up that reserve.
  settings_pane->setMinimumWidth(360);
  auto* settings_layout = new QVBoxLayout(settings_pane);
  settings_layout->setContentsMargins(12, 0, 0, 0);
  settings_layout->setSpacing(12);

  auto* profile_group = new QGroupBox(QStringLiteral("Profile"), settings_pane);
  auto* profile_layout = new QVBoxLayout(profile_group);
  profiles_ = new QComboBox(profile_group);
  profiles_->setObjectName(QStringLiteral("profileSelector"));
  profile_layout->addWidget(profiles_);
  auto* profile_buttons = new QHBoxLayout();
  profile_buttons->addStretch(1);
  save_ = new QPushButton(QStringLiteral("Save"), profile_group);
  save_->setObjectName(QStringLiteral("saveProfileButton"));
  save_as_ = new QPushButton(QStringLiteral("Save as…"), profile_group);
  save_as_->setObjectName(QStringLiteral("saveProfileAsButton"));
  profile_buttons->addWidget(save_);
  profile_buttons->addWidget(save_as_);
  profile_layout->addLayout(profile_buttons);
  settings_layout->addWidget(profile_group);

  tabs_ = new QTabWidget(settings_pane);
  tabs_->setObjectName(QStringLiteral("settingsTabs"));

  auto* results = new QWidget();
  auto* results_layout = new QVBoxLayout(results);
  results_layout->setContentsMargins(4, 12, 4, 12);
  results_layout->setSpacing(12);
  auto* saving = new QGroupBox(QStringLiteral("Saving results"), results);
  auto* saving_layout = new QVBoxLayout(saving);
  saving_layout->setContentsMargins(6, 8, 6, 8);
  save_file_ = new QCheckBox(QStringLiteral("Save a copy as a text file"), saving);
  save_file_->setObjectName(QStringLiteral("saveTextFileBox"));
  output_ = new video_tools_app::PathPicker(video_tools_app::PathPickerMode::Save,
                                            QStringLiteral("Save Vuzudera timer data"),
                                            QStringLiteral("Text files (*.txt)"), saving);
  output_->setObjectName(QStringLiteral("timerDataPicker"));
  // Matches the check box, which starts unchecked. The constructor does not link the two, so code
  // that ticks the box through save_file_box() has to enable the picker as well.
  output_->setEnabled(false);
  saving_layout->addWidget(save_file_);
  saving_layout->addWidget(output_);
  saving_layout->addWidget(styled_label(
      QStringLiteral("Results stay available to copy in the app. Saving is optional and creates "
                     "one file for the complete batch."),
      "pageDescription", saving, true));
  results_layout->addWidget(saving);
  auto* corrections = new QGroupBox(QStringLiteral("Your corrections"), results);
  auto* corrections_layout = new QVBoxLayout(corrections);
  corrections_layout->setContentsMargins(6, 8, 6, 8);
  // Not kept as a member: the box reads and writes the application settings by itself, so it takes
  // no part in saving or applying a profile.
  corrections_layout->addWidget(make_keep_corrections_box(corrections));
  corrections_layout->addWidget(styled_label(
      QStringLiteral("Stored on this computer only, to improve shot detection: the sound around "
                     "each shot you corrected, without the video or its name."),
      "pageDescription", corrections, true));
  results_layout->addWidget(corrections);
  // Takes the spare height, so the two groups stay at the top instead of spreading over a tall
  // tab.
  results_layout->addStretch(1);
  tabs_->addTab(tab_scroll(results, tabs_), QStringLiteral("Results"));

  detection_ = new DetectionSettings();
  tabs_->addTab(tab_scroll(detection_, tabs_), QStringLiteral("Advanced detection"));
  settings_layout->addWidget(tabs_, 1);

  // The panes are already children of the splitter; adding them in this order fixes status as
  // index 0 and settings as index 1, which the stretch factors and sizes below depend on.
  splitter->addWidget(status_pane);
  splitter->addWidget(settings_pane);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  // These act as weights when the real width differs from their sum of 1060. At 560 pixels the
  // settings' share would be about 217, so their minimum of 360 takes over and the list gets the
  // rest.
  splitter->setSizes({650, 410});
  // The settings tabs would ask for the whole height of "Advanced detection"; they scroll
  // instead, so the page fits the window without a scroll bar of its own.
  splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
  layout->addWidget(splitter, 1);
}

}  // namespace reradade_rador_uva::ui
