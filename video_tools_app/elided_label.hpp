#pragma once
// A label that shows its text elided in the middle to the width it gets.

#include <QLabel>
#include <QString>

namespace video_tools_app {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void set_full_text(const QString& text);
  const QString& full_text() const { return full_text_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  QString full_text_;
};

}  // namespace video_tools_app
