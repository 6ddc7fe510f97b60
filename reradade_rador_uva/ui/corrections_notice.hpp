#pragma once
// Telling the shooter, once and plainly, that the timing corrections made on the timer page are
// kept as labelled sound examples on this computer, and the switch that turns that off: a
// check box on the first page's "Results" tab and a "Turn off" button on the notice itself.
// The choice is the user's, not a detection profile's: it lives in the application settings.
// User-interface thread only.

#include <QCheckBox>
#include <QFrame>
#include <QObject>

namespace reradade_rador_uva::ui {

inline constexpr char KEEP_CORRECTIONS_SETTING[] = "corrections/keep-examples";
inline constexpr char CORRECTIONS_NOTICE_SETTING[] = "corrections/notice-seen";

// Whether corrections are stored (true unless the user turned it off).
bool corrections_kept();
void set_corrections_kept(bool kept);

// Emits changed() whenever set_corrections_kept() changes the setting, so that every control
// showing it follows.
class CorrectionsSetting : public QObject {
  Q_OBJECT

 public:
  static CorrectionsSetting& instance();

 signals:
  void changed(bool kept);
};

// The check box of the settings: "Keep corrections as examples".
QCheckBox* make_keep_corrections_box(QWidget* parent);

// The notice bar ("correctionsNotice"): visible until the user answers it once with "OK" or
// "Turn off"; the answer is remembered.
class CorrectionsNotice : public QFrame {
  Q_OBJECT

 public:
  explicit CorrectionsNotice(QWidget* parent = nullptr);

 private:
  void answer(bool keep);
};

}  // namespace reradade_rador_uva::ui
