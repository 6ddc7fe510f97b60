/*
 * Builds the export page and carries its widget state three ways: to and from ExportSettings, into
 * the summary text, and into the render choices of an export. An export begins in generate_videos,
 * which writes a manifest, remembers its path in video_manifest_ and emits render_requested. The
 * run ends in load_generated_videos or render_run_failed, and both delete that manifest. While the
 * path is set, the page counts a run as its own, which is how show_render_progress decides whether
 * output concerns it. The paths read back stay in generated_videos_ and decide what the reveal
 * button opens.
 */
#include "reradade_rador_uva/ui/export_page.hpp"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <string>

#include "reradade_rador_uva/ui/export_jobs.hpp"
#include "reradade_rador_uva/ui/export_length.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "reradade_rador_uva/ui/product.hpp"
#include "reradade_rador_uva/video_overlay_modes.hpp"
#include "video_tools_app/form_layout.hpp"
#include "video_tools_app/runtime_paths.hpp"

namespace reradade_rador_uva::ui {
namespace {

using Item = std::pair<const char*, const char*>;

// Each item carries two texts: the label the user sees and, as item data, the value that settings
// and render jobs use. Labels can be reworded freely; a changed value no longer matches what
// profiles have stored. Labels are decoded as UTF-8, values as Latin-1.
QComboBox* combo(const char* object_name, std::initializer_list<Item> items, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(object_name));
  for (const auto& [label, value] : items) {
    box->addItem(QString::fromUtf8(label), QString::fromLatin1(value));
  }
  return box;
}

}  // namespace

// findData gives -1 for an unknown value, which is turned into index 0: "huge" in the video size
// box selects "compact". A change of index emits currentIndexChanged as a user's choice would.
void select_item_data(QComboBox* combo, const QString& value) {
  const int index = combo->findData(value);
  combo->setCurrentIndex(index >= 0 ? index : 0);
}

// A page destroyed during a run still has its manifest on disk; this removes it.
ExportPage::~ExportPage() { discard_manifest(); }

