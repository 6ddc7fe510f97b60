#pragma once
// One still frame of a video, extracted by an ffmpeg child for the hit editor. Safe to call from
// any thread: each call owns its child process and waits for it.

#include <QString>
#include <QStringList>

#include <atomic>
#include <stdexcept>

namespace reradade_rador_uva::hit_editor {

// The largest extracted frame; larger pictures are scaled down keeping their aspect ratio.
inline constexpr int REVIEW_FRAME_WIDTH = 1280;
inline constexpr int REVIEW_FRAME_HEIGHT = 720;

// ffmpeg could not be started, or it ended with an error. The message says which.
class ReviewFrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The ffmpeg arguments (without the program) that write the frame at `seconds` (negative and
// non-finite times count as 0) to `output`, a PNG file, in the video's displayed orientation.
QStringList review_frame_arguments(const QString& source, double seconds, const QString& output);

// Runs ffmpeg (found on the tool search path, else plain "ffmpeg") with those arguments and waits
// for it. Throws ReviewFrameError when it cannot be started or exits with a non-zero status; a
// partial output file is removed then. When `cancel` becomes true (from any thread) the child is
// killed within REVIEW_FRAME_CANCEL_POLL_MS and the call fails the same way.
void extract_review_frame(const QString& source, double seconds, const QString& output,
                          const std::atomic<bool>* cancel = nullptr);

inline constexpr int REVIEW_FRAME_CANCEL_POLL_MS = 50;

}  // namespace reradade_rador_uva::hit_editor
