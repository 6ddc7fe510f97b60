/*
 * Picks a few rows out of the exported chunks and saves each as a PNG. For every chunk, add
 * chooses at most one positive and one negative row, and write cuts that row's floats out of the
 * flat arrays and draws them with matrix_image or hit_image, depending on the model. The counts in
 * written_ and the kinds in seen_kinds_ carry over from chunk to chunk: the first cap and number
 * the pictures, the second steer the choice. The row sizes are literal numbers in write and must
 * agree with the shapes the arrays were filled with.
 */
#include "preview.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "vezureda_dederoza/detection/hits/hit_color_search.hpp"

namespace vz_datasets {

namespace {

// A grey-scale picture of a rows x cols matrix, row 0 at the bottom, each cell scale_x by
// scale_y pixels. `per_row` stretches every row to its own range (features of different units).
QImage matrix_image(const float* values, int rows, int cols, int scale_x, int scale_y, bool per_row) {
  QImage image(cols * scale_x, rows * scale_y, QImage::Format_RGB888);
  // Without per_row this one range serves the whole matrix, so brightness can be compared between
  // rows.
  float low = *std::min_element(values, values + rows * cols);
  float high = *std::max_element(values, values + rows * cols);
  for (int r = 0; r < rows; ++r) {
    const float* row = values + static_cast<std::size_t>(r) * cols;
    if (per_row) {
      low = *std::min_element(row, row + cols);
      high = *std::max_element(row, row + cols);
    }
    // A flat range would divide by zero; a span of 1 draws it black instead.
    const float span = high > low ? high - low : 1.0f;
    for (int c = 0; c < cols; ++c) {
      const int grey = static_cast<int>(std::clamp((row[c] - low) / span, 0.0f, 1.0f) * 255.0f);
      for (int y = 0; y < scale_y; ++y) {
        uchar* line = image.scanLine((rows - 1 - r) * scale_y + y);
        for (int x = 0; x < scale_x; ++x) {
          uchar* pixel = line + 3 * (c * scale_x + x);
          pixel[0] = pixel[1] = pixel[2] = static_cast<uchar>(grey);
        }
      }
    }
  }
  return image;
}

// Detector hit coordinates to pixels of the 320 x 180 network picture.
QPointF network_pixel(float x, float y) {
  // The input is in eighths of a pixel of a 480 x 270 picture, measured from its centre with y
  // upwards. So (0, 0) lands on (160, 90), and (1920, 1080) on the top right corner (320, 0).
  return {(x / 8.0 + 240.0) * 320.0 / 480.0, (135.0 - y / 8.0) * 180.0 / 270.0};
}

QImage hit_image(const float* values, const float* position, const float* search) {
  constexpr int width = 320, height = 180, plane = width * height;
  const float mean[3] = {0.485f, 0.456f, 0.406f}, deviation[3] = {0.229f, 0.224f, 0.225f};
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // The three colour planes lie one after another and are normalised per channel; this
        // undoes it. A red value of 0 becomes 0.485 and is stored as 124.
        const float v = values[c * plane + y * width + x] * deviation[c] + mean[c];
        line[3 * x + c] = static_cast<uchar>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
      }
    }
  }
  image = image.scaled(width * 3, height * 3);
  QPainter painter(&image);
  const auto cross = [&](QPointF at, QColor colour) {
    painter.setPen(QPen(colour, 2));
    // The picture was enlarged threefold above, so positions in network pixels are scaled alike.
    at *= 3.0;
    painter.drawLine(at + QPointF(-8, 0), at + QPointF(8, 0));
    painter.drawLine(at + QPointF(0, -8), at + QPointF(0, 8));
  };
  cross(network_pixel(position[0], position[1]), Qt::green);
  // A search position that is not finite gets no red cross.
  if (std::isfinite(search[0])) cross(network_pixel(search[0], search[1]), Qt::red);
  return image;
}

}  // namespace

PreviewWriter::PreviewWriter(std::filesystem::path folder, std::string model, int per_label)
    : folder_(std::move(folder)), model_(std::move(model)), per_label_(per_label) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) throw std::runtime_error("Could not create " + folder_.string() + ": " + error.message());
}

void PreviewWriter::add(const RowChunk& chunk) {
  const auto label = chunk.arrays.find("label");
  // A chunk without a label array counts as all positive.
  const auto positive_row = [&](std::size_t row) { return label == chunk.arrays.end() || label->second[row] == 1.0f; };
  // At most one picture per label and scene, preferring a kind not pictured yet, so that the few
  // pictures show many scenes and kinds.
  for (const bool positive : {true, false}) {
    if (written_[positive] >= per_label_) continue;
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < chunk.rows(); ++row) {
      if (positive_row(row) == positive) rows.push_back(row);
    }
    if (rows.empty()) continue;
    // The middle row is the fallback when every kind among these rows has been pictured: of five
    // rows, the third.
    std::size_t chosen = rows[rows.size() / 2];
    for (std::size_t row : rows) {
      if (!seen_kinds_[positive].contains(chunk.meta[row].value("kind", std::string()))) {
        chosen = row;
        break;
      }
    }
    write(chunk, chosen, positive);
  }
}

void PreviewWriter::write(const RowChunk& chunk, std::size_t row, bool positive) {
  // A reference into the map, so the increment at the end is kept for later chunks; it is reached
  // only once the picture is saved.
  int& written = written_[positive];
  seen_kinds_[positive].insert(chunk.meta[row].value("kind", std::string()));
  QImage image;
  if (model_ == "shot") {
    // Rows lie end to end in one vector, so row 2 of this array starts at float 2 * 3999 = 7998.
    // The picture comes out 248 x 387 pixels.
    image = matrix_image(chunk.arrays.at("spectrum").data() + row * 129 * 31, 129, 31, 8, 3, false);
  } else if (model_ == "timer") {
    // The features have different units, so each of the 9 rows is stretched to its own range.
    image = matrix_image(chunk.arrays.at("spectrum").data() + row * 9 * 118, 9, 118, 5, 24, true);
  } else if (model_ == "reload") {
    image = matrix_image(chunk.arrays.at("spectrum").data() + row * 127 * 126, 127, 126, 4, 3, false);
  } else {
    image = hit_image(chunk.arrays.at("image").data() + row * 3 * 180 * 320,
                      chunk.arrays.at("position").data() + row * 2,
                      chunk.arrays.at("search_position").data() + row * 2);
  }
  const Json& meta = chunk.meta[row];
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", meta.value("time", 0.0));
  // The counter runs separately for each label, and the label is in the name too, so one writer
  // does not overwrite its own pictures.
  const std::string name = model_ + (positive ? "-positive-" : "-negative-") + std::to_string(written) + "-" +
                           meta.value("kind", std::string("row")) + "-seed" +
                           std::to_string(meta.value("seed", std::uint64_t{0})) + "-t" + time + ".png";
  if (!image.save(QString::fromStdString((folder_ / name).string()), "PNG")) {
    throw std::runtime_error("Could not write " + (folder_ / name).string() + ".");
  }
  ++written;
}

}  // namespace vz_datasets
