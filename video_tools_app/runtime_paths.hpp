#pragma once
// Where things are: resource folders, the FFmpeg programs, the search path for child processes.
// Everything is computed on demand; nothing is cached.

#include <QString>
#include <QStringList>

#include <optional>

namespace video_tools_app::runtime_paths {

bool is_packaged();
QString video_tools_resource_directory();
QString open_source_licenses_directory();
QString app_icon_path(const QString& filename);
QString workflow_icon_path(const QString& icon_name);
std::optional<QString> bundled_executable_directory();
// Program folders as one text in the platform's path-list form; the process's PATH comes last.
QString executable_search_path();
std::optional<QString> find_executable(const QString& name);
void reveal_path(const QString& path);

}  // namespace video_tools_app::runtime_paths