// Every widget gets a Qt parent, so the raw member pointers need no delete. The signals are
// connected last, when all the widgets that refresh_summary reads exist; setting initial values
// above them triggers nothing.
ExportPage::ExportPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->addWidget(styled_label(QStringLiteral("Export finished videos"), "pageHeading", this));
  layout->addWidget(styled_label(
      QStringLiteral("Choose output settings and create videos with confirmed timers and reviewed "
                     "hit markers."),
      "pageDescription", this, true));

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  // Keeps the user from dragging the handle until one of the groups vanishes.
  splitter->setChildrenCollapsible(false);
  splitter_ = splitter;

  auto* settings_group = new QGroupBox(QStringLiteral("Output settings"), splitter);
  auto* settings_layout = new QVBoxLayout(settings_group);
  auto* form = video_tools_app::configure_form_layout(new QFormLayout());
  // A wrapped row grows taller than the splitter and the scroll area learn about (the rows then
  // overlapped); a narrow window puts the two groups under each other instead.
  form->setRowWrapPolicy(QFormLayout::DontWrapRows);
  video_format_ = combo("videoFormat",
                        {{"Original frame", "original"},
                         {"Horizontal 16:9 (center crop)", "horizontal"},
                         {"Vertical 9:16 (center crop)", "vertical"}},
                        settings_group);
  default_correction_ = new hit_editor::FlipControls(QStringLiteral("auto"), settings_group);
  default_correction_->setObjectName(QStringLiteral("defaultCorrection"));
  video_size_ = combo("videoSize",
                      {{"Compact (recommended)", "compact"},
                       {"High quality", "high"},
                       {"Extra small", "extra-small"}},
                      settings_group);
  split_position_ = combo("splitPosition",
                          {{"Upper left", "upper-left"},
                           {"Upper center (social-safe)", "upper-center"},
                           {"Upper right", "upper-right"},
                           {"Middle left", "middle-left"},
                           {"Middle right", "middle-right"},
                           {"Lower left", "lower-left"},
                           {"Lower center", "lower-center"},
                           {"Lower right", "lower-right"}},
                          settings_group);
  default_hit_marker_ =
      combo("defaultHitMarker", {{"A (green)", "A"}, {"0 (green)", "0"}}, settings_group);
  // One object supplies the mode, start and end boxes that become three separate form rows below;
  // choice() and set_choice() then handle them as one unit.
  length_ = new ExportLengthControls(settings_group);
  string_header_ = new QCheckBox(QStringLiteral("Show the string number and time"), settings_group);
  string_header_->setObjectName(QStringLiteral("stringHeader"));
  // Matches the default of ExportSettings::string_header, so a page without applied settings
  // agrees with a fresh record.
  string_header_->setChecked(true);
  string_header_->setToolTip(QStringLiteral(
      "A line over the splits names the string and shows its time so far, as the timer reads it."));
  form->addRow(QStringLiteral("Video format"), video_format_);
  form->addRow(QStringLiteral("Default correction"), default_correction_);
  form->addRow(QStringLiteral("Video size"), video_size_);
  form->addRow(QStringLiteral("Video length"), length_->mode_box());
  form->addRow(QStringLiteral("Starts"), length_->before_box());
  form->addRow(QStringLiteral("Ends"), length_->after_box());
  form->addRow(QStringLiteral("Split position"), split_position_);
  form->addRow(QStringLiteral("Split stack"), string_header_);
  form->addRow(QStringLiteral("Default hit marker"), default_hit_marker_);
  settings_layout->addLayout(form);
  settings_layout->addWidget(new QLabel(QStringLiteral("Save generated videos to"), settings_group));
  folder_ = new video_tools_app::PathPicker(video_tools_app::PathPickerMode::Directory,
                                            QStringLiteral("Choose a folder for generated videos"),
                                            QStringLiteral("All files (*)"), settings_group);
  folder_->setObjectName(QStringLiteral("exportFolder"));
  settings_layout->addWidget(folder_);
  settings_layout->addWidget(styled_label(
      QStringLiteral("Frame corrections are applied to the video while hit marker artwork stays "
                     "upright. Individual orientation edits from Add Hits are preserved."),
      "pageDescription", settings_group, true));
  settings_layout->addStretch(1);

  auto* ready_group = new QGroupBox(QStringLiteral("Ready to generate"), splitter);
  auto* ready_layout = new QVBoxLayout(ready_group);
  summary_ = styled_label(QStringLiteral("Confirm timers and add hits to prepare the export."),
                          "pageDescription", ready_group, true);
  ready_layout->addWidget(summary_);
  progress_ = styled_label(QString(), "pageDescription", ready_group, true);
  progress_->setObjectName(QStringLiteral("exportProgress"));
  // Hidden until the first progress line of a run arrives, so that the empty label takes no room
  // in the layout.
  progress_->hide();
  ready_layout->addWidget(progress_);
  success_ = styled_label(QString(), "workflowSuccess", ready_group, true);
  success_->hide();
  ready_layout->addWidget(success_);
  reveal_ = new QPushButton(QStringLiteral("Reveal videos"), ready_group);
  reveal_->setObjectName(QStringLiteral("quietButton"));
  reveal_->setEnabled(false);
  ready_layout->addWidget(reveal_, 0, Qt::AlignLeft);
  ready_layout->addStretch(1);

  // The order fixes the indexes used below: 0 is the settings group, 1 the summary group. Equal
  // stretch factors share extra space evenly between them.
  splitter->addWidget(settings_group);
  splitter->addWidget(ready_group);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  layout->addWidget(splitter, 1);

  // The new index is ignored, because refresh_summary reads all the widgets again.
  for (QComboBox* box : {video_format_, video_size_, split_position_, default_hit_marker_}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh_summary(); });
  }
  connect(folder_, &video_tools_app::PathPicker::path_changed, this, [this] { refresh_summary(); });
  connect(length_, &ExportLengthControls::changed, this, [this] { refresh_summary(); });
  connect(string_header_, &QCheckBox::toggled, this, [this] { refresh_summary(); });
  // Unlike currentIndexChanged, activated fires for a choice by the user and not for
  // setCurrentIndex. Applying a profile therefore refreshes the summary but does not announce a
  // new default hit value.
  connect(default_hit_marker_, &QComboBox::activated, this,
          [this] { emit default_hit_value_changed(default_hit_value()); });
  connect(reveal_, &QPushButton::clicked, this, [this] { reveal_results(); });
}

