#pragma once
// The strip of one checkable button per marker below the waveform. Possible shots sit in a framed
// pair with a confirm button. The strip is rebuilt only when the sequence of marker ids changes;
// otherwise only texts, tooltips and styles are refreshed. User-interface thread only; the height
// and the scrolling to the checked button are deferred to the next turn of the event loop.

#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "reradade_rador_uva/audio_timeline_editor/timeline_markers.hpp"

class QFrame;
class QHBoxLayout;
class QPushButton;

namespace reradade_rador_uva::audio_timeline_editor {

class MarkerStrip : public QScrollArea {
  Q_OBJECT

 public:
  explicit MarkerStrip(QWidget* parent = nullptr);

  // Shows the markers (rebuilding the buttons only when the ids changed) and checks the button of
  // the selected marker alone.
  void refresh(const MarkerList& markers, const std::optional<std::string>& selected_id);
  // Checks the selected marker's button alone and scrolls it into view.
  void check(const std::optional<std::string>& selected_id);

  // The button of a marker id, or null.
  QPushButton* button_for(const std::string& marker_id) const;
  QPushButton* confirm_button_for(const std::string& marker_id) const;

 signals:
  void marker_clicked(const QString& marker_id);
  void confirm_clicked(const QString& marker_id);

 private:
  struct Entry {
    std::string marker_id;
    QPointer<QPushButton> button;
    QPointer<QFrame> frame;              // possible shots only
    QPointer<QPushButton> confirm;       // possible shots only
  };

  void rebuild(const MarkerList& markers);
  void update_entry(Entry& entry, const TimelineMarker& marker, bool checked);
  void schedule_height();

  QWidget* row_ = nullptr;
  QHBoxLayout* row_layout_ = nullptr;
  std::vector<Entry> entries_;
};

}  // namespace reradade_rador_uva::audio_timeline_editor
