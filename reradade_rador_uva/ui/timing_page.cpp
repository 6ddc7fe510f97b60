#include "reradade_rador_uva/ui/timing_page.hpp"

#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "video_tools_app/path_list_widget.hpp"
#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

using video_tools_app::PATH_ROLE;
namespace path_text = video_tools_app::path_text;

const QString kPlaceholderTitle = QStringLiteral("Select a video to confirm");
const QString kPlaceholderText =
    QStringLiteral("Choose an analyzed video to load the Dozodudaz-style timing editor.");

// Possible timers plus the possible shots that pass the record's review threshold.
long long optional_count(const ResultRecord& result) {
  long long count = 0;
  const auto it = result.find(result_keys::TIMER_REVIEW_CANDIDATES);
  if (it != result.end() && it->is_array()) count += static_cast<long long>(it->size());
  const double threshold = lenient_number(member(result, result_keys::SHOT_RECOVERY_THRESHOLD), 0.0);
  count += static_cast<long long>(visible_shot_suggestions(result, threshold).size());
  return count;
}

}  // namespace

TimingPage::TimingPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(12);
  layout->addWidget(styled_label(QStringLiteral("Confirm timers and shot timing"), "pageHeading", this));
  layout->addWidget(styled_label(
      QStringLiteral("Review every video with synchronized video, waveform, markers, and keyboard "
                     "controls. Keep, adjust, or ignore possible markers; only confirmed markers "
                     "are used."),
      "pageDescription", this, true));

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setChildrenCollapsible(false);
  splitter->setHandleWidth(10);

  auto* rail = new QFrame(splitter);
  rail->setObjectName(QStringLiteral("reviewRail"));
  rail->setMinimumWidth(185);
  auto* rail_layout = new QVBoxLayout(rail);
  rail_layout->setContentsMargins(12, 12, 12, 12);
  rail_layout->addWidget(new QLabel(QStringLiteral("Analyzed videos"), rail));
  list_ = new QListWidget(rail);
  list_->setObjectName(QStringLiteral("timingReviewList"));
  list_->setMinimumWidth(0);
  list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  list_->setTextElideMode(Qt::ElideMiddle);
  // Rows take the rail's width and elide long names instead of scrolling sideways.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  list_->setUniformItemSizes(true);
  rail_layout->addWidget(list_, 1);
  count_pill_ = styled_label(QStringLiteral("0 / 0 ready"), "statusPill", rail);
  rail_layout->addWidget(count_pill_);

  auto* editor_area = new QFrame(splitter);
  editor_area->setObjectName(QStringLiteral("reviewEditor"));
  editor_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* editor_layout = new QVBoxLayout(editor_area);
  editor_layout->setContentsMargins(10, 10, 10, 10);
  host_ = new QWidget(editor_area);
  auto* host_layout = new QVBoxLayout(host_);
  host_layout->setContentsMargins(0, 0, 0, 0);
  host_layout->addStretch(1);
  placeholder_title_ = styled_label(kPlaceholderTitle, "pageHeading", host_);
  placeholder_title_->setAlignment(Qt::AlignCenter);
  placeholder_text_ = styled_label(kPlaceholderText, "pageDescription", host_, true);
  placeholder_text_->setAlignment(Qt::AlignCenter);
  placeholder_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  host_layout->addWidget(placeholder_title_);
  host_layout->addWidget(placeholder_text_);
  host_layout->addStretch(1);
  editor_layout->addWidget(host_, 1);

  splitter->addWidget(rail);
  splitter->addWidget(editor_area);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 960});
  layout->addWidget(splitter, 1);

  connect(list_, &QListWidget::currentRowChanged, this, [this] {
    show_selected();
    context_.refresh_workflow_ui();
  });
}

QString TimingPage::current_path() const {
  QListWidgetItem* row = list_->currentItem();
  return row ? row->data(PATH_ROLE).toString() : QString();
}

void TimingPage::refresh_list() {
  const QString remembered = current_path();
  int select = 0;
  int ready = 0;
  {
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const ResultRecord& result : context_.results()) {
      const QString source = result_source(result);
      const bool is_ready = context_.timing_result_ready(result);
      ready += is_ready ? 1 : 0;
      const long long optional = optional_count(result);
      const QString state = !is_ready        ? QStringLiteral("Timing unavailable")
                            : optional > 0 ? QStringLiteral("✓ Ready · %1 optional").arg(optional)
                                           : QStringLiteral("✓ Ready");
      auto* row = new QListWidgetItem(path_text::display_name(source) + u'\n' + state, list_);
      row->setData(PATH_ROLE, source);
      row->setToolTip(source);
      if (!remembered.isEmpty() && source == remembered) select = list_->count() - 1;
    }
  }
  count_pill_->setText(QStringLiteral("%1 / %2 ready").arg(ready).arg(context_.results().size()));
  if (list_->count() > 0) {
    if (list_->currentRow() == select) {
      show_selected();
    } else {
      list_->setCurrentRow(select);
    }
  } else {
    show_selected();
  }
}

void TimingPage::show_selected() {
  const ResultRecord* result = context_.selected_result();
  if (!result) {
    placeholder_title_->setText(kPlaceholderTitle);
    placeholder_text_->setText(kPlaceholderText);
    shown_source_.clear();
    return;
  }
  if (context_.workflow().current != WorkflowStep::CONFIRM_TIMERS) return;
  // Until the timeline editor is embedded here, the area shows what the analysis found.
  const QString source = result_source(*result);
  shown_source_ = source;
  placeholder_title_->setText(path_text::display_name(source));
  const QString timer_data = QString::fromStdString(result_timer_data(*result));
  placeholder_text_->setText(timer_data.isEmpty() ? QStringLiteral("No timer strings were found.")
                                                  : timer_data);
}

void TimingPage::record_reviewed_shot_examples() {
  // The labelled shot examples are recorded once the timeline editor is embedded here.
}

void TimingPage::clear_editor() {
  shown_source_.clear();
  placeholder_title_->setText(kPlaceholderTitle);
  placeholder_text_->setText(kPlaceholderText);
  placeholder_title_->show();
  placeholder_text_->show();
}

void TimingPage::clear_list() {
  const QSignalBlocker blocker(list_);
  list_->clear();
  count_pill_->setText(QStringLiteral("0 / 0 confirmed"));
}

void TimingPage::forget_editor_source(const QString& source) {
  if (!shown_source_.isEmpty() &&
      path_text::resolved(shown_source_) == path_text::resolved(source)) {
    shown_source_.clear();
  }
}

}  // namespace reradade_rador_uva::ui
