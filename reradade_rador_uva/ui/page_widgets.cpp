#include "reradade_rador_uva/ui/page_widgets.hpp"

#include "video_tools_app/word_elision.hpp"

namespace reradade_rador_uva::ui {

QLabel* styled_label(const QString& text, const char* object_name, QWidget* parent, bool wrapped) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(object_name));
  label->setWordWrap(wrapped);
  return label;
}

ReviewRail build_review_rail(QWidget* parent) {
  auto* rail = new QFrame(parent);
  rail->setObjectName(QStringLiteral("reviewRail"));
  rail->setMinimumWidth(160);
  auto* layout = new QVBoxLayout(rail);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(7);
  layout->addWidget(new QLabel(QStringLiteral("Analyzed videos"), rail));
  auto* list = new QListWidget(rail);
  list->setObjectName(QStringLiteral("timingReviewList"));
  list->setMinimumWidth(0);
  list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Long names and states are cut at word ends, never inside a word.
  list->setItemDelegate(new video_tools_app::WordElideDelegate(list));
  // Rows take the rail's width and elide long names instead of scrolling sideways.
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setResizeMode(QListView::Adjust);
  list->setUniformItemSizes(true);
  layout->addWidget(list, 1);
  return {rail, layout, list};
}

}  // namespace reradade_rador_uva::ui
