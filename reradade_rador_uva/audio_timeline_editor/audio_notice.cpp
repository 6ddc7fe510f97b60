/*
 * Turns two sources of trouble, player errors and missing audio outputs, into one short label text
 * with a longer reason. Both signals end in show_state(), which works out text, tooltip and
 * accessible description afresh from the stored player error and the current device list, so the
 * two may arrive in any order.
 */
#include "reradade_rador_uva/audio_timeline_editor/audio_notice.hpp"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>

namespace reradade_rador_uva::audio_timeline_editor {

AudioNotice::AudioNotice(QWidget* parent) : QLabel(parent), devices_(new QMediaDevices(this)) {
  setObjectName("audioNotice");
  setStyleSheet("QLabel#audioNotice { color: #E8833A; font-weight: 600; }");
  connect(devices_, &QMediaDevices::audioOutputsChanged, this, [this] { show_state(); });
  show_state();
}

void AudioNotice::watch(QMediaPlayer* player) {
  connect(player, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error error, const QString& text) {
            if (error == QMediaPlayer::NoError) return;
            // An empty text needs the fallback: show_state() takes an empty player_error_ to mean
            // that no error happened.
            player_error_ = text.isEmpty() ? QStringLiteral("The video could not be played.")
                                           : text;
            show_state();
          });
}

void AudioNotice::show_state() {
  QString shown;
  // The player error goes first, since missing sound hardly matters when nothing plays.
  if (!player_error_.isEmpty()) {
    shown = QStringLiteral("⚠ Cannot play");
    reason_ = player_error_ +
              QStringLiteral(" Markers can still be edited on the waveform; the times are kept.");
  } else if (QMediaDevices::audioOutputs().isEmpty()) {
    shown = QStringLiteral("⚠ No sound");
    reason_ = QStringLiteral(
        "No audio output was found, so the video plays without sound. Connect speakers or "
        "headphones, or check the system's sound settings.");
  } else {
    reason_.clear();
  }
  setText(shown);
  setToolTip(reason_);
  setAccessibleDescription(reason_);
}

}  // namespace reradade_rador_uva::audio_timeline_editor
