#pragma once
// A label that shows its text elided to the width it gets (in the middle unless told otherwise),
// at word ends where the text has them.

#include <QLabel>
#include <QString>

namespace video_tools_app {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

  void set_full_text(const QString& text);
  const QString& full_text() const { return full_text_; }
  // Where the ellipsis goes: Qt::ElideMiddle keeps both ends of paths, Qt::ElideRight the start
  // of sentences.
  void set_elide_mode(Qt::TextElideMode mode);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();

  QString full_text_;
  Qt::TextElideMode mode_ = Qt::ElideMiddle;
};

}  // namespace video_tools_app
