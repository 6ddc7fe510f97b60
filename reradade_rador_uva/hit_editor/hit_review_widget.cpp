/*
 * Keeps the list of hits under review and ties the frame view, inspector, strip and controls to
 * it. An edit reported by a child widget is written into the current hit, then mark_edited() flags
 * it, refreshes the widgets and emits changed(). Stored positions are unmirrored and pass through
 * mirrored_position() in both directions, which relies on that function being its own inverse.
 * show_current() also loads the frame and is used when the hit or mirror mode changes, while
 * ordinary edits need only refresh_current().
 */
#include "reradade_rador_uva/hit_editor/hit_review_widget.hpp"

#include <QCloseEvent>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>

#include "reradade_rador_uva/hit_editor/mirror.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

// Refusing an empty list guarantees that a current hit exists, which the rest of the class relies
// on when it indexes without a check.
HitEventList normalized_hits(const HitEventList& hits) {
  if (hits.empty()) throw HitReviewError("This video does not contain any hits to review.");
  HitEventList normalized;
  normalized.reserve(hits.size());
  for (const Json& hit : hits) normalized.push_back(normalize_hit_event(hit));
  return normalized;
}

QString text_of(const Json& hit, const char* key) {
  return QString::fromStdString(hit.value(key, std::string()));
}

bool is_default_color(const QString& color) {
  return color.compare(QLatin1String(DEFAULT_HIT_COLOR), Qt::CaseInsensitive) == 0;
}

}  // namespace

HitReviewWidget::HitReviewWidget(const QString& source, const HitEventList& hits,
                                 const QString& flip_mode, bool show_heading, bool compact,
                                 QWidget* parent)
    : QWidget(parent),
      source_(source),
      hits_(normalized_hits(hits)),
      flip_mode_(known_flip_mode(flip_mode)),
      provider_(new ReviewFrameProvider(source, hits_, this)) {
  // Creates the child widgets, so it has to come before the connections and event filters that use
  // them.
  build_layout(show_heading, compact);
  connect_editing();
  view_->installEventFilter(this);
  inspector_->value_input()->installEventFilter(this);
  // show_current() refreshes the strip button of the current hit only, so the others get their
  // content here.
  for (int index = 0; index < static_cast<int>(hits_.size()); ++index) refresh_strip_button(index);
  show_current();
}

HitReviewWidget::~HitReviewWidget() { provider_->close(); }

double HitReviewWidget::hit_seconds(int index) const {
  return lenient_number(member(hits_[static_cast<std::size_t>(index)], "timestamp"), 0.0);
}

void HitReviewWidget::connect_editing() {
  connect(view_, &HitFrameView::position_changed, this, &HitReviewWidget::move_marker);
  connect(view_, &HitFrameView::scale_changed, controls_, &HitViewControls::show_scale);
  connect(inspector_, &HitInspector::value_edited, this, &HitReviewWidget::type_value);
  connect(inspector_, &HitInspector::color_chosen, this, &HitReviewWidget::choose_color);
  connect(inspector_, &HitInspector::preset_chosen, this, &HitReviewWidget::choose_preset);
  connect(inspector_, &HitInspector::reset_requested, this, &HitReviewWidget::reset_position);
  connect(controls_->flip_controls(), &FlipControls::mode_changed, this,
          &HitReviewWidget::change_flip_mode);
  // Without an anchor set_zoom() centres the view on the marker, unlike the wheel, which zooms
  // about the pointer.
  connect(controls_->zoom_out_button(), &QPushButton::clicked, this,
          [this] { view_->set_zoom(view_->zoom() / HIT_VIEW_BUTTON_ZOOM_STEP); });
  connect(controls_->zoom_in_button(), &QPushButton::clicked, this,
          [this] { view_->set_zoom(view_->zoom() * HIT_VIEW_BUTTON_ZOOM_STEP); });
  connect(controls_->fit_button(), &QPushButton::clicked, this, [this] { view_->set_zoom(1.0); });
  connect(previous_, &QPushButton::clicked, this, [this] {
    if (index_ > 0) select_hit(index_ - 1);
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    if (index_ + 1 < static_cast<int>(hits_.size())) {
      select_hit(index_ + 1);
    } else {
      show_current();
    }
  });
  connect(strip_, &HitStrip::hit_clicked, this, &HitReviewWidget::select_hit);
}

void HitReviewWidget::select_hit(int index) {
  index = std::clamp(index, 0, static_cast<int>(hits_.size()) - 1);
  if (index == index_) return;
  // Looking at a hit never changes it: only the shooter's own edits do.
  index_ = index;
  // Starts a new gesture, so an edit made after leaving a hit and coming back does not share a
  // merge key with the earlier one.
  ++gesture_;
  show_current();
  emit selection_changed(index_);
}

void HitReviewWidget::show_current() {
  const MirrorAxes mirror = mirror_axes(flip_mode_);
  view_->set_mirror(mirror.horizontal, mirror.vertical);
  view_->set_frame(provider_->load(index_, hit_seconds(index_)));
  // Set here and not in refresh_current(), which runs after every keystroke and would overwrite
  // what is being typed.
  inspector_->set_value_text(text_of(current(), "value"));
  previous_->setEnabled(index_ > 0);
  next_->setEnabled(index_ + 1 < static_cast<int>(hits_.size()));
  refresh_current();
  strip_->set_current(index_);
  // Gives the arrow keys to the frame view, so they nudge the marker right after a change of hit.
  view_->setFocus(Qt::OtherFocusReason);
}

