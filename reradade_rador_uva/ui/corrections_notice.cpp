/*
 * Keeps one yes/no choice in the application settings and keeps the controls that show it in step.
 * Writes go through set_corrections_kept, which stores the value and then has the shared
 * CorrectionsSetting object emit changed; check boxes listen to that signal. The notice bar writes
 * the same choice and also records that it was answered, under a second key.
 */
#include "reradade_rador_uva/ui/corrections_notice.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace reradade_rador_uva::ui {

bool corrections_kept() {
  return QSettings().value(QString::fromLatin1(KEEP_CORRECTIONS_SETTING), true).toBool();
}

void set_corrections_kept(bool kept) {
  // Ends the signal round trip: a box updated by changed() toggles and calls back here, finds the
  // value already stored and stops. This needs the value to be written before the signal is
  // emitted.
  if (kept == corrections_kept()) return;
  QSettings settings;
  settings.setValue(QString::fromLatin1(KEEP_CORRECTIONS_SETTING), kept);
  settings.sync();
  emit CorrectionsSetting::instance().changed(kept);
}

CorrectionsSetting& CorrectionsSetting::instance() {
  static CorrectionsSetting setting;
  return setting;
}

QCheckBox* make_keep_corrections_box(QWidget* parent) {
  auto* box = new QCheckBox(QStringLiteral("Keep corrections as examples"), parent);
  box->setObjectName(QStringLiteral("keepCorrectionsBox"));
  box->setToolTip(QStringLiteral(
      "Shots you add, move or delete on the timer page are stored on this computer as labelled "
      "sound examples, to improve shot detection. No video, picture or file name is kept."));
  // Set before the connections below, so showing the stored value does not count as a user's
  // change.
  box->setChecked(corrections_kept());
  QObject::connect(box, &QCheckBox::toggled, box, [](bool checked) { set_corrections_kept(checked); });
  // With the box as context object the connection ends when the box is destroyed, so the captured
  // pointer is not used afterwards.
  QObject::connect(&CorrectionsSetting::instance(), &CorrectionsSetting::changed, box,
                   [box](bool kept) { box->setChecked(kept); });
  return box;
}

CorrectionsNotice::CorrectionsNotice(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("correctionsNotice"));
  setStyleSheet(QStringLiteral(
      "QFrame#correctionsNotice { background: palette(alternate-base); border: 1px solid "
      "palette(mid); border-radius: 8px; }"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 6, 8, 6);
  row->setSpacing(8);
  auto* text = new QLabel(
      QStringLiteral("Your corrections here are kept on this computer as examples that improve "
                     "shot detection."),
      this);
  text->setToolTip(QStringLiteral(
      "The sound around each shot you add, move or delete is stored as a labelled example, "
      "without the video or its file name. You can turn this off now, or later under Results on "
      "the first page."));
  text->setObjectName(QStringLiteral("pageDescription"));
  text->setWordWrap(true);
  row->addWidget(text, 1);
  auto* off = new QPushButton(QStringLiteral("Turn off"), this);
  off->setObjectName(QStringLiteral("quietButton"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("quietButton"));
  row->addWidget(off);
  row->addWidget(ok);
  connect(off, &QPushButton::clicked, this, [this] { answer(false); });
  connect(ok, &QPushButton::clicked, this, [this] { answer(true); });
  // A missing key reads as false, so the bar shows on a first start. Only an answer sets the key;
  // a bar left unanswered shows again the next time it is built.
  setVisible(!QSettings().value(QString::fromLatin1(CORRECTIONS_NOTICE_SETTING), false).toBool());
}

void CorrectionsNotice::answer(bool keep) {
  set_corrections_kept(keep);
  QSettings settings;
  settings.setValue(QString::fromLatin1(CORRECTIONS_NOTICE_SETTING), true);
  settings.sync();
  hide();
}

}  // namespace reradade_rador_uva::ui
