#pragma once
// The how-to dialog: the four workflow steps in numbered cards. The caller decides when to show
// it and stores the state of its "Don’t show this tutorial again" box.

#include <QCheckBox>
#include <QDialog>

namespace reradade_rador_uva::ui {

class HowToTutorialDialog : public QDialog {
  Q_OBJECT

 public:
  explicit HowToTutorialDialog(QWidget* parent = nullptr);

  // Unticked when built; the caller sets it from the setting and reads it after the dialog
  // closes, however it was closed.
  QCheckBox* do_not_show_again;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace reradade_rador_uva::ui
