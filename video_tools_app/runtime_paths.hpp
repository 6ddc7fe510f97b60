#pragma once
// Where things are: resource folders, the FFmpeg programs, the search path for child processes,
// and how to show a file in the system's file manager. Everything is computed on demand from the
// file system, the environment and (on Windows) the registry; nothing is cached. Safe to call
// from any thread that does not change the environment meanwhile.
//
// Two layouts: development (run from the source tree; the application root is that tree) and
// packaged (a self-contained build whose data files sit in a bundle folder). A build is packaged
// when it was compiled with VZ_PACKAGED_BUILD defined (the packaging step passes
// -DVZ_PACKAGED_BUILD=1); its bundle root is then the folder of the executable.
//
// The rules for each platform are plain functions over the platform's facts (RuntimeLayout,
// HostSystem, environment lookups), so that every branch can be checked on any system.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace video_tools_app::runtime_paths {

// Homebrew's two usual program folders, searched on macOS before PATH.
inline const QStringList MACOS_TOOL_DIRECTORIES = {QStringLiteral("/opt/homebrew/bin"),
                                                   QStringLiteral("/usr/local/bin")};

bool is_packaged();
// The folder that holds the folder "resources".
QString video_tools_resource_directory();
QString open_source_licenses_directory();
QString app_icon_path(const QString& filename);
// "resources/workflow-icons/lucide/{icon_name}.svg" in the resource folder.
QString workflow_icon_path(const QString& icon_name);
// The application's own FFmpeg folder (packaged builds only), or absent.
std::optional<QString> bundled_executable_directory();
// Program folders as one text in the platform's path-list form; the process's PATH comes last.
QString executable_search_path();
// The first executable file called `name` in executable_search_path(), or absent.
std::optional<QString> find_executable(const QString& name);
// Shows the file in the system's file manager without waiting. Absent when the file manager was
// started; otherwise a sentence for the user saying why nothing could be shown (no file manager
// program on this system, or it could not be started).
std::optional<QString> reveal_path(const QString& path);

// --- The rules over explicit facts
// ----------------------------------------------------------------

enum class HostSystem { other, macos, windows };
HostSystem current_host_system();
// What users call the file manager: "Finder", "File Explorer", or "the file manager".
QString file_manager_name(HostSystem system = current_host_system());

struct RuntimeLayout {
  bool packaged = false;
  std::optional<QString> bundle_root;  // packaged builds; the folder may be missing
  QString executable_path;             // the running program file, links resolved
  QString application_root;            // development layout: the source tree
};
RuntimeLayout current_runtime_layout();

// An environment variable's value, or absent when it is not set.
using EnvironmentLookup = std::function<std::optional<QString>(const QString& name)>;
EnvironmentLookup process_environment();

QString resource_directory_for(const RuntimeLayout& layout);
QString open_source_licenses_directory_for(const RuntimeLayout& layout);
std::optional<QString> bundled_executable_directory_for(const RuntimeLayout& layout,
                                                        HostSystem system);

// %NAME%, $NAME and ${NAME} replaced by the variable's value; references to unset variables stay
// as written; "%%" and "$$" stand for one "%" and "$".
QString expand_environment_references(const QString& text, const EnvironmentLookup& lookup);
// A persisted "Path" value cut at ";", entries trimmed and expanded, empty ones dropped.
QStringList persisted_path_entries(const QString& value, const EnvironmentLookup& lookup);
// The persisted entries (user's before machine's), then the WinGet, Scoop and Chocolatey
// folders named by the environment; duplicates removed keeping the first.
QStringList windows_tool_directories(const QStringList& persisted_entries,
                                     const EnvironmentLookup& lookup);
// The registry's user and machine "Path" entries (Windows only; empty elsewhere).
QStringList persisted_windows_path();

// Bundled folder, Homebrew folders (macOS), Windows tool folders (Windows), then PATH unchanged,
// joined by the system's separator with empty entries left out.
QString search_path_for(HostSystem system, const std::optional<QString>& bundled_directory,
                        const QStringList& windows_directories, const QString& path_variable);

struct RevealCommand {
  QString program;
  QStringList arguments;

  bool operator==(const RevealCommand&) const = default;
};
// "open -R path" on macOS, "explorer.exe /select, path" on Windows, else xdg-open on the parent
// folder. `path` is absolute with links resolved.
RevealCommand reveal_command(const QString& path, HostSystem system);
// A leading "~" expanded, made absolute, links resolved as far as the path exists.
QString resolved_reveal_path(const QString& path);

namespace testing {
// Replaces the detected layout (packaged flag, bundle root, executable) until reset with
// std::nullopt. For tests only; not thread-safe against concurrent lookups.
void set_runtime_layout_override(std::optional<RuntimeLayout> layout);
}  // namespace testing

}  // namespace video_tools_app::runtime_paths
