// The generated picture of a target scene: a range backdrop with clutter and a tan cardboard
// target near where the hit detector looks, holes appearing at each shot's hit position.

#include <QImage>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "random.hpp"
#include "video.hpp"

namespace vz_synth {

namespace {

cv::Scalar bgr(double r, double g, double b) { return cv::Scalar(b, g, r); }

// Points of an IPSC-like silhouette (a body with clipped corners and a head), centred on
// (cx, cy), `w` wide and `h` tall overall.
std::vector<cv::Point> target_outline(double cx, double cy, double w, double h) {
  const double head_w = 0.36 * w, head_h = 0.2 * h;
  const double body_top = cy - h / 2 + head_h;
  const double x0 = cx - w / 2, x1 = cx + w / 2, y1 = cy + h / 2;
  const double cut = 0.18 * w;
  const std::vector<cv::Point2d> p{
      {cx - head_w / 2, cy - h / 2}, {cx + head_w / 2, cy - h / 2},
      {cx + head_w / 2, body_top},   {x1 - cut, body_top},
      {x1, body_top + cut},          {x1, y1 - cut},
      {x1 - cut, y1},                {x0 + cut, y1},
      {x0, y1 - cut},                {x0, body_top + cut},
      {x0 + cut, body_top},          {cx - head_w / 2, body_top}};
  std::vector<cv::Point> out;
  for (const auto& q : p) out.emplace_back(cvRound(q.x * 16), cvRound(q.y * 16));
  return out;
}

void fill_poly(cv::Mat& image, const std::vector<cv::Point>& points, const cv::Scalar& colour) {
  const cv::Point* pts = points.data();
  const int n = static_cast<int>(points.size());
  cv::fillPoly(image, &pts, &n, 1, colour, cv::LINE_AA, 4);
}

cv::Mat draw_backdrop(const Scene& scene, Random& random) {
  const auto& v = scene.video;
  cv::Mat image(v.height, v.width, CV_8UC3);
  const double light = random.uniform(0.55, 1.15);
  const double horizon = random.uniform(0.2, 0.45) * v.height;
  // Sky (or an indoor wall) above, a dark berm or floor below.
  const bool indoor = random.chance(0.3);
  const cv::Scalar top = indoor ? bgr(120, 118, 112) : bgr(150, 185, 225);
  const cv::Scalar ground = indoor ? bgr(70, 66, 60) : bgr(92, 84, 62);
  for (int y = 0; y < v.height; ++y) {
    const double t = y < horizon ? y / std::max(horizon, 1.0) : 1.0;
    const cv::Scalar c = y < horizon ? top * (1.0 - 0.2 * t) : ground * (1.0 + 0.3 * (y - horizon) / v.height);
    cv::line(image, {0, y}, {v.width - 1, y}, c * light);
  }
  // Clutter: other targets, walls, barrels, posts in neutral greys, greens and blues.
  const int clutter = random.integer(3, 12);
  for (int i = 0; i < clutter; ++i) {
    const double cx = random.uniform(0, v.width), cy = random.uniform(horizon, v.height);
    const double w = random.uniform(0.03, 0.15) * v.width, h = random.uniform(0.05, 0.3) * v.height;
    // Keep the clutter away from the target so that it never looks like the target.
    if (std::abs(cx - v.target_x) < v.target_width * 2.5 && std::abs(cy - v.target_y) < v.target_height * 2.0) {
      continue;
    }
    const double shade = random.uniform(40, 170);
    const cv::Scalar colour = random.chance(0.5) ? bgr(shade, shade, shade)
                                                 : bgr(shade * 0.6, shade, shade * random.uniform(0.6, 1.3));
    cv::rectangle(image, cv::Rect2d(cx - w / 2, cy - h / 2, w, h), colour * light, cv::FILLED);
  }
  // Grain so that the codec has something to do and flat areas are not perfectly flat.
  cv::Mat grain(image.size(), CV_8UC3);
  cv::randu(grain, cv::Scalar::all(0), cv::Scalar::all(12));
  cv::add(image, grain, image);
  return image;
}

void draw_target(cv::Mat& image, const Scene& scene, Random& random) {
  const auto& v = scene.video;
  const double light = random.uniform(0.75, 1.1);
  const cv::Scalar tan = bgr(random.uniform(185, 215), random.uniform(150, 175),
                             random.uniform(100, 125)) * light;
  // Stick and its shadow.
  const double stick_w = std::max(2.0, 0.08 * v.target_width);
  cv::rectangle(image,
                cv::Rect2d(v.target_x - stick_w / 2, v.target_y + v.target_height / 2,
                           stick_w, v.height - v.target_y),
                bgr(95, 75, 50), cv::FILLED);
  fill_poly(image, target_outline(v.target_x + 0.05 * v.target_width, v.target_y + 0.03 * v.target_height,
                                  v.target_width, v.target_height),
            bgr(40, 38, 34));
  fill_poly(image, target_outline(v.target_x, v.target_y, v.target_width, v.target_height), tan);
  // Scoring perforations, faint.
  const cv::Scalar line = tan * 0.85;
  cv::ellipse(image, cv::Point2d(v.target_x, v.target_y + 0.05 * v.target_height),
              cv::Size2d(0.18 * v.target_width, 0.2 * v.target_height), 0, 0, 360, line, 1, cv::LINE_AA);
}

void draw_hole(cv::Mat& image, const TruthHit& hit, const Scene& scene) {
  const double r = std::max(1.5, 0.03 * scene.video.target_width);
  cv::circle(image, cv::Point(cvRound(hit.x * 16), cvRound(hit.y * 16)), cvRound(r * 16),
             bgr(25, 20, 15), cv::FILLED, cv::LINE_AA, 4);
}

void save_png(const cv::Mat& image, const std::filesystem::path& path) {
  QImage wrapped(image.data, image.cols, image.rows, static_cast<qsizetype>(image.step),
                 QImage::Format_BGR888);
  // Fast compression: the pictures are temporary.
  if (!wrapped.save(QString::fromStdString(path.string()), "PNG", 90)) {
    throw std::runtime_error("Could not write " + path.string() + ".");
  }
}

}  // namespace

std::vector<std::pair<std::filesystem::path, double>> render_target_pictures(
    const Scene& scene, const std::filesystem::path& folder) {
  Random random(scene.video.picture_seed, "picture");
  cv::Mat image = draw_backdrop(scene, random);
  draw_target(image, scene, random);
  std::vector<std::pair<std::filesystem::path, double>> states;
  auto add_state = [&](double time) {
    const auto path = folder / ("state-" + std::to_string(states.size()) + ".png");
    save_png(image, path);
    states.emplace_back(path, time);
  };
  add_state(0.0);
  std::vector<TruthHit> hits = scene.hits;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const TruthHit& a, const TruthHit& b) { return a.time < b.time; });
  for (std::size_t i = 0; i < hits.size(); ++i) {
    draw_hole(image, hits[i], scene);
    // Hits at one instant share a picture.
    if (i + 1 < hits.size() && hits[i + 1].time == hits[i].time) continue;
    // The hole shows from the frame after the shot.
    add_state(hits[i].time + 1.0 / scene.video.fps);
  }
  return states;
}

}  // namespace vz_synth
