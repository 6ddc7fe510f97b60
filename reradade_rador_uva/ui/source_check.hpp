#pragma once
// Whether an added source can be analysed at all: a zero-byte file, a text file named ".mp4", a
// file without a picture or without sound would otherwise wait as "Ready to find shots" and then
// fail the whole analysis. Each new source is probed once (in this process, with FFmpeg's
// libraries, as the analysis opens it), on a worker thread, and the verdict is handed back to the
// user-interface thread.
//
// Threading: SourceChecker lives on the user-interface thread; its check functions run on its own
// pool of at most two worker threads and touch nothing but their arguments. checked() is emitted
// on the user-interface thread. The destructor waits for running checks (a probe of a local file
// takes milliseconds).

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

namespace reradade_rador_uva::ui {

struct SourceVerdict {
  bool usable = true;
  // Why not, as the end of a sentence ("the file is empty"); empty when usable.
  QString reason;

  bool operator==(const SourceVerdict&) const = default;
};

// Probes `path`: usable when it holds a video picture and a soundtrack of some length; a file that
// is missing, empty, unreadable or not a video FFmpeg can read is not. Safe to call from any
// thread.
SourceVerdict check_source_video(const QString& path);

// What runs on the worker thread for one path; tests put a stand-in here.
using SourceCheckFunction = std::function<SourceVerdict(const QString& path)>;

class SourceChecker : public QObject {
  Q_OBJECT

 public:
  explicit SourceChecker(QObject* parent = nullptr);
  ~SourceChecker() override;

  // Replaces the probe for checks started from now on. Without one, check_source_video.
  void set_check_function(SourceCheckFunction check);

  // Starts a check of every listed path that has neither a verdict nor a check under way, and
  // forgets the verdicts of paths that are no longer listed (a file added again is checked
  // again). Paths are compared resolved.
  void check(const QStringList& paths);

  // The verdict for a path; absent while its check runs or when it was never checked.
  std::optional<SourceVerdict> verdict(const QString& path) const;
  bool checking() const { return !running_.isEmpty(); }

 signals:
  // A verdict for `path` (as it was given to check()) has arrived.
  void checked(const QString& path, const SourceVerdict& verdict);

 private:
  QThreadPool pool_;
  SourceCheckFunction check_;
  QHash<QString, SourceVerdict> verdicts_;  // by resolved path
  QSet<QString> running_;                   // resolved paths
  QSet<QString> wanted_;                    // resolved paths of the last check() call
};

}  // namespace reradade_rador_uva::ui