// Chooses the splitter's direction from the room the groups need side by side. With a handle of 5
// and minimum widths of 400 and 300, needed is 705: a splitter 705 wide stays horizontal, one 704
// wide turns vertical.
void ExportPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // One handle width is enough for the two groups, which have a single gap between them.
  int needed = splitter_->handleWidth();
  for (int i = 0; i < splitter_->count(); ++i) {
    needed += splitter_->widget(i)->minimumSizeHint().width();
  }
  const Qt::Orientation orientation = splitter_->width() >= needed ? Qt::Horizontal : Qt::Vertical;
  // Resizes come in quick succession while a window is dragged; the splitter is touched just when
  // the direction really changes.
  if (splitter_->orientation() != orientation) splitter_->setOrientation(orientation);
}

// Counterpart of write_settings; a field added to one belongs in the other. Setters that change a
// widget refresh the summary through the connections made in the constructor. A value without a
// matching item shows the first item, and write_settings then returns that item's value instead of
// the stored one.
void ExportPage::apply_settings(const ExportSettings& settings) {
  default_correction_->set_mode(settings.video_flip);
  select_item_data(video_size_, settings.video_size);
  select_item_data(video_format_, settings.video_frame);
  // An unknown position selects the first entry, "upper-left", while a fresh ExportSettings holds
  // "upper-center".
  select_item_data(split_position_, settings.split_position);
  select_item_data(default_hit_marker_, settings.default_hit_value);
  length_->set_choice({settings.video_trim.toStdString(), settings.trim_before_seconds,
                       settings.trim_after_seconds});
  string_header_->setChecked(settings.string_header);
}

// Overwrites just the fields shown on this page. The caller passes a record whose other fields,
// such as the detection thresholds, are already filled, and they stay as they are.
void ExportPage::write_settings(ExportSettings& settings) const {
  settings.video_flip = default_flip_mode();
  settings.video_size = video_size_->currentData().toString();
  settings.video_frame = video_format_->currentData().toString();
  settings.split_position = split_position_->currentData().toString();
  settings.default_hit_value = default_hit_value();
  const TrimChoice trim = length_->choice();
  settings.video_trim = QString::fromStdString(trim.mode);
  settings.trim_before_seconds = trim.before_seconds;
  settings.trim_after_seconds = trim.after_seconds;
  settings.string_header = string_header_->isChecked();
}

QString ExportPage::default_hit_value() const { return default_hit_marker_->currentData().toString(); }
QString ExportPage::default_flip_mode() const { return default_correction_->mode(); }

// Builds the whole text anew from the context and the widgets, so it can be called at any time and
// in any order. With 3 of 5 markers reviewed, the second line reads "3/5 hit markers reviewed".
void ExportPage::refresh_summary() {
  const auto [reviewed, total] = context_.review_counts();
  // An absent folder is a normal state: the summary says so, and generate_videos asks for one.
  const std::optional<QString> folder = folder_->path();
  const QStringList lines = {
      counted(static_cast<long long>(context_.results().size()), QStringLiteral("video")),
      context_.hits_enabled() ? QStringLiteral("%1/%2 hit markers reviewed").arg(reviewed).arg(total)
                              : QStringLiteral("Hit markers disabled"),
      video_format_->currentText() + QStringLiteral(" · ") + video_size_->currentText(),
      trim_summary(length_->choice(), context_.results()),
      QStringLiteral("Split overlay: ") + split_position_->currentText() +
          (string_header_->isChecked() ? QStringLiteral(" · with string and time") : QString()),
      QStringLiteral("Save to: ") + folder.value_or(QStringLiteral("Choose when generating")),
  };
  summary_->setText(lines.join(u'\n'));
}

