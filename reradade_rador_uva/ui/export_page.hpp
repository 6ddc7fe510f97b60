#pragma once
// Page 3 of the main window, stage EXPORT: how the finished videos look (frame format, default
// mirror correction, size, split position, default hit marker), where they go, and the summary of
// what an export would produce. The generate button itself sits in the window's action bar.
//
// What the window calls:
//   apply_settings(settings)      from profiles; write_settings(settings) reads the choices back
//   refresh_summary()             by every refresh of the window
//   generate_videos()             the stage's primary action: checks every record, writes the
//                                 render manifest and asks the window to start the render child
//   load_generated_videos()       a render run succeeded: reads back and reports what it wrote
//   render_run_failed()           a render run failed or was cancelled: deletes the manifest
//   clear_success()               when the results are cleared
//   set_reveal(text, enabled)     after an analysis ("Reveal results") or an export
//   default_hit_value(), default_flip_mode()
// Signals: default_hit_value_changed(value) when the user picks another default hit marker;
// render_requested(manifest, folder) when the render child should start.
// User-interface thread only.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QWidget>

#include <optional>

#include "reradade_rador_uva/hit_editor/flip_controls.hpp"
#include "reradade_rador_uva/ui/export_settings.hpp"
#include "reradade_rador_uva/ui/window_context.hpp"
#include "video_tools_app/path_picker.hpp"

namespace reradade_rador_uva::ui {

class ExportLengthControls;

class ExportPage : public QWidget {
  Q_OBJECT

 public:
  explicit ExportPage(WindowContext& context, QWidget* parent = nullptr);
  ~ExportPage() override;

  void apply_settings(const ExportSettings& settings);
  void write_settings(ExportSettings& settings) const;
  void refresh_summary();
  void generate_videos();
  void load_generated_videos();
  void render_run_failed();
  // Output of the running child: the render child's progress lines ("Generating 2/3 · …") are
  // shown whole on the page while its run is under way; other output is ignored.
  void show_render_progress(const QString& text);
  void clear_success();
  void set_reveal(const QString& text, bool enabled);

  QString default_hit_value() const;
  QString default_flip_mode() const;
  const QStringList& generated_videos() const { return generated_videos_; }
  void forget_generated_videos() { generated_videos_.clear(); }

  QComboBox* video_format() const { return video_format_; }
  hit_editor::FlipControls* default_correction() const { return default_correction_; }
  QComboBox* video_size() const { return video_size_; }
  QComboBox* split_position() const { return split_position_; }
  QComboBox* default_hit_marker() const { return default_hit_marker_; }
  ExportLengthControls* length() const { return length_; }
  QCheckBox* string_header_box() const { return string_header_; }
  QPushButton* reveal_button() const { return reveal_; }
  video_tools_app::PathPicker* folder_picker() const { return folder_; }
  QLabel* summary_label() const { return summary_; }
  QLabel* success_label() const { return success_; }
  QLabel* progress_label() const { return progress_; }
  // The render manifest of the run under way; absent between runs.
  const std::optional<QString>& video_manifest() const { return video_manifest_; }
  // The settings group beside the summary group, or above it in a narrow window.
  Qt::Orientation groups_orientation() const { return splitter_->orientation(); }

 signals:
  void default_hit_value_changed(const QString& value);
  void render_requested(const QString& manifest, const QString& output_folder);

 private:
  void resizeEvent(QResizeEvent* event) override;
  void reveal_results();
  // The "Videos generated" box, with a button that reveals them.
  void report_generated(const QString& videos, const QString& folder);
  // The folder of the selected record's video, else of the first record's: where the folder
  // dialog starts.
  QString dialog_start_folder();
  void discard_manifest();
  void warn(const QString& text);

  WindowContext& context_;
  QSplitter* splitter_;
  QComboBox* video_format_;
  hit_editor::FlipControls* default_correction_;
  QComboBox* video_size_;
  QComboBox* split_position_;
  QComboBox* default_hit_marker_;
  ExportLengthControls* length_;
  QCheckBox* string_header_;
  video_tools_app::PathPicker* folder_;
  QLabel* summary_;
  QLabel* success_;
  QLabel* progress_;
  QPushButton* reveal_;
  QStringList generated_videos_;
  std::optional<QString> video_manifest_;
};

// Selects the item whose data equals the value; the first item when none does.
void select_item_data(QComboBox* combo, const QString& value);

}  // namespace reradade_rador_uva::ui
