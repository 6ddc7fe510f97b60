#pragma once
// Answers the next modal message box that the code under test opens, and keeps what it showed.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace video_tools_app::testing {

struct ShownBox {
  bool shown = false;
  QString title;
  QString text;
  QString informative_text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  QString default_button;
};

// Clicks the button with `button_text` (or closes the box with Escape when empty) as soon as a
// message box is the active modal widget. The returned record fills in when that happens.
inline std::shared_ptr<ShownBox> answer_next_box(const QString& button_text) {
  auto shown = std::make_shared<ShownBox>();
  auto* poll = new QTimer(qApp);
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, button_text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    shown->shown = true;
    shown->title = box->windowTitle();
    shown->text = box->text();
    shown->informative_text = box->informativeText();
    shown->icon = box->icon();
    for (QAbstractButton* button : box->buttons()) shown->buttons.append(button->text());
    if (box->defaultButton()) shown->default_button = box->defaultButton()->text();
    for (QAbstractButton* button : box->buttons()) {
      if (!button_text.isEmpty() && button->text().remove(u'&') == QString(button_text).remove(u'&')) {
        button->click();
        return;
      }
    }
    box->reject();
  });
  poll->start();
  return shown;
}

}  // namespace video_tools_app::testing