// Runs in a fixed order: refuse, ask for a folder, check and write the manifest, and only then
// replace the state of the previous export. Each early return comes before that last part, so a
// cancelled or rejected attempt leaves the earlier videos and success message in place.
void ExportPage::generate_videos() {
  // A second start would reach discard_manifest below and delete the file that the running child
  // was given.
  if (context_.run_in_progress()) return;
  if (context_.results().empty()) {
    warn(QStringLiteral("Find and annotate shots in at least one video before creating videos."));
    return;
  }
  std::optional<QString> folder = folder_->path();
  if (!folder) {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Choose a folder for generated videos"), dialog_start_folder());
    // Closing the dialog without a choice gives an empty text and ends the attempt silently.
    if (chosen.isEmpty()) return;
    // The picker keeps the folder, so the next export does not ask again.
    folder_->set_path(chosen);
    folder = chosen;
  }

  // A snapshot of the widgets: changes made on the page after this point do not reach the jobs of
  // this run.
  RenderChoices choices;
  choices.default_flip = default_flip_mode();
  choices.video_size = video_size_->currentData().toString();
  choices.video_frame = video_format_->currentData().toString();
  choices.split_position = split_position_->currentData().toString();
  choices.hits_enabled = context_.hits_enabled();
  choices.trim = length_->choice();
  choices.string_header = string_header_->isChecked();
  // Every record is checked before anything is written: a bad one leaves no manifest behind.
  const QString manifest = new_render_manifest_path();
  try {
    // build_render_jobs is an argument, so it has finished with all the records before
    // write_render_manifest is entered. That is what keeps a bad record from leaving a file.
    write_render_manifest(manifest, build_render_jobs(context_.results(), *folder, choices));
  } catch (const ExportInputError& error) {
    warn(QString::fromUtf8(error.what()));
    return;
  }
  // A manifest still remembered here belongs to a run whose child never started.
  discard_manifest();
  // Must be set before the signal: progress lines and the loading of results are ignored while no
  // manifest is remembered.
  video_manifest_ = manifest;
  generated_videos_.clear();
  clear_success();
  // Stays last, because directly connected slots run inside the emit and may already use the state
  // set above.
  emit render_requested(manifest, *folder);
}

// Reads the results through the remembered manifest, deletes it, and only then reports. Without a
// manifest it just hides the progress line, so a run that was not started here changes nothing
// else.
void ExportPage::load_generated_videos() {
  progress_->hide();
  if (!video_manifest_) return;
  GeneratedVideos generated;
  // The failure is kept as text so that the manifest is deleted on both paths, and before warn
  // opens a box that runs its own event loop.
  QString error;
  try {
    generated = read_generated_videos(*video_manifest_);
  } catch (const std::exception& failure) {
    error = QString::fromUtf8(failure.what());
  }
  discard_manifest();
  if (!error.isEmpty()) {
    warn(QStringLiteral("Could not read generated video results: %1").arg(error));
    return;
  }

  generated_videos_ = generated.paths;
  const auto count = static_cast<long long>(generated_videos_.size());
  // Set for at least one video; a run that produced none leaves the flag as it was.
  if (count > 0) context_.workflow().generated = true;
  set_reveal(QStringLiteral("Reveal videos"), count > 0);
  // Set before the return for an empty result, so the status also tells of a run that created no
  // video.
  context_.set_status(generation_status(generated, context_.hits_enabled()));
  if (count == 0) return;

  // The folder shown is that of the first video, the same file that reveal_results opens.
  const QString folder =
      QDir::toNativeSeparators(QFileInfo(generated_videos_.front()).absolutePath());
  const QString videos = counted(count, QStringLiteral("video"));
  success_->setText(QStringLiteral("✓ Generated %1\nSaved to %2").arg(videos, folder));
  success_->show();
  // Draws attention to the window through the platform, for instance in the taskbar; it has no
  // effect when the window is already active.
  QApplication::alert(window());
  // Comes last because the box blocks here while events continue to be handled; all state is final
  // by then.
  report_generated(videos, folder);
}

