/*
 * Decides whether a source can be analysed and keeps the verdicts by resolved path. check() drops
 * outdated verdicts and starts jobs on the pool; each job posts its result back to the checker's
 * thread, where it is stored and announced. The sets and the verdict table are touched on that
 * thread alone, so they need no lock.
 */
#include "reradade_rador_uva/ui/source_check.hpp"

#include <QFileInfo>
#include <QMetaObject>

#include <exception>
#include <filesystem>
#include <string>

#include "vezureda_dederoza/detection/media/media.hpp"
#include "video_tools_app/path_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

namespace detection = vezureda_dederoza::detection;
namespace path_text = video_tools_app::path_text;

SourceVerdict unusable(const char* reason) { return {false, QString::fromUtf8(reason)}; }

}  // namespace

SourceVerdict check_source_video(const QString& path) {
  const QFileInfo file(path);
  // A folder passes without a probe, since the checks below apply to single files.
  if (file.isDir()) return {};
  if (!file.exists()) return unusable("the file no longer exists");
  if (file.size() == 0) return unusable("the file is empty");
  if (!file.isReadable()) return unusable("the file cannot be read");
  try {
    const vezureda_dederoza::VideoMetadata metadata =
        detection::probe_video(std::filesystem::path(path.toStdU16String()));
    if (!metadata.has_audio) return unusable("the video has no sound to find shots in");
    if (metadata.duration <= 0) return unusable("the video has no length");
  } catch (const vezureda_dederoza::AnalysisError& error) {
    // The kind of failure is told from the message text, so this depends on the probe's error
    // containing "video stream".
    if (std::string(error.what()).find("video stream") != std::string::npos) {
      return unusable("the file has no video picture");
    }
    return unusable("this is not a video file FFmpeg can read");
  } catch (const std::exception&) {
    return unusable("this is not a video file FFmpeg can read");
  }
  return {};
}

SourceChecker::SourceChecker(QObject* parent) : QObject(parent) {
  pool_.setMaxThreadCount(2);
  pool_.setObjectName(QStringLiteral("source-check"));
}

SourceChecker::~SourceChecker() { pool_.waitForDone(); }

void SourceChecker::set_check_function(SourceCheckFunction check) { check_ = std::move(check); }

void SourceChecker::check(const QStringList& paths) {
  QSet<QString> listed;
  for (const QString& path : paths) listed.insert(path_text::resolved(path));
  // erase returns the following iterator, so the loop advances either way without using an invalid
  // one.
  for (auto it = verdicts_.begin(); it != verdicts_.end();) {
    it = listed.contains(it.key()) ? std::next(it) : verdicts_.erase(it);
  }
  wanted_ = listed;

  // Each job captures its own copy, so replacing check_ later does not affect jobs already
  // started.
  SourceCheckFunction check = check_;
  if (!check) check = [](const QString& path) { return check_source_video(path); };
  for (const QString& path : paths) {
    const QString key = path_text::resolved(path);
    // Because the key enters running_ at once, two spellings of the same file in one list start a
    // single check, announced under the first spelling.
    if (verdicts_.contains(key) || running_.contains(key)) continue;
    running_.insert(key);
    pool_.start([this, check, path, key] {
      const SourceVerdict verdict = check(path);
      // Queued to this object: delivered on its thread, dropped if it is gone by then (the
      // destructor waits for this job, so `this` is still valid here).
      QMetaObject::invokeMethod(
          this,
          [this, path, key, verdict] {
            running_.remove(key);
            // A path removed and listed again while its job runs is back in wanted_, so that job's
            // verdict is still accepted.
            if (!wanted_.contains(key)) return;  // removed from the list meanwhile
            verdicts_.insert(key, verdict);
            emit checked(path, verdict);
          },
          Qt::QueuedConnection);
    });
  }
}

std::optional<SourceVerdict> SourceChecker::verdict(const QString& path) const {
  const auto it = verdicts_.constFind(path_text::resolved(path));
  if (it == verdicts_.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace reradade_rador_uva::ui
