#pragma once
// A short note in the timeline's header when the video plays without sound or not at all: no
// audio output device, or an error of the media player. Without it a shooter waiting for the
// shots to be heard sees nothing wrong. User-interface thread only.

#include <QLabel>

class QMediaDevices;
class QMediaPlayer;

namespace reradade_rador_uva::audio_timeline_editor {

class AudioNotice : public QLabel {
  Q_OBJECT

 public:
  explicit AudioNotice(QWidget* parent = nullptr);

  // Follows the player's errors and the system's audio outputs from now on.
  void watch(QMediaPlayer* player);

  // The reason behind the note (also its tooltip); empty while there is nothing to say.
  QString reason() const { return reason_; }

 private:
  void show_state();

  QMediaDevices* devices_;
  QString player_error_;
  QString reason_;
};

}  // namespace reradade_rador_uva::audio_timeline_editor
