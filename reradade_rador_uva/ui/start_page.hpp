#pragma once
// Page 0 of the main window: the sources on the left and the analysis panel on the right, or,
// when the window is too narrow for both side by side (a small laptop screen), the analysis panel
// under the sources, in the page's vertical scroll area. User-interface thread only.

#include <QBoxLayout>
#include <QWidget>

namespace reradade_rador_uva::ui {

class StartPage : public QWidget {
  Q_OBJECT

 public:
  // Takes both halves as children.
  StartPage(QWidget* sources, QWidget* analysis, QWidget* parent = nullptr);

  bool is_stacked() const { return layout_->direction() == QBoxLayout::TopToBottom; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void arrange(int width);

  QBoxLayout* layout_;
  QWidget* sources_;
  QWidget* analysis_;
};

}  // namespace reradade_rador_uva::ui
