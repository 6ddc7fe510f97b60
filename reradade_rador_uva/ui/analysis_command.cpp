/*
 * Builds the flat argument list of the export child and picks file names for a run. A path from
 * new_result_manifest_path fits the result_manifest parameter of analysis_arguments, which passes
 * it on after "--result-json". The functions only compute strings and paths: they create no file,
 * start no process and keep no state between calls.
 */
#include "reradade_rador_uva/ui/analysis_command.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

namespace reradade_rador_uva::ui {

QString new_result_manifest_path() {
  const QString hex = QUuid::createUuid().toString(QUuid::Id128);
  return QDir(QDir::tempPath()).filePath(QStringLiteral("vuzudera-%1.json").arg(hex.toLower()));
}

QString default_timer_data_path(const QStringList& sources) {
  // The user's own folder, never the shared temporary one, where anyone could plant a file or a
  // link under the fixed name.
  QString folder;
  if (!sources.isEmpty()) {
    const QFileInfo first(sources.front());
    // A folder source stands for itself, a file for the folder holding it: /clips and /clips/a.mp4
    // both give /clips.
    const QFileInfo parent(first.isDir() ? first.absoluteFilePath() : first.absolutePath());
    if (parent.isDir() && parent.isWritable()) folder = parent.absoluteFilePath();
  }
  if (folder.isEmpty())
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // writableLocation returns an empty string when it cannot determine a folder, hence the last
  // fallback to home.
  if (folder.isEmpty()) folder = QDir::homePath();
  return QDir(folder).filePath(QStringLiteral("vuzudera-timer-data.txt"));
}

QStringList analysis_arguments(const QStringList& sources, const std::optional<QString>& output_file,
                               const QString& result_manifest, const ExportSettings& settings) {
  QStringList args{QStringLiteral("--run-export")};
  args += sources;
  // An output file /out/times.txt is sent in two parts, /out here and times.txt below; a relative
  // path is resolved against the current directory.
  const QString output_directory =
      output_file ? QFileInfo(*output_file).absolutePath() : QDir::tempPath();
  args << QStringLiteral("--output-directory") << output_directory;
  if (output_file) {
    args << QStringLiteral("--output-filename") << QFileInfo(*output_file).fileName();
  } else {
    args << QStringLiteral("--no-output-file");
  }
  args << QStringLiteral("--result-json") << result_manifest;
  // The recursive switch is sent when its setting is on, the three disabling ones when theirs is
  // off.
  if (settings.recursive) args << QStringLiteral("--recursive");
  if (!settings.shot_classifier) args << QStringLiteral("--disable-shot-classifier");
  if (!settings.timer_classifier) args << QStringLiteral("--disable-timer-classifier");
  if (!settings.timer_review_model) args << QStringLiteral("--disable-timer-review-model");
  const std::pair<const char*, double> numbers[] = {
      {"--threshold-dbfs", settings.threshold_dbfs},
      {"--shot-candidate-threshold-dbfs", settings.shot_candidate_threshold_dbfs},
      {"--shot-classifier-threshold", settings.shot_classifier_threshold},
      {"--timer-classifier-threshold", settings.timer_classifier_threshold},
      {"--timer-review-threshold", settings.timer_review_threshold},
      {"--retrigger-ms", settings.retrigger_ms},
      {"--analysis-window-ms", settings.analysis_window_ms},
      {"--buzzer-threshold-dbfs", settings.buzzer_threshold_dbfs},
      {"--buzzer-min-duration-ms", settings.buzzer_min_duration_ms},
      {"--buzzer-analysis-window-ms", settings.buzzer_analysis_window_ms},
      {"--buzzer-search-seconds", settings.buzzer_search_seconds},
  };
  // Each entry adds two arguments, name then value, even when the setting was never changed.
  for (const auto& [option, value] : numbers) {
    args << QString::fromLatin1(option) << format_option_number(value);
  }
  return args;
}

}  // namespace reradade_rador_uva::ui