void HitReviewWidget::refresh_current() {
  const Json& hit = current();
  const QPointF shown = mirrored_position(
      QPointF(hit.value("x", 0.5), hit.value("y", 0.5)), flip_mode_);
  const QString value = text_of(hit, "value");
  const QString color = text_of(hit, "color");
  view_->set_hit(shown.x(), shown.y(), value, color);
  inspector_->show_hit(index_, hit_seconds(index_), value, color);
  refresh_strip_button(index_);
}

void HitReviewWidget::refresh_strip_button(int index) {
  const Json& hit = hits_[static_cast<std::size_t>(index)];
  strip_->set_hit(index, text_of(hit, "value"), text_of(hit, "color"), hit_seconds(index));
}

void HitReviewWidget::replace_hits(const HitEventList& hits, const QString& flip_mode) {
  // An empty replacement is ignored and the present hits stay; normalized_hits() would throw on
  // it.
  if (hits.empty()) return;
  hits_ = normalized_hits(hits);
  flip_mode_ = known_flip_mode(flip_mode);
  controls_->flip_controls()->set_mode(flip_mode_);
  // A shorter list can end before the old selection: index 4 with three new hits becomes 2.
  index_ = std::clamp(index_, 0, static_cast<int>(hits_.size()) - 1);
  ++gesture_;
  for (int index = 0; index < static_cast<int>(hits_.size()); ++index) refresh_strip_button(index);
  show_current();
}

bool HitReviewWidget::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the press before the view handles it, so the marker move it causes already
  // carries the new gesture number. The event is then passed on, not consumed.
  if ((watched == view_ && event->type() == QEvent::MouseButtonPress) ||
      (watched == inspector_->value_input() && event->type() == QEvent::FocusIn)) {
    ++gesture_;
  }
  return QWidget::eventFilter(watched, event);
}

// Callers write their values into the hit first, because this refreshes the widgets from it. The
// name and merge key are set before changed() is emitted, so a receiver can read them.
void HitReviewWidget::mark_edited(const QString& name, const QString& merge) {
  current()["reviewed"] = true;
  last_edit_name_ = name;
  // The third hit moved during gesture 7 gives "move:2:7". Moves within one drag share the key,
  // and a new press changes it; an empty key marks an edit that stands alone.
  last_edit_merge_key_ =
      merge.isEmpty() ? QString() : QStringLiteral("%1:%2:%3").arg(merge).arg(index_).arg(gesture_);
  refresh_current();
  emit changed();
}

void HitReviewWidget::move_marker(double shown_x, double shown_y) {
  const QPointF stored = mirrored_position(QPointF(shown_x, shown_y), flip_mode_);
  current()["x"] = stored.x();
  current()["y"] = stored.y();
  mark_edited(QStringLiteral("Move Hit %1").arg(index_ + 1), QStringLiteral("move"));
}

void HitReviewWidget::type_value(const QString& text) {
  const QString trimmed = text.trimmed();
  // Blank input stores the default value, but the box itself stays empty so the user can go on
  // typing.
  const QString value = trimmed.isEmpty() ? QString::fromLatin1(DEFAULT_HIT_VALUE) : trimmed;
  QString color = text_of(current(), "color");
  // Rewrites the default colour in the constant's own spelling; other colours are stored as they
  // were.
  if (is_default_color(color)) color = QString::fromLatin1(DEFAULT_HIT_COLOR);
  current()["value"] = value.toStdString();
  current()["color"] = color.toStdString();
  mark_edited(QStringLiteral("Edit Text of Hit %1").arg(index_ + 1), QStringLiteral("text"));
}

void HitReviewWidget::choose_color(const QString& color) {
  const QString upper = color.toUpper();
  current()["color"] = upper.toStdString();
  mark_edited(QStringLiteral("Change Color of Hit %1").arg(index_ + 1));
}

void HitReviewWidget::choose_preset(const QString& value, const QString& color) {
  const QString upper = color.toUpper();
  current()["value"] = value.toStdString();
  current()["color"] = upper.toStdString();
  // The preset did not come from the text box, so the box has to be filled here; this triggers no
  // value_edited.
  inspector_->set_value_text(value);
  mark_edited(QStringLiteral("Set Hit %1 to %2").arg(index_ + 1).arg(value));
}

void HitReviewWidget::reset_position() {
  Json& hit = current();
  // A hit without a suggested position goes to the middle of the frame.
  hit["x"] = hit.value("suggested_x", 0.5);
  hit["y"] = hit.value("suggested_y", 0.5);
  mark_edited(QStringLiteral("Reset Hit %1").arg(index_ + 1));
}

void HitReviewWidget::change_flip_mode(const QString& mode) {
  flip_mode_ = known_flip_mode(mode);
  // Stored positions and reviewed flags stay as they are; only the shown position changes. It must
  // reach the view before center_on_hit(), which would otherwise centre on the old mirrored place.
  show_current();
  view_->center_on_hit();
  last_edit_name_ = QStringLiteral("Change Mirror");
  last_edit_merge_key_.clear();
  emit changed();
}

void HitReviewWidget::closeEvent(QCloseEvent* event) {
  provider_->close();
  QWidget::closeEvent(event);
}

void HitReviewWidget::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The strip can scroll to the current button only once it has been laid out.
  QTimer::singleShot(0, this, [this] { strip_->set_current(index_); });
}

}  // namespace reradade_rador_uva::hit_editor
