#pragma once
// The video's soundtrack, decoded once in the background for the shots the shooter places by key:
// a shot added at the playhead snaps to the onset of the sound heard within a frame of it, as the
// analysis places the shots it finds.
//
// Threading: the constructor (GUI thread only) hands the decode (an ffmpeg child) to Qt's global
// thread pool; the samples are published under a lock when it ends, and read on the GUI thread.
// The shared state outlives the owner when it goes first, so a decode that ends late touches
// nothing else. The last video's soundtrack is kept for the next editor of the same video.

#include <QString>

#include <memory>
#include <optional>

namespace reradade_rador_uva::audio_timeline_editor {

class SoundtrackOnsets {
 public:
  explicit SoundtrackOnsets(const QString& video);

  // Whether the decode has ended (with or without samples).
  bool finished() const;
  // The onset, in seconds, of a shot that began within a frame of `seconds`; absent when none
  // did, or while the soundtrack is not (or cannot be) decoded.
  std::optional<double> shot_onset_near(double seconds) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace reradade_rador_uva::audio_timeline_editor
