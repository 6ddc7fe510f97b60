#pragma once
// Shared helpers of the hit editor tests: one small generated video per test run, a target video
// for screenshots, hit lists at chosen times, and waiting for the workers.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <QPointF>
#include <QThread>

#include <functional>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"
#include "support/ffmpeg_media.hpp"
#include "support/target_frames.hpp"

namespace reradade_rador_uva::hit_editor::testing {

// A 4 s testsrc2 video of 320x240 at 30 fps, made once per test run.
inline QString generated_video() {
  static QTemporaryDir folder;
  static const QString path = [] {
    const QString file = folder.filePath(QStringLiteral("run.mp4"));
    vz_test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30", "-t", "4", "-c:v",
                         "libx264", "-pix_fmt", "yuv420p", file.toStdString()});
    return file;
  }();
  return path;
}

// One hit per time, ids s1-h1, s1-h2, ... at the given position.
inline HitEventList hits_at(const std::vector<double>& times, double x = 0.5, double y = 0.5) {
  HitEventList hits;
  for (std::size_t i = 0; i < times.size(); ++i) {
    hits.push_back(Json{{"id", "s1-h" + std::to_string(i + 1)},
                        {"string_index", 0},
                        {"shot_index", static_cast<int>(i)},
                        {"timestamp", times[i]},
                        {"frame_timestamp", times[i]},
                        {"x", x},
                        {"y", y},
                        {"value", "A"},
                        {"color", "#2ECF73"},
                        {"reviewed", false}});
  }
  return hits;
}

// Six pictures of a tan target, one more hole in each; hits at the middle of each second.
inline QString target_video(const QTemporaryDir& folder, std::vector<QPointF>* holes) {
  const cv::Size size(1280, 720);
  cv::Mat picture = vz_test::picture_with_target(size, {640, 360}, {360, 520});
  cv::rectangle(picture, cv::Rect(520, 160, 240, 200), cv::Scalar(60, 60, 60), 3);
  cv::circle(picture, {640, 420}, 110, cv::Scalar(60, 60, 60), 3);
  const std::vector<cv::Point> points = {{610, 250}, {700, 300}, {560, 470},
                                         {680, 520}, {745, 200}, {600, 380}};
  std::vector<cv::Mat> pictures;
  for (const cv::Point& hole : points) {
    cv::circle(picture, hole, 6, cv::Scalar(25, 25, 25), cv::FILLED);
    pictures.push_back(picture.clone());
    holes->emplace_back((hole.x + 0.5) / size.width, (hole.y + 0.5) / size.height);
  }
  const QString path = folder.filePath("target.mp4");
  vz_test::write_picture_video(path.toStdString(), pictures,
                               {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
  return path;
}

// Processes events until the condition holds; false after the timeout.
inline bool wait_until(const std::function<bool()>& condition, int timeout_ms = 20000) {
  QDeadlineTimer deadline(timeout_ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

}  // namespace reradade_rador_uva::hit_editor::testing
