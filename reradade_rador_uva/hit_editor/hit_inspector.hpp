#pragma once
// The hit editor's side panel for the current hit: its number and time, a preview of its marker,
// the marker text, colour swatches, a custom colour, the preset buttons and the reset of the
// position. It shows what it is given and reports what the user asks for; the editor applies it.
// GUI thread only.

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace reradade_rador_uva::hit_editor {

class HitInspector : public QWidget {
  Q_OBJECT

 public:
  explicit HitInspector(QWidget* parent = nullptr);

  // Title "Hit {index + 1}", the time pill, the marker preview and the selected swatch. The value
  // box is left alone unless `value_text` is given (it keeps what the user is typing).
  void show_hit(int index, double seconds, const QString& value, const QString& color);
  void set_value_text(const QString& value);

  QLabel* title() const { return title_; }
  QLabel* time_pill() const { return time_pill_; }
  QLabel* marker_preview() const { return marker_preview_; }
  QLineEdit* value_input() const { return value_input_; }
  const QList<QPushButton*>& swatches() const { return swatches_; }
  QPushButton* custom_color_button() const { return custom_color_; }
  const QList<QPushButton*>& presets() const { return presets_; }
  QPushButton* reset_button() const { return reset_; }

 signals:
  void value_edited(const QString& text);  // every keystroke of the user
  void color_chosen(const QString& color);  // a swatch, or a valid custom colour, "#RRGGBB"
  void preset_chosen(const QString& value, const QString& color);
  void reset_requested();

 private:
  void choose_custom_color();

  QString color_;  // the shown hit's colour, the custom dialog's start
  QLabel* title_;
  QLabel* time_pill_;
  QLabel* marker_preview_;
  QLineEdit* value_input_;
  QList<QPushButton*> swatches_;
  QPushButton* custom_color_;
  QList<QPushButton*> presets_;
  QPushButton* reset_;
};

}  // namespace reradade_rador_uva::hit_editor
