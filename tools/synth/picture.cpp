// The generated picture of a target scene: a range backdrop with clutter and a tan cardboard
// target near where the hit detector looks, holes appearing at each shot's hit position. The
// scene is drawn upright in the displayed orientation and turned into the stored orientation.

#include <QImage>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "random.hpp"
#include "timeline.hpp"
#include "video.hpp"

namespace vz_synth {

namespace {

// Takes red, green, blue and returns them reversed, since the CV_8UC3 images here hold blue first.
cv::Scalar bgr(double r, double g, double b) { return cv::Scalar(b, g, r); }

// Points (in 1/16 pixel) of an IPSC-like silhouette: a body with clipped corners and a head,
// centred on (cx, cy), `w` wide and `h` tall overall.
std::vector<cv::Point> target_outline(double cx, double cy, double w, double h) {
  // With w = 100 and h = 200 the head is 36 wide and 40 tall, the body starts at cy - 60, and each
  // body corner is clipped by 18 in both directions.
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
  // Sixteenths keep the sub-pixel position through the integer points: 10.3 becomes 165. Whoever
  // draws the outline must pass a shift of 4.
  for (const auto& q : p) out.emplace_back(cvRound(q.x * 16), cvRound(q.y * 16));
  return out;
}

// Expects points already multiplied by 16; the final argument, 4, tells OpenCV to divide by 2^4.
// Whole-pixel points would be drawn 16 times too small.
void fill_poly(cv::Mat& image, const std::vector<cv::Point>& points, const cv::Scalar& colour) {
  const cv::Point* pts = points.data();
  const int n = static_cast<int>(points.size());
  cv::fillPoly(image, &pts, &n, 1, colour, cv::LINE_AA, 4);
}

// Everything is in displayed pixels, so drawing code never deals with rotation. The light factor
// multiplies all colours in shade().
struct Layout {
  int width, height;        // displayed picture
  double tx, ty, tw, th;    // target centre and size, displayed picture
  double light;
};

// Paints back to front, each step covering the one before. Every random call advances the shared
// generator, so adding or reordering one changes the rest of the picture for a given seed.
void draw_backdrop(cv::Mat& image, const Layout& l, Random& random) {
  const double horizon = random.uniform(0.15, 0.45) * l.height;
  const bool indoor = random.chance(0.3);
  cv::Scalar top, ground;
  if (indoor) {
    const double wall = random.uniform(50, 170);
    top = bgr(wall, wall * random.uniform(0.95, 1.05), wall * random.uniform(0.85, 1.0));
    ground = bgr(random.uniform(50, 90), random.uniform(50, 85), random.uniform(45, 80));
  } else {
    top = random.chance(0.6) ? bgr(random.uniform(120, 170), random.uniform(160, 200), random.uniform(200, 240))
                             : bgr(random.uniform(170, 215), random.uniform(170, 215), random.uniform(175, 220));
    const int kind = random.integer(0, 2);  // grass, gravel, dirt
    ground = kind == 0   ? bgr(random.uniform(60, 100), random.uniform(90, 130), random.uniform(40, 70))
             : kind == 1 ? bgr(random.uniform(110, 150), random.uniform(110, 150), random.uniform(105, 145))
                         : bgr(random.uniform(95, 130), random.uniform(80, 105), random.uniform(55, 75));
  }
  for (int y = 0; y < l.height; ++y) {
    // t restarts at 0 in each half: the upper part fades from full colour to 80 % at the horizon,
    // the ground rises from 80 % to 120 % at the bottom. The max() calls keep the divisors at 1 or
    // more.
    const double t = y < horizon ? y / std::max(horizon, 1.0) : (y - horizon) / std::max(1.0, l.height - horizon);
    const cv::Scalar c = y < horizon ? top * (1.0 - 0.2 * t) : ground * (0.8 + 0.4 * t);
    cv::line(image, {0, y}, {l.width - 1, y}, c);
  }
  if (!indoor) {
    // A berm or tree line behind the targets.
    const cv::Scalar berm = random.chance(0.5) ? bgr(random.uniform(70, 110), random.uniform(60, 90), random.uniform(40, 60))
                                               : bgr(random.uniform(30, 60), random.uniform(55, 90), random.uniform(30, 50));
    std::vector<cv::Point> ridge{{0, l.height * 16}};
    // About 24 steps across: a width of 1920 gives a step of 80. The minimum of 1 keeps the loop
    // advancing when the picture is narrower than 24 pixels.
    for (int x = 0; x <= l.width; x += std::max(1, l.width / 24)) {
      ridge.emplace_back(x * 16, cvRound((horizon - random.uniform(0.0, 0.12) * l.height) * 16));
    }
    ridge.emplace_back(l.width * 16, cvRound(horizon * 16));
    ridge.emplace_back(l.width * 16, l.height * 16);
    fill_poly(image, ridge, berm);
    // The ridge polygon reaches the bottom edge, so the ground is painted over it and only the
    // part above the horizon remains.
    cv::rectangle(image, cv::Rect2d(0, horizon, l.width, l.height - horizon), ground, cv::FILLED);
  } else {
    // Baffles and lights.
    const int baffles = random.integer(2, 6);
    for (int i = 0; i < baffles; ++i) {
      const double y = random.uniform(0.0, horizon * 0.6);
      cv::rectangle(image, cv::Rect2d(0, y, l.width, random.uniform(0.01, 0.04) * l.height), top * 0.5, cv::FILLED);
    }
    for (int i = 0; i < random.integer(1, 4); ++i) {
      cv::rectangle(image, cv::Rect2d(random.uniform(0, l.width), random.uniform(0, horizon * 0.3),
                                      random.uniform(0.05, 0.15) * l.width, 0.01 * l.height),
                    cv::Scalar(235, 245, 250), cv::FILLED);
    }
  }
  // Clutter: far targets, no-shoots, barrels, walls, steel, away from the target.
  const int clutter = random.integer(3, 14);
  for (int i = 0; i < clutter; ++i) {
    const double cx = random.uniform(0, l.width), cy = random.uniform(horizon * 0.8, l.height);
    // Both distances must be small for an item to be dropped: with a 40 by 60 target, within 120
    // pixels each way. Dropped items still count, so fewer than `clutter` may appear. Only the
    // centre is tested; a wide panel can still reach the target, which is drawn later and covers
    // it.
    if (std::abs(cx - l.tx) < l.tw * 3.0 && std::abs(cy - l.ty) < l.th * 2.0) continue;
    const int kind = random.integer(0, 4);
    const double size = random.uniform(0.4, 1.5);
    if (kind == 0 || kind == 1) {  // another cardboard target, or a white no-shoot
      const cv::Scalar colour = kind == 0 ? bgr(random.uniform(170, 210), random.uniform(140, 170), random.uniform(95, 120))
                                          : bgr(225, 225, 220);
      fill_poly(image, target_outline(cx, cy, l.tw * size, l.th * size), colour);
    } else if (kind == 2) {  // barrel
      const double w = l.tw * size * 1.2, h = l.th * size * 0.8;
      const cv::Scalar colour = random.chance(0.5) ? bgr(40, 70, 150) : bgr(160, 40, 35);
      cv::rectangle(image, cv::Rect2d(cx - w / 2, cy - h / 2, w, h), colour, cv::FILLED);
      cv::line(image, cv::Point2d(cx - w / 2, cy), cv::Point2d(cx + w / 2, cy), colour * 0.7, 2);
    } else if (kind == 3) {  // wall or panel
      const double w = random.uniform(0.05, 0.25) * l.width, h = random.uniform(0.1, 0.35) * l.height;
      const double shade = random.uniform(60, 230);
      // Here cy is the bottom edge, so the panel stands on that height instead of being centred on
      // it.
      cv::rectangle(image, cv::Rect2d(cx - w / 2, cy - h, w, h),
                    random.chance(0.5) ? bgr(shade, shade, shade) : bgr(shade, shade * 0.8, shade * 0.55), cv::FILLED);
    } else {  // steel plate on a post
      const double r = l.tw * size * 0.35;
      // The post goes first so that the plate covers its upper end.
      cv::line(image, cv::Point2d(cx, cy), cv::Point2d(cx, cy + 3 * r), bgr(70, 70, 70), std::max(1, cvRound(r / 4)));
      cv::circle(image, cv::Point2d(cx, cy), cvRound(r), random.chance(0.5) ? bgr(230, 230, 230) : bgr(200, 60, 50), cv::FILLED, cv::LINE_AA);
    }
  }
}

void draw_target(cv::Mat& image, const Layout& l, Random& random) {
  const cv::Scalar tan = bgr(random.uniform(185, 215), random.uniform(150, 175), random.uniform(100, 125));
  const double stick_w = std::max(2.0, 0.08 * l.tw);
  // The stick starts at the target's lower edge and is long enough to run past the picture's
  // bottom, where OpenCV clips it.
  cv::rectangle(image, cv::Rect2d(l.tx - stick_w / 2, l.ty + l.th / 2, stick_w, l.height - l.ty), bgr(95, 75, 50), cv::FILLED);
  // A dark copy shifted right and down, painted before the target so that only its edge shows, as
  // a shadow.
  fill_poly(image, target_outline(l.tx + 0.05 * l.tw, l.ty + 0.03 * l.th, l.tw, l.th), bgr(40, 38, 34));
  fill_poly(image, target_outline(l.tx, l.ty, l.tw, l.th), tan);
  // Perforated scoring zones, faint.
  const cv::Scalar line = tan * 0.85;
  cv::rectangle(image, cv::Rect2d(l.tx - 0.15 * l.tw, l.ty - 0.2 * l.th, 0.3 * l.tw, 0.35 * l.th), line, 1, cv::LINE_AA);
  // Spans 0.44 to 0.36 of the height above the centre, inside the head, which spans 0.5 to 0.3.
  cv::rectangle(image, cv::Rect2d(l.tx - 0.07 * l.tw, l.ty - 0.44 * l.th, 0.14 * l.tw, 0.08 * l.th), line, 1, cv::LINE_AA);
}

void shade(cv::Mat& image, const Layout& l, Random& random) {
  // Uneven light across the picture, then grain.
  const double left = l.light * random.uniform(0.8, 1.2), right = l.light * random.uniform(0.8, 1.2);
  cv::Mat gain(image.size(), CV_32FC3);
  for (int x = 0; x < image.cols; ++x) {
    // The first column gets exactly `left` and the last exactly `right`; max() avoids dividing by
    // zero for a single column.
    const double g = left + (right - left) * x / std::max(1, image.cols - 1);
    gain.col(x).setTo(cv::Scalar::all(g));
  }
  // Multiplying in float lets the conversion back saturate: 240 at gain 1.2 is 288 and becomes
  // 255.
  cv::Mat f;
  image.convertTo(f, CV_32FC3);
  cv::multiply(f, gain, f);
  f.convertTo(image, CV_8UC3);
  // The grain comes from the picture's own seed: OpenCV's global generator (cv::randu) carries
  // state across calls and threads, which made the same seed draw different pictures.
  cv::RNG grain_source(static_cast<std::uint64_t>(random.integer(1, std::numeric_limits<int>::max())));
  cv::Mat grain(image.size(), CV_8UC3);
  // The upper bound is exclusive, so grain adds 0 to 9 per channel and only ever brightens;
  // cv::add saturates at 255.
  grain_source.fill(grain, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(10));
  cv::add(image, grain, image);
}

void draw_hole(cv::Mat& image, double x, double y, double radius) {
  cv::circle(image, cv::Point(cvRound(x * 16), cvRound(y * 16)), cvRound(radius * 16), bgr(25, 20, 15), cv::FILLED, cv::LINE_AA, 4);
}

cv::Mat to_stored(const cv::Mat& displayed, int rotation) {
  // Unrotated, the result shares its pixels with the argument, so callers must only read it.
  if (rotation == 0) return displayed;
  cv::Mat stored;
  // Players turn the stored picture counter-clockwise by the rotation to show it.
  cv::rotate(displayed, stored, rotation == 90 ? cv::ROTATE_90_CLOCKWISE
                                 : rotation == 180 ? cv::ROTATE_180 : cv::ROTATE_90_COUNTERCLOCKWISE);
  return stored;
}

void save_png(const cv::Mat& image, const std::filesystem::path& path) {
  // QImage borrows the pixels without copying, so the image must outlive it. The step is passed
  // because rows may be padded.
  QImage wrapped(image.data, image.cols, image.rows, static_cast<qsizetype>(image.step), QImage::Format_BGR888);
  // Fast compression: the pictures are temporary.
  if (!wrapped.save(QString::fromStdString(path.string()), "PNG", 90)) {
    throw std::runtime_error("Could not write " + path.string() + ".");
  }
}

}  // namespace

// Paints the scene once, then adds holes to the same image and saves a numbered state after each
// distinct hit time. Each pair holds a file and the time in seconds from which it applies,
// starting with the unhit target at 0.
std::vector<std::pair<std::filesystem::path, double>> render_target_pictures(
    const Scene& scene, const std::filesystem::path& folder) {
  const auto& v = scene.video;
  Random random(v.picture_seed, "picture");
  const bool turned = v.rotation_degrees == 90 || v.rotation_degrees == 270;
  Layout l{turned ? v.height : v.width, turned ? v.width : v.height, 0, 0, v.target_width, v.target_height,
           random.uniform(0.6, 1.15)};
  // Replaces the zero centre in the layout; it must run before draw_backdrop, which keeps clutter
  // away from that centre.
  stored_to_display(v, v.target_x, v.target_y, l.tx, l.ty);
  cv::Mat image(l.height, l.width, CV_8UC3);
  draw_backdrop(image, l, random);
  draw_target(image, l, random);
  // Runs before any hole is drawn, so light and grain are identical in all states and only the
  // holes differ.
  shade(image, l, random);

  std::vector<std::pair<std::filesystem::path, double>> states;
  auto add_state = [&](double time) {
    const auto path = folder / ("state-" + std::to_string(states.size()) + ".png");
    save_png(to_stored(image, v.rotation_degrees), path);
    states.emplace_back(path, time);
  };
  add_state(0.0);
  std::vector<TruthHit> hits = scene.hits;
  // Sorts a copy, as the scene is const. Time order makes holes accumulate correctly and puts
  // simultaneous hits next to each other for the check below.
  std::stable_sort(hits.begin(), hits.end(), [](const TruthHit& a, const TruthHit& b) { return a.time < b.time; });
  // Small targets keep a visible hole: a width of 40 gives 1.5 rather than 1.2, a width of 100
  // gives 3.
  const double radius = std::max(1.5, 0.03 * l.tw);
  for (std::size_t i = 0; i < hits.size(); ++i) {
    double xd = 0, yd = 0;
    stored_to_display(v, hits[i].x, hits[i].y, xd, yd);
    draw_hole(image, xd, yd, radius);
    // Hits at 2.0, 2.0 and 3.5 s at 25 fps give two states: both holes at 2.04, the third at 3.54.
    if (i + 1 < hits.size() && hits[i + 1].time == hits[i].time) continue;  // one picture per instant
    add_state(hits[i].time + 1.0 / v.fps);  // the hole shows from the frame after the shot
  }
  return states;
}

}  // namespace vz_synth
