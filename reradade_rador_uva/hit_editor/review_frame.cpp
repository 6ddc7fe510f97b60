#include "reradade_rador_uva/hit_editor/review_frame.hpp"

#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <cstring>
#include <optional>

#include "vezureda_dederoza/detection/media/frame_reader.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"

namespace reradade_rador_uva::hit_editor {
namespace {

namespace detection = vezureda_dederoza::detection;

constexpr detection::FrameRequest kReviewFrame{REVIEW_FRAME_WIDTH, REVIEW_FRAME_HEIGHT,
                                               detection::FrameFit::inside,
                                               detection::PixelOrder::rgb, true};
// Qt's PNG quality 90 is zlib's fastest level: a frame file is written in a few milliseconds.
constexpr int kPngQuality = 90;
// Decoder threads of each worker's reader: a frame read on the spot decodes from the key frame
// before it, which two threads shorten; more would hold more full-size frames for little.
constexpr int kDecoderThreads = 2;

std::string at_time(double seconds) {
  return QString::number(seconds, 'f', 2).toStdString() + " s";
}

}  // namespace

ReviewFrameReader::ReviewFrameReader(QString source) : source_(std::move(source)) {}

ReviewFrameReader::~ReviewFrameReader() = default;

QImage ReviewFrameReader::frame(double seconds, const std::atomic<bool>* cancel) {
  const double start = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
  try {
    if (!reader_) {
      reader_ = std::make_unique<detection::VideoFrameReader>(source_.toStdString(), kDecoderThreads);
    }
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    std::optional<detection::FramePicture> picture =
        reader_->frame_at(start, kReviewFrame, cancelled);
    if (!picture) throw ReviewFrameError("The video has no frame at " + at_time(start) + ".");
    QImage image(picture->width, picture->height, QImage::Format_RGB888);
    const std::size_t row = static_cast<std::size_t>(picture->width) * 3;
    for (int y = 0; y < picture->height; ++y) {
      std::memcpy(image.scanLine(y), picture->pixels.data() + y * row, row);
    }
    return image;
  } catch (const detection::SubprocessCancelled&) {
    throw ReviewFrameError("The frame extraction was cancelled.");
  } catch (const detection::MediaError& error) {
    // A reader that failed part way is opened afresh next time.
    reader_.reset();
    throw ReviewFrameError(error.what());
  }
}

void save_review_frame(const QImage& image, const QString& output) {
  // Written beside the final name and renamed, so that a frame file is always whole.
  QSaveFile file(output);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG", kPngQuality) ||
      !file.commit()) {
    throw ReviewFrameError("Could not write the review frame " + output.toStdString() + ": " +
                           file.errorString().toStdString() + ".");
  }
}

void extract_review_frame(const QString& source, double seconds, const QString& output,
                          const std::atomic<bool>* cancel) {
  ReviewFrameReader reader(source);
  save_review_frame(reader.frame(seconds, cancel), output);
}

}  // namespace reradade_rador_uva::hit_editor
