/*
 * Works out resource folders, the program search path and the file manager command from three
 * kinds of facts: a RuntimeLayout, a HostSystem and an environment lookup. The operations near the
 * end gather these facts from the running process and pass them to the rule functions in the
 * middle, which decide from their arguments and, for bundled folders, from which candidates exist.
 * The one piece of state kept between calls is the layout override, shared under a mutex. The text
 * from executable_search_path() serves both find_executable() and the PATH that WorkflowRunner
 * gives its child, so both look in the same folders in the same order.
 */
#include "video_tools_app/runtime_paths.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifndef VZ_SOURCE_ROOT
// With this fallback the development root is relative, so resource paths then depend on the
// current folder of the process.
#define VZ_SOURCE_ROOT "."
#endif

namespace video_tools_app::runtime_paths {
namespace {

// Guards layout_override, which is read in current_runtime_layout() and written in
// set_runtime_layout_override(); touch it nowhere without this lock.
std::mutex override_mutex;
std::optional<RuntimeLayout> layout_override;

// Cleaning the result makes a trailing slash on the folder harmless: "/opt/app/" and "x" give
// "/opt/app/x". An empty folder would give a path from the root, "/x".
QString join(const QString& folder, const QString& relative) {
  return QDir::cleanPath(folder + QLatin1Char('/') + relative);
}

QString executable_folder(const RuntimeLayout& layout) {
  return QFileInfo(layout.executable_path).absolutePath();
}

// The parent of the executable's folder: the Contents folder of a macOS application bundle.
QString executable_parent_folder(const RuntimeLayout& layout) {
  // The ".." is removed as text, without asking the file system: "/A.app/Contents/MacOS/tool"
  // gives "/A.app/Contents".
  return QDir::cleanPath(executable_folder(layout) + QStringLiteral("/.."));
}

// The order of the candidates is their priority. A plain file of the right name does not count,
// and an empty list gives an absent result.
std::optional<QString> first_existing_folder(const QStringList& candidates) {
  for (const QString& candidate : candidates) {
    if (QFileInfo(candidate).isDir()) return candidate;
  }
  return std::nullopt;
}

QString running_executable_path() {
  QString path;
  // Qt knows the program file only once an application object exists. Before that, Linux offers a
  // link to the running program, which is resolved below; on other systems the path stays empty.
  if (QCoreApplication::instance() != nullptr) {
    path = QCoreApplication::applicationFilePath();
  } else {
#if defined(Q_OS_LINUX)
    path = QStringLiteral("/proc/self/exe");
#endif
  }
  const QString resolved = QFileInfo(path).canonicalFilePath();
  // The canonical path is empty when the file cannot be found, so the unresolved path is the
  // better answer then.
  return resolved.isEmpty() ? path : resolved;
}

// ASCII only: in an unbraced reference such as "$NAME", an accented letter ends the name just as
// "/" does.
bool is_name_character(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') ||
         c == QLatin1Char('-');
}

// Counterpart of qstring_to_native(): wide characters on Windows, elsewhere the bytes in Qt's file
// name encoding, so a path survives the trip through std::filesystem and back.
QString native_to_qstring(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  return QString::fromStdWString(path.wstring());
#else
  return QFile::decodeName(QByteArray(path.c_str()));
#endif
}

std::filesystem::path qstring_to_native(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

// --- Facts
// ----------------------------------------------------------------------------------------

HostSystem current_host_system() {
#if defined(Q_OS_MACOS)
  return HostSystem::macos;
#elif defined(Q_OS_WIN)
  return HostSystem::windows;
#else
  return HostSystem::other;
#endif
}

RuntimeLayout current_runtime_layout() {
  {
    // The layout is copied while the lock is held, so a caller keeps a whole one even if the
    // override changes next. The block ends the lock before detection, which needs no shared
    // state.
    const std::lock_guard lock(override_mutex);
    if (layout_override) return *layout_override;
  }
  RuntimeLayout layout;
  layout.executable_path = running_executable_path();
#ifdef VZ_PACKAGED_BUILD
  layout.packaged = true;
  // Both roots are the executable's folder here. In the development branch bundle_root stays
  // absent, and that absence sends resource_directory_for() to the source tree.
  layout.bundle_root = executable_folder(layout);
  layout.application_root = executable_folder(layout);
#else
  layout.application_root = QDir::cleanPath(QStringLiteral(VZ_SOURCE_ROOT));
#endif
  return layout;
}

EnvironmentLookup process_environment() {
  return [](const QString& name) -> std::optional<QString> {
    const QByteArray key = name.toLocal8Bit();
    // A variable that is set but empty passes this test and yields an empty text, not an absent
    // one. Expansion relies on the difference: an empty variable makes its reference vanish, an
    // unset one leaves it as written.
    if (key.isEmpty() || !qEnvironmentVariableIsSet(key.constData())) return std::nullopt;
    return qEnvironmentVariable(key.constData());
  };
}

// --- Layout rules
// ---------------------------------------------------------------------------------

QString resource_directory_for(const RuntimeLayout& layout) {
  // The presence of bundle_root decides here, not the packaged flag.
  if (!layout.bundle_root) return layout.application_root;
  const QString in_bundle = join(*layout.bundle_root, QStringLiteral("video-tools"));
  // When neither folder exists the result is still the path inside the bundle, so callers get a
  // path but no promise that it exists. For a bundle root and executable folder of "/opt/app" the
  // candidates are "/opt/app/video-tools" and "/opt/Resources/video-tools".
  return first_existing_folder({in_bundle, join(executable_parent_folder(layout),
                                                QStringLiteral("Resources/video-tools"))})
      .value_or(in_bundle);
}

QString open_source_licenses_directory_for(const RuntimeLayout& layout) {
  if (layout.packaged) {
    QStringList candidates;
    if (layout.bundle_root) {
      candidates << join(*layout.bundle_root, QStringLiteral("OpenSourceLicenses"));
    }
    candidates << join(executable_parent_folder(layout),
                       QStringLiteral("Resources/OpenSourceLicenses"));
    if (const auto found = first_existing_folder(candidates)) return *found;
    // The bundle's own folder was added first, so front() names it even though it does not exist.
    // A packaged layout without a bundle root falls through to the path under the application
    // root.
    if (layout.bundle_root) return candidates.front();
  }
  return join(layout.application_root, QStringLiteral("resources/open-source-licenses"));
}

std::optional<QString> bundled_executable_directory_for(const RuntimeLayout& layout,
                                                        HostSystem system) {
  // Development layouts have no FFmpeg of their own; the search path then starts with the
  // platform's tool folders or PATH.
  if (!layout.packaged) return std::nullopt;
  QStringList candidates;
  if (system == HostSystem::macos) {
    // Comes before the bundle root, so on macOS the Frameworks copy wins when both exist.
    candidates << join(executable_parent_folder(layout), QStringLiteral("Frameworks/FFmpeg/bin"));
  }
  if (layout.bundle_root) candidates << join(*layout.bundle_root, QStringLiteral("FFmpeg/bin"));
  if (system == HostSystem::windows) {
    candidates << join(executable_folder(layout), QStringLiteral("_internal/FFmpeg/bin"));
  }
  return first_existing_folder(candidates);
}

// --- Windows tool folders
// -------------------------------------------------------------------------

QString expand_environment_references(const QString& text, const EnvironmentLookup& lookup) {
  // One pass from left to right. Inserted values are not scanned again, so a "%" or "$" inside a
  // value stays literal and expansion cannot loop. With USER=ann and NONE unset,
  // "%USER%-${NONE}-$$" becomes "ann-${NONE}-$".
  QString result;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text[i];
    if (c == QLatin1Char('%')) {
      // Must be tested before looking for a closing "%", or the pair would be read as a reference
      // with an empty name.
      if (i + 1 < n && text[i + 1] == QLatin1Char('%')) {
        result += QLatin1Char('%');
        i += 2;
        continue;
      }
      const qsizetype close = text.indexOf(QLatin1Char('%'), i + 1);
      if (close < 0) {
        // Without a closing sign the whole rest is copied and the scan ends, so later references
        // stay unexpanded too: "50% $HOME" is returned unchanged.
        result += text.mid(i);
        break;
      }
      const QString name = text.mid(i + 1, close - i - 1);
      const std::optional<QString> value = lookup(name);
      result += value ? *value : text.mid(i, close - i + 1);
      // The closing "%" is used up even when the variable is unset, so it cannot open another
      // reference: in "%A%B%" only A is looked up.
      i = close + 1;
    } else if (c == QLatin1Char('$')) {
      if (i + 1 < n && text[i + 1] == QLatin1Char('$')) {
        result += QLatin1Char('$');
        i += 2;
      } else if (i + 1 < n && text[i + 1] == QLatin1Char('{')) {
        const qsizetype close = text.indexOf(QLatin1Char('}'), i + 2);
        if (close < 0) {
          result += text.mid(i);
          break;
        }
        const QString name = text.mid(i + 2, close - i - 2);
        const std::optional<QString> value = lookup(name);
        result += value ? *value : text.mid(i, close - i + 1);
        i = close + 1;
      } else {
        // The name runs to the first character that cannot belong to it: "$HOME/bin" looks up HOME
        // and goes on at "/". A lone "$" gives an empty name, skips the lookup and is copied, so
        // the scan still moves on by one.
        qsizetype end = i + 1;
        while (end < n && is_name_character(text[end])) ++end;
        const QString name = text.mid(i + 1, end - i - 1);
        const std::optional<QString> value = name.isEmpty() ? std::nullopt : lookup(name);
        result += value ? *value : text.mid(i, end - i);
        i = end;
      }
    } else {
      result += c;
      ++i;
    }
  }
  return result;
}

QStringList persisted_path_entries(const QString& value, const EnvironmentLookup& lookup) {
  QStringList entries;
  // Cutting comes before expansion, so a ";" inside a variable's value does not split an entry.
  // With X=D:\t, "C:\A; ;%X%\bin" gives "C:\A" and "D:\t\bin". An entry that expands to nothing is
  // kept here and dropped later by search_path_for().
  for (const QString& part : value.split(QLatin1Char(';'))) {
    const QString entry = part.trimmed();
    if (!entry.isEmpty()) entries << expand_environment_references(entry, lookup);
  }
  return entries;
}

QStringList windows_tool_directories(const QStringList& persisted_entries,
                                     const EnvironmentLookup& lookup) {
  // Joined in Windows form whatever system runs this, so that duplicates compare as text.
  const auto windows_join = [](const QString& folder, const char* relative) {
    // A drive root such as "C:\" already ends in a separator; a second one would make the same
    // folder look different to the duplicate check.
    const bool separated = folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/'));
    return folder + (separated ? QString() : QStringLiteral("\\")) + QString::fromLatin1(relative);
  };
  QStringList folders = persisted_entries;
  if (const auto local = lookup(QStringLiteral("LOCALAPPDATA"))) {
    folders << windows_join(*local, "Microsoft\\WinGet\\Links");
  }
  if (const auto profile = lookup(QStringLiteral("USERPROFILE"))) {
    folders << windows_join(*profile, "scoop\\shims");
  }
  // ProgramData is consulted only when ChocolateyInstall is unset, since it merely leads to the
  // usual place.
  if (const auto chocolatey = lookup(QStringLiteral("ChocolateyInstall"))) {
    folders << windows_join(*chocolatey, "bin");
  } else if (const auto program_data = lookup(QStringLiteral("ProgramData"))) {
    folders << windows_join(*program_data, "chocolatey\\bin");
  }
  QStringList unique;
  for (const QString& folder : folders) {
    // The comparison is exact, letter case included, so "C:\Tools" and "c:\tools" both stay; the
    // first occurrence keeps its place in the search order.
    if (!unique.contains(folder)) unique << folder;
  }
  return unique;
}

QStringList persisted_windows_path() {
#ifdef Q_OS_WIN
  QStringList entries;
  const EnvironmentLookup lookup = process_environment();
  // The process's own PATH was handed over when it started, while the registry holds the saved
  // value, so folders added since are found as well. The order of the keys puts the user's entries
  // first.
  for (const char* key :
       {"HKEY_CURRENT_USER\\Environment",
        "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"}) {
    const QSettings settings(QString::fromLatin1(key), QSettings::NativeFormat);
    const QVariant value = settings.value(QStringLiteral("Path"));
    if (value.isValid()) entries << persisted_path_entries(value.toString(), lookup);
  }
  return entries;
#else
  return {};
#endif
}

QString search_path_for(HostSystem system, const std::optional<QString>& bundled_directory,
                        const QStringList& windows_directories, const QString& path_variable) {
  QStringList entries;
  if (bundled_directory) {
    QString folder = *bundled_directory;
    // Qt paths use "/", while the bundled folder joins a list in Windows form here.
    if (system == HostSystem::windows) folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    entries << folder;
  }
  if (system == HostSystem::macos) entries << MACOS_TOOL_DIRECTORIES;
  if (system == HostSystem::windows) entries << windows_directories;
  // The whole PATH goes in as one element and is not split, which keeps its inner order and text
  // unchanged.
  entries << path_variable;
  // An empty PATH would otherwise leave a separator at the end, and Unix systems read an empty
  // entry as the current folder. On macOS without a bundled folder, a PATH of "/usr/bin" gives
  // "/opt/homebrew/bin:/usr/local/bin:/usr/bin".
  entries.removeAll(QString());
  return entries.join(system == HostSystem::windows ? QLatin1Char(';') : QLatin1Char(':'));
}

// --- Public operations
// ----------------------------------------------------------------------------

bool is_packaged() { return current_runtime_layout().packaged; }

QString video_tools_resource_directory() {
  return resource_directory_for(current_runtime_layout());
}

QString open_source_licenses_directory() {
  return open_source_licenses_directory_for(current_runtime_layout());
}

QString app_icon_path(const QString& filename) {
  // Only builds the path; whether the icon exists is left to the caller.
  return join(video_tools_resource_directory(), QStringLiteral("resources/app-icons/") + filename);
}

QString workflow_icon_path(const QString& icon_name) {
  return join(video_tools_resource_directory(), QStringLiteral("resources/workflow-icons/lucide/") +
                                                    icon_name + QStringLiteral(".svg"));
}

std::optional<QString> bundled_executable_directory() {
  return bundled_executable_directory_for(current_runtime_layout(), current_host_system());
}

QString executable_search_path() {
  const HostSystem system = current_host_system();
  // The registry is read again on each call, and only on Windows.
  const QStringList windows_directories =
      system == HostSystem::windows
          ? windows_tool_directories(persisted_windows_path(), process_environment())
          : QStringList();
  return search_path_for(system, bundled_executable_directory(), windows_directories,
                         qEnvironmentVariable("PATH"));
}

std::optional<QString> find_executable(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  // Empty parts inside PATH itself survive search_path_for(), so they are dropped here.
  const QStringList folders =
      executable_search_path().split(QDir::listSeparator(), Qt::SkipEmptyParts);
  // An empty list would make Qt fall back to PATH on its own; there is nothing to search.
  if (folders.isEmpty()) return std::nullopt;
  // The current folder is never searched, on Windows either: a program planted in whatever folder
  // the application was started from must not run in place of ffmpeg.
  const QString found = QStandardPaths::findExecutable(name, folders);
  if (found.isEmpty()) return std::nullopt;
  return found;
}

QString resolved_reveal_path(const QString& path) {
  QString expanded = path;
  if (expanded == QStringLiteral("~")) {
    expanded = QDir::homePath();
  } else if (expanded.startsWith(QStringLiteral("~/")) ||
             expanded.startsWith(QStringLiteral("~\\"))) {
    // Removing only the "~" keeps the separator: "~/a.mp4" becomes the home folder plus "/a.mp4".
    // A form such as "~name/x" is not expanded and counts as a relative path.
    expanded = QDir::homePath() + expanded.mid(1);
  }
  const QString absolute = QDir::current().absoluteFilePath(expanded);
  std::error_code error;
  // The error_code form reports failures without throwing; the fallback below then tidies the path
  // as text and leaves links unresolved.
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(qstring_to_native(absolute), error);
  return error ? QDir::cleanPath(absolute) : native_to_qstring(resolved);
}

RevealCommand reveal_command(const QString& path, HostSystem system) {
  switch (system) {
    case HostSystem::macos:
      return {QStringLiteral("open"), {QStringLiteral("-R"), path}};
    case HostSystem::windows:
      return {QStringLiteral("explorer.exe"),
              {QStringLiteral("/select,"), QDir::toNativeSeparators(path)}};
    case HostSystem::other:
      break;
  }
  // The parent folder is opened because xdg-open has no way to select a file; handing it the file
  // would open that in its default program. "/v/clip.mp4" opens "/v".
  return {QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()}};
}

QString file_manager_name(HostSystem system) {
  switch (system) {
    case HostSystem::macos:
      return QStringLiteral("Finder");
    case HostSystem::windows:
      return QStringLiteral("File Explorer");
    case HostSystem::other:
      break;
  }
  return QStringLiteral("the file manager");
}

std::optional<QString> reveal_path(const QString& path) {
  // The path is resolved first because reveal_command() expects an absolute one. In the result a
  // text means failure and an absent value means success.
  const RevealCommand command = reveal_command(resolved_reveal_path(path), current_host_system());
  // A desktop without xdg-utils (or a bare server session) has nothing to start.
  if (QStandardPaths::findExecutable(command.program).isEmpty()) {
    return QStringLiteral("No file manager could be opened: %1 is not installed on this system.")
        .arg(command.program);
  }
  // Success means only that the program was started; what it does with the path afterwards is not
  // observed.
  if (!QProcess::startDetached(command.program, command.arguments)) {
    return QStringLiteral("No file manager could be opened: %1 did not start.")
        .arg(command.program);
  }
  return std::nullopt;
}

namespace testing {

// Replaces the layout alone: current_host_system() still reports the real platform, so other
// platforms are tried by passing a HostSystem to the rule functions.
void set_runtime_layout_override(std::optional<RuntimeLayout> layout) {
  const std::lock_guard lock(override_mutex);
  layout_override = std::move(layout);
}

}  // namespace testing
}  // namespace video_tools_app::runtime_paths
