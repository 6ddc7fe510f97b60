/*
 * Builds the whole how-to dialog in the constructor: a heading and an introduction, one card from
 * step_card() for each entry of kSteps, the check box and the closing button. The texts come from
 * the constant table, so a step is added, removed or reordered there and the cards number
 * themselves. Looks are applied through object names that kStyleSheet or the application theme
 * selects on. After construction only the height changes: resizeEvent() raises or lowers the
 * minimum height to fit the wrapped texts at the current width.
 */
#include "reradade_rador_uva/ui/how_to_tutorial_dialog.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "reradade_rador_uva/ui/product.hpp"

namespace reradade_rador_uva::ui {
namespace {

// Both pointers refer to string literals in UTF-8, so a Step owns nothing and can live in a
// constexpr table.
struct Step {
  const char* title;
  const char* detail;
};

constexpr Step kSteps[] = {
    {"Select and analyze",
     "Drag in files or use Add files or Add folder. Zodezo finds the timer, shot timing, and "
     "tentative target locations on the same screen."},
    {"Confirm timers",
     "Watch the video beside its sound wave and check the start beep and every shot: move, add "
     "or delete markers, and keep or dismiss the possible ones."},
    {"Add hits", "Use the confirmed frames to place, label, and score each hit overlay."},
    {"Export",
     "Choose your video format, correction, file size, and split position, then create the "
     "finished videos."},
};

// On top of the application theme; palette() keeps the cards right in light and dark.
constexpr char kStyleSheet[] = R"(
QFrame#tutorialStep { background: palette(base); border: 1px solid palette(mid); border-radius: 10px; }
QLabel#tutorialNumber { color: #ffffff; background: #4b718c; border-radius: 16px; font-size: 15px; font-weight: 700; }
QLabel#tutorialStepTitle { font-size: 14px; font-weight: 600; }
QLabel#tutorialStepDetail { color: palette(mid); }
)";

// The card is owned by parent, and its labels by the card. The object names set here must stay
// equal to the selectors in kStyleSheet, otherwise the card silently loses its frame, badge colour
// and fonts.
QFrame* step_card(int number, const Step& step, QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setObjectName(QStringLiteral("tutorialStep"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 12, 16, 12);
  row->setSpacing(12);

  auto* badge = new QLabel(QString::number(number), card);
  badge->setObjectName(QStringLiteral("tutorialNumber"));
  badge->setAlignment(Qt::AlignCenter);
  // The style sheet's border radius of 16 is half of this size, which makes the badge a circle;
  // change both together.
  badge->setFixedSize(32, 32);
  row->addWidget(badge, 0, Qt::AlignTop);

  auto* text = new QVBoxLayout();
  text->setSpacing(3);
  auto* title = new QLabel(QString::fromUtf8(step.title), card);
  title->setObjectName(QStringLiteral("tutorialStepTitle"));
  auto* detail = new QLabel(QString::fromUtf8(step.detail), card);
  detail->setObjectName(QStringLiteral("tutorialStepDetail"));
  detail->setWordWrap(true);
  text->addWidget(title);
  text->addWidget(detail);
  // The stretch of 1 gives the text all the width the fixed badge leaves, and the wrapped detail
  // label breaks its lines to it.
  row->addLayout(text, 1);
  return card;
}

}  // namespace

HowToTutorialDialog::HowToTutorialDialog(QWidget* parent) : QDialog(parent) {
  setModal(true);
  setMinimumWidth(560);
  setWindowTitle(QStringLiteral("How to use %1").arg(QString::fromUtf8(PRODUCT_NAME)));
  setStyleSheet(QString::fromUtf8(kStyleSheet));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(28, 24, 28, 22);
  layout->setSpacing(14);

  auto* heading = new QLabel(QStringLiteral("Create a split video in four steps"), this);
  heading->setObjectName(QStringLiteral("pageHeading"));
  layout->addWidget(heading);
  auto* introduction = new QLabel(
      QStringLiteral("Start with your original range footage. You can review every result before "
                     "creating the finished video."),
      this);
  introduction->setObjectName(QStringLiteral("pageDescription"));
  introduction->setWordWrap(true);
  layout->addWidget(introduction);

  // Numbers start at 1 and follow the table order, so the first entry of kSteps gets badge 1.
  int number = 1;
  for (const Step& step : kSteps) layout->addWidget(step_card(number++, step, this));

  do_not_show_again = new QCheckBox(QStringLiteral("Don’t show this tutorial again"), this);
  layout->addWidget(do_not_show_again);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* get_started = new QPushButton(QStringLiteral("Get started"), this);
  get_started->setObjectName(QStringLiteral("primaryButton"));
  get_started->setDefault(true);
  connect(get_started, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(get_started);
  layout->addLayout(buttons);
}

void HowToTutorialDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The wrapped texts need more height as the dialog gets narrower, and Qt neither keeps a
  // window tall enough for them nor lets a first size exceed two thirds of the screen: without
  // this floor the step texts are cut off on smaller screens.
  const int needed = layout()->totalHeightForWidth(width());
  // Setting the minimum can itself cause another resize event; the comparison ends that chain once
  // the height fits. It also lets the floor drop again when the dialog is widened and the texts
  // need fewer lines.
  if (needed > 0 && minimumHeight() != needed) setMinimumHeight(needed);
}

}  // namespace reradade_rador_uva::ui