// The box closes on any button, and the clicked one is compared afterwards, while the box that
// owns both buttons still exists.
void ExportPage::report_generated(const QString& videos, const QString& folder) {
  // The three texts go into a single arg call, which replaces the markers in one pass. A folder
  // named "clips %3" therefore keeps its name; chained calls would put the file manager's name
  // into it.
  QMessageBox box(QMessageBox::Information, QStringLiteral("Videos generated"),
                  QStringLiteral("Finished generating %1.\n\nSaved to:\n%2\n\nChoose Reveal "
                                 "videos to show them in %3.")
                      .arg(videos, folder, video_tools_app::runtime_paths::file_manager_name()),
                  QMessageBox::Ok, this);
  QPushButton* reveal = box.addButton(QStringLiteral("Reveal videos"), QMessageBox::ActionRole);
  // Pressing Enter just closes the box; opening the file manager takes a deliberate click.
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
  if (box.clickedButton() == reveal) reveal_results();
}

// One call may bring several lines, and the last matching one stays visible: "Generating 1/3"
// followed by "Generating 2/3" leaves the second on the page.
void ExportPage::show_render_progress(const QString& text) {
  if (!video_manifest_) return;  // not this page's run
  for (const QString& line : text.split(u'\n')) {
    // Trimming also removes the carriage return that Windows line ends leave after the split.
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QStringLiteral("Generating "))) {
      progress_->setText(trimmed);
      progress_->show();
    }
  }
}

// Called for failed and cancelled runs alike. generate_videos has already emptied
// generated_videos_, so a click on the button now leads reveal_results to the combined output,
// which fits the label set here.
void ExportPage::render_run_failed() {
  progress_->hide();
  discard_manifest();
  // The run disabled the reveal button; what an earlier analysis saved can still be shown.
  const QString combined = context_.combined_output();
  // The path may be empty, or its file gone since; the button is enabled just when there is
  // something to show.
  set_reveal(QStringLiteral("Reveal results"), !combined.isEmpty() && QFileInfo::exists(combined));
}

// Can be called repeatedly: without a remembered manifest it does nothing. The path is forgotten
// even if the file could not be removed.
void ExportPage::discard_manifest() {
  if (video_manifest_) QFile::remove(*video_manifest_);
  video_manifest_.reset();
}

// Modal: the caller goes on after the user has closed the box.
void ExportPage::warn(const QString& text) {
  QMessageBox::warning(this, QString::fromUtf8(PRODUCT_NAME), text);
}

// Gives an empty text when there is no record or the record names no source; Qt then picks the
// dialog's starting folder.
QString ExportPage::dialog_start_folder() {
  const ResultRecord* result = context_.selected_result();
  if (result == nullptr && !context_.results().empty()) result = &context_.results().front();
  if (result == nullptr) return {};
  const QString source = result_source(*result);
  return source.isEmpty() ? QString() : QFileInfo(source).absolutePath();
}

// Affects just the message. The remembered video paths stay, and forget_generated_videos drops
// those.
void ExportPage::clear_success() {
  success_->clear();
  success_->hide();
}

// Changes the button's look alone. What a click opens is decided in reveal_results at that moment,
// so callers must pass a label that fits generated_videos_ and the combined output.
void ExportPage::set_reveal(const QString& text, bool enabled) {
  reveal_->setText(text);
  reveal_->setEnabled(enabled);
}

// Videos take precedence over the analysis output, and of several videos the first is the one
// revealed. With neither at hand, a click does nothing.
void ExportPage::reveal_results() {
  const bool videos = !generated_videos_.isEmpty();
  const QString target = videos ? generated_videos_.front() : context_.combined_output();
  if (target.isEmpty()) return;
  // The optional holds an error text; an empty one means the file manager was opened.
  const std::optional<QString> error = video_tools_app::runtime_paths::reveal_path(target);
  if (!error) return;
  // The path itself is what the shooter needs then; the box's text can be selected and copied.
  QMessageBox box(QMessageBox::Information, QString::fromUtf8(PRODUCT_NAME),
                  *error + (videos ? QStringLiteral("\n\nThe videos are saved in:\n%1")
                                         .arg(QDir::toNativeSeparators(
                                             QFileInfo(target).absolutePath()))
                                   : QStringLiteral("\n\nThe timer data is saved as:\n%1")
                                         .arg(QDir::toNativeSeparators(target))),
                  QMessageBox::Ok, this);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

}  // namespace reradade_rador_uva::ui
