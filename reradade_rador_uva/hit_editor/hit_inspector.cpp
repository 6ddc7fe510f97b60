/*
 * Builds the side panel once in the constructor; afterwards show_hit() and set_value_text()
 * refresh it. User actions leave as signals only: a click on a swatch or preset changes neither
 * the preview nor the selected swatch here, which follow when the owner calls show_hit() with the
 * new values. The colour last shown is kept as the starting point of the colour dialog.
 */
#include "reradade_rador_uva/hit_editor/hit_inspector.hpp"

#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "reradade_rador_uva/hit_editor/hit_presets.hpp"
#include "reradade_rador_uva/hit_marker.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

constexpr int kPreviewExtent = 22;
constexpr int kPresetColumns = 3;

QLabel* caption(const char* text, QWidget* parent) {
  return new QLabel(QString::fromUtf8(text), parent);
}

}  // namespace

HitInspector::HitInspector(QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(QStringLiteral("Hit 1"), this)),
      time_pill_(new QLabel(this)),
      marker_preview_(new QLabel(this)),
      value_input_(new QLineEdit(this)),
      custom_color_(new QPushButton(QStringLiteral("…"), this)),
      reset_(new QPushButton(QStringLiteral("Reset suggested position"), this)) {
  setObjectName(QStringLiteral("hitInspector"));
  // Without this attribute a plain QWidget subclass does not paint the background a style sheet
  // gives it.
  setAttribute(Qt::WA_StyledBackground);
  setMinimumWidth(240);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(13, 12, 13, 12);
  column->setSpacing(7);

  auto* header = new QHBoxLayout();
  title_->setObjectName(QStringLiteral("sectionTitle"));
  time_pill_->setObjectName(QStringLiteral("statusPill"));
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(time_pill_);
  column->addLayout(header);

  marker_preview_->setObjectName(QStringLiteral("markerPreview"));
  marker_preview_->setMinimumHeight(76);
  marker_preview_->setAlignment(Qt::AlignCenter);
  column->addWidget(marker_preview_);

  column->addWidget(caption("Marker text", this));
  value_input_->setObjectName(QStringLiteral("hitValueInput"));
  value_input_->setMinimumWidth(110);
  value_input_->setPlaceholderText(QStringLiteral("Hit value"));
  value_input_->setToolTip(QStringLiteral("Enter any text to display inside this hit marker."));
  // textEdited fires for the user's typing but not for setText(), so filling the box through
  // set_value_text() does not come back as an edit.
  connect(value_input_, &QLineEdit::textEdited, this, &HitInspector::value_edited);
  column->addWidget(value_input_);

  column->addWidget(caption("Color", this));
  auto* swatch_row = new QHBoxLayout();
  swatch_row->setSpacing(5);
  for (const char* color : COLOR_SWATCHES) {
    auto* swatch = new QPushButton(this);
    const QString name = QString::fromLatin1(color);
    swatch->setObjectName(QStringLiteral("colorSwatch"));
    swatch->setFixedSize(32, 26);
    swatch->setToolTip(name);
    swatch->setProperty("selected", false);
    // Kept on the button so that show_hit() can tell which swatch matches the hit's colour.
    swatch->setProperty("swatchColor", name);
    swatch->setStyleSheet(QStringLiteral("background: %1;").arg(name));
    // The name is captured by value, as the loop's variable is gone by the time of a click.
    connect(swatch, &QPushButton::clicked, this, [this, name] { emit color_chosen(name); });
    swatch_row->addWidget(swatch);
    swatches_.append(swatch);
  }
  custom_color_->setToolTip(QStringLiteral("Choose a custom hit color"));
  custom_color_->setFixedSize(32, 26);
  custom_color_->setStyleSheet(QStringLiteral("padding: 0;"));
  connect(custom_color_, &QPushButton::clicked, this, &HitInspector::choose_custom_color);
  swatch_row->addWidget(custom_color_);
  swatch_row->addStretch(1);
  column->addLayout(swatch_row);

  column->addWidget(caption("Presets", this));
  auto* grid = new QGridLayout();
  grid->setSpacing(5);
  for (std::size_t i = 0; i < HIT_PRESETS.size(); ++i) {
    const QString value = QString::fromLatin1(HIT_PRESETS[i].value);
    const QString color = QString::fromLatin1(HIT_PRESETS[i].color);
    auto* preset = new QPushButton(value, this);
    preset->setObjectName(QStringLiteral("presetButton"));
    preset->setToolTip(QStringLiteral("Set this hit to %1 with color %2").arg(value, color));
    preset->setMinimumHeight(28);
    connect(preset, &QPushButton::clicked, this,
            [this, value, color] { emit preset_chosen(value, color); });
    // Fills the grid row by row: index 4 goes to row 1, column 1, and index 6 to row 2, column 0.
    const int row = static_cast<int>(i) / kPresetColumns;
    const int col = static_cast<int>(i) % kPresetColumns;
    grid->addWidget(preset, row, col);
    presets_.append(preset);
  }
  column->addLayout(grid);
  column->addSpacing(10);
  reset_->setObjectName(QStringLiteral("resetPositionButton"));
  // The inspector is narrow in a small window; the label needs all of the button.
  reset_->setStyleSheet(QStringLiteral("padding: 0 4px;"));
  connect(reset_, &QPushButton::clicked, this, &HitInspector::reset_requested);
  column->addWidget(reset_);
  column->addStretch(1);
}

// Leaves the text box untouched, so it can run after each keystroke without disturbing the cursor;
// set_value_text() is the separate way to fill the box.
void HitInspector::show_hit(int index, double seconds, const QString& value,
                            const QString& color) {
  color_ = color;
  title_->setText(QStringLiteral("Hit %1").arg(index + 1));
  // Fixed notation with two decimals: 3.456 shows as "3.46s".
  time_pill_->setText(QStringLiteral("%1s").arg(seconds, 0, 'f', 2));
  marker_preview_->setPixmap(
      QPixmap::fromImage(render_hit_marker_image(kPreviewExtent, value, color)));
  for (QPushButton* swatch : swatches_) {
    // Case is ignored, so "#ef4444" selects the "#EF4444" swatch. A colour outside the row leaves
    // every swatch unselected.
    const bool selected =
        swatch->property("swatchColor").toString().compare(color, Qt::CaseInsensitive) == 0;
    // Polishing again is needed only where the state flips, so unchanged swatches are skipped.
    if (swatch->property("selected").toBool() == selected) continue;
    swatch->setProperty("selected", selected);
    // The style sheet reads the property only when the widget is polished again.
    swatch->style()->unpolish(swatch);
    swatch->style()->polish(swatch);
  }
}

void HitInspector::set_value_text(const QString& value) {
  // setText() moves the cursor to the end and clears the undo history even when the text is the
  // same, hence the comparison.
  if (value_input_->text() != value) value_input_->setText(value);
}

void HitInspector::choose_custom_color() {
  const QColor chosen =
      QColorDialog::getColor(QColor(color_), this, QStringLiteral("Choose hit color"));
  // A cancelled dialog returns an invalid colour; the hit then keeps the one it has.
  if (!chosen.isValid()) return;
  // HexRgb leaves out any alpha, and upper case matches the spelling of the colour constants.
  emit color_chosen(chosen.name(QColor::HexRgb).toUpper());
}

}  // namespace reradade_rador_uva::hit_editor
