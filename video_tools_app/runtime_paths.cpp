#include "video_tools_app/runtime_paths.hpp"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifndef VZ_SOURCE_ROOT
#define VZ_SOURCE_ROOT "."
#endif

namespace video_tools_app::runtime_paths {

// Development layout only for now: the application root is the source tree.
bool is_packaged() { return false; }

QString video_tools_resource_directory() { return QDir::cleanPath(QStringLiteral(VZ_SOURCE_ROOT)); }

QString open_source_licenses_directory() {
  return QDir(video_tools_resource_directory()).filePath(QStringLiteral("resources/open-source-licenses"));
}

QString app_icon_path(const QString& filename) {
  return QDir(video_tools_resource_directory()).filePath(QStringLiteral("resources/app-icons/") + filename);
}

QString workflow_icon_path(const QString& icon_name) {
  return QDir(video_tools_resource_directory())
      .filePath(QStringLiteral("resources/workflow-icons/lucide/") + icon_name + QStringLiteral(".svg"));
}

std::optional<QString> bundled_executable_directory() { return std::nullopt; }

QString executable_search_path() { return qEnvironmentVariable("PATH"); }

std::optional<QString> find_executable(const QString& name) {
  const QStringList folders = executable_search_path().split(QDir::listSeparator(), Qt::SkipEmptyParts);
  const QString found = QStandardPaths::findExecutable(name, folders);
  if (found.isEmpty()) return std::nullopt;
  return found;
}

void reveal_path(const QString& path) {
  const QFileInfo info(QDir::fromNativeSeparators(path));
  QProcess::startDetached(QStringLiteral("xdg-open"), {info.absolutePath()});
}

}  // namespace video_tools_app::runtime_paths
