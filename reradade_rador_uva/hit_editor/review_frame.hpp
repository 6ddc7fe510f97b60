#pragma once
// Still frames of a video for the hit editor, read by the analysis engine's frame reader in this
// process: the picture as a player shows it (rotation applied), fitted inside 1280x720.
//
// Threading: a ReviewFrameReader belongs to one thread at a time (each frame worker owns one);
// extract_review_frame and save_review_frame are safe on any thread.

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace vezureda_dederoza::detection {
class VideoFrameReader;
}

namespace reradade_rador_uva::hit_editor {

// The largest frame; larger pictures are scaled down keeping their aspect ratio, smaller ones up.
inline constexpr int REVIEW_FRAME_WIDTH = 1280;
inline constexpr int REVIEW_FRAME_HEIGHT = 720;

// The frame could not be read (the message says why) or its reading was cancelled.
class ReviewFrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One video kept open between frames, so that stepping through nearby hits decodes forward
// instead of opening the file and seeking again for each.
class ReviewFrameReader {
 public:
  explicit ReviewFrameReader(QString source);
  ~ReviewFrameReader();
  ReviewFrameReader(const ReviewFrameReader&) = delete;
  ReviewFrameReader& operator=(const ReviewFrameReader&) = delete;

  // The frame at `seconds` (negative and non-finite times count as 0). Throws ReviewFrameError
  // when the video cannot be opened or read, has no frame at that time, or `cancel` (may be null)
  // turns true, which is looked at between the packets read. A video that cannot be opened is
  // tried again on the next call.
  QImage frame(double seconds, const std::atomic<bool>* cancel = nullptr);

  const QString& source() const { return source_; }

 private:
  QString source_;
  std::unique_ptr<vezureda_dederoza::detection::VideoFrameReader> reader_;
};

// Writes `image` to `output` as PNG (quickly compressed: the files only live as long as the
// editor). Throws ReviewFrameError and leaves no partial file when it cannot.
void save_review_frame(const QImage& image, const QString& output);

// Reads the frame at `seconds` from `source` and writes it to `output` as PNG. Throws
// ReviewFrameError (no file is left behind then).
void extract_review_frame(const QString& source, double seconds, const QString& output,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace reradade_rador_uva::hit_editor
