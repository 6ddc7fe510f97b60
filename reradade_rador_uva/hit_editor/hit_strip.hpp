#pragma once
// The row of hit buttons below the hit editor's frame: one checkable button per hit reading
// "{value}  {seconds}s" in the hit's colour, the current one filled. Scrolls to keep the current
// button in view (a vertical wheel turn scrolls the row sideways). GUI thread only.

#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

namespace reradade_rador_uva::hit_editor {

class HitStrip : public QScrollArea {
  Q_OBJECT

 public:
  explicit HitStrip(int hit_count, QWidget* parent = nullptr);

  void set_hit(int index, const QString& value, const QString& color, double seconds);
  // Checks the button of `index`, unchecks the others and scrolls it into view.
  void set_current(int index);
  const QList<QPushButton*>& buttons() const { return buttons_; }

 signals:
  void hit_clicked(int index);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  QList<QPushButton*> buttons_;
};

// The style of one hit button: text and border in the hit's colour, filled when checked.
QString hit_button_style(const QString& color);

}  // namespace reradade_rador_uva::hit_editor
