#include "reradade_rador_uva/ui/page_widgets.hpp"

namespace reradade_rador_uva::ui {

QLabel* styled_label(const QString& text, const char* object_name, QWidget* parent, bool wrapped) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(object_name));
  label->setWordWrap(wrapped);
  return label;
}

}  // namespace reradade_rador_uva::ui
