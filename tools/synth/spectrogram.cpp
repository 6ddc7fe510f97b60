/*
 * Draws an audio excerpt as a waveform above a spectrogram and saves pictures as PNG. Both plots
 * share the same columns, each covering hop samples, so an event lines up vertically in the two.
 * The spectrogram is computed in decibels, mapped to colours and copied into the canvas first;
 * waveform, marker, frequency ticks and caption are then drawn over it.
 */
#include "spectrogram.hpp"

#include <QImage>
#include <QString>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vz_synth {

cv::Mat spectrogram_picture(const Signal& audio, std::int64_t begin, std::int64_t end,
                            std::int64_t mark, const std::string& caption) {
  constexpr int kWindow = 512, kBins = kWindow / 2, kWaveHeight = 160, kCaption = 28;
  begin = std::clamp<std::int64_t>(begin, 0, static_cast<std::int64_t>(audio.size()));
  // Clamping end against the already clamped begin turns a reversed range into an empty one, which
  // still yields a picture one column wide.
  end = std::clamp<std::int64_t>(end, begin, static_cast<std::int64_t>(audio.size()));
  const std::int64_t length = end - begin;
  // About 900 columns whatever the excerpt's length, at least one sample per column.
  const int columns = static_cast<int>(std::clamp<std::int64_t>(length, 1, 900));
  const double hop = static_cast<double>(length) / columns;

  cv::Mat spec(kBins, columns, CV_32F, cv::Scalar(-100.0f));
  cv::Mat frame(1, kWindow, CV_32F), spectrum;
  std::vector<float> window(kWindow);
  double window_sum = 0.0;
  for (int i = 0; i < kWindow; ++i) {
    // A Hann window, which tapers the frame edges to limit spectral leakage. Its sum is kept to
    // undo the loss of level later.
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * 3.141592653589793 * i / kWindow));
    window_sum += window[i];
  }
  for (int c = 0; c < columns; ++c) {
    const auto centre = begin + static_cast<std::int64_t>(c * hop + hop / 2);
    float* f = frame.ptr<float>();
    for (int i = 0; i < kWindow; ++i) {
      const auto k = centre - kWindow / 2 + i;
      // Frames near the excerpt's edges read the real audio around it; zeros stand in only beyond
      // the buffer itself.
      f[i] = (k >= 0 && k < static_cast<std::int64_t>(audio.size())) ? audio[static_cast<std::size_t>(k)] * window[i] : 0.0f;
    }
    cv::dft(frame, spectrum, cv::DFT_COMPLEX_OUTPUT);
    const auto* z = spectrum.ptr<cv::Vec2f>();
    for (int b = 0; b < kBins; ++b) {
      // A sine's amplitude is split between positive and negative frequencies, hence the 2.
      // Together with the window sum this makes a full-scale sine centred on a bin read 0 dB.
      const double magnitude = std::hypot(z[b][0], z[b][1]) * 2.0 / window_sum;
      // Rows are flipped to put bin 0 at the bottom, and the small addend keeps the logarithm
      // finite in silence.
      spec.at<float>(kBins - 1 - b, c) = static_cast<float>(std::max(-100.0, 20 * std::log10(magnitude + 1e-12)));
    }
  }
  cv::Mat spec8;
  // Maps -100 dB to 0 and 0 dB to 255, so -60 dB becomes 102; louder values saturate.
  spec.convertTo(spec8, CV_8U, 255.0 / 100.0, 255.0);
  cv::Mat coloured;
  cv::applyColorMap(spec8, coloured, cv::COLORMAP_INFERNO);
  cv::resize(coloured, coloured, cv::Size(columns, kBins * 2), 0, 0, cv::INTER_NEAREST);

  cv::Mat picture(kCaption + kWaveHeight + coloured.rows, columns, CV_8UC3, cv::Scalar(24, 24, 24));
  coloured.copyTo(picture(cv::Rect(0, kCaption + kWaveHeight, columns, coloured.rows)));
  // Waveform: min and max per column, with lines at +-1 (full scale) and -6 dBFS.
  const int mid = kCaption + kWaveHeight / 2;
  const double half = kWaveHeight / 2.0 - 4;
  for (double level : {1.0, -1.0, 0.5, -0.5}) {
    const int y = mid - static_cast<int>(level * half);
    cv::line(picture, {0, y}, {columns - 1, y}, level == 1.0 || level == -1.0 ? cv::Scalar(70, 70, 160) : cv::Scalar(60, 60, 60));
  }
  for (int c = 0; c < columns; ++c) {
    const auto a = begin + static_cast<std::int64_t>(c * hop);
    const auto b = std::max(a + 1, begin + static_cast<std::int64_t>((c + 1) * hop));
    // Starting from zero ties each line to the centre axis: samples between 0.2 and 0.4 draw a
    // line from 0 to 0.4.
    float lo = 0, hi = 0;
    for (auto k = a; k < std::min<std::int64_t>(b, end); ++k) {
      lo = std::min(lo, audio[static_cast<std::size_t>(k)]);
      hi = std::max(hi, audio[static_cast<std::size_t>(k)]);
    }
    cv::line(picture, {c, mid - static_cast<int>(hi * half)}, {c, mid - static_cast<int>(lo * half)}, cv::Scalar(120, 220, 120));
  }
  // This test also rejects every mark for an empty excerpt, where hop is zero and the division
  // below would fail.
  if (mark >= begin && mark < end) {
    const int x = static_cast<int>(static_cast<double>(mark - begin) / hop);
    // Below the waveform only, so that the marker never hides the onset itself.
    cv::line(picture, {x, kCaption + kWaveHeight}, {x, kCaption + kWaveHeight + 12}, cv::Scalar(255, 255, 0), 2);
    cv::line(picture, {x, kCaption}, {x, kCaption + 6}, cv::Scalar(255, 255, 0), 2);
  }
  // Frequency ticks every 4 kHz.
  for (int khz = 4; khz < 24; khz += 4) {
    // The bins span 24 kHz and each is two rows tall. For 4 kHz the offset is 42 bins, giving (256
    // - 42) * 2 = 428 rows below the waveform.
    const int y = kCaption + kWaveHeight + (kBins - khz * kBins / 24) * 2;
    cv::line(picture, {0, y}, {8, y}, cv::Scalar(255, 255, 255));
    cv::putText(picture, std::to_string(khz) + "k", {10, y + 4}, cv::FONT_HERSHEY_PLAIN, 0.9, cv::Scalar(255, 255, 255));
  }
  cv::putText(picture, caption, {6, 20}, cv::FONT_HERSHEY_SIMPLEX, 0.55, cv::Scalar(235, 235, 235), 1, cv::LINE_AA);
  return picture;
}

void write_png(const cv::Mat& picture, const std::filesystem::path& path) {
  // QImage only borrows the pixels, so the picture must stay alive until the save is done. Passing
  // the row step keeps padded rows correct, and the format matches OpenCV's 8-bit BGR order
  // without a channel swap.
  QImage wrapped(picture.data, picture.cols, picture.rows, static_cast<qsizetype>(picture.step),
                 QImage::Format_BGR888);
  if (!wrapped.save(QString::fromStdString(path.string()), "PNG")) {
    throw std::runtime_error("Could not write " + path.string() + ".");
  }
}

}  // namespace vz_synth
