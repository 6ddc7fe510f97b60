#pragma once
// How much of each source a generated video keeps, on the export page: the choice between the
// excerpt around the run (margins before the first start beep and after the last shot, 3 s each
// by default) and the whole video, and the summary line that tells what that gives for the
// analysed videos. User-interface thread only.

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QObject>
#include <QString>

#include "reradade_rador_uva/ui/result_record.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"

namespace reradade_rador_uva::ui {

// The three controls; the page lays them out as form rows ("Video length", "Starts", "Ends").
// The margins are enabled only while the excerpt around the shots is chosen.
class ExportLengthControls : public QObject {
  Q_OBJECT

 public:
  explicit ExportLengthControls(QWidget* parent);

  TrimChoice choice() const;
  // An unknown mode selects the excerpt around the shots; margins are clamped to the boxes.
  void set_choice(const TrimChoice& choice);

  QComboBox* mode_box() const { return mode_; }
  QDoubleSpinBox* before_box() const { return before_; }
  QDoubleSpinBox* after_box() const { return after_; }

 signals:
  void changed();

 private:
  void update_enabled();

  QComboBox* mode_;
  QDoubleSpinBox* before_;
  QDoubleSpinBox* after_;
};

// "Length: 3.0 s before the first beep to 3.0 s after the last shot · 39.2 s of 47.0 s" or
// "Length: whole videos · 47.0 s": what the choice keeps of the records' videos, in total. The
// totals are left out when a record has no duration or its timing does not fit.
QString trim_summary(const TrimChoice& choice, const ResultList& results);

}  // namespace reradade_rador_uva::ui
