/*
 * Derives the texts used to show paths and to compare them. resolved() consults the file system;
 * the others work on the text alone, after QDir::cleanPath has removed trailing slashes and
 * redundant parts.
 */
#include "video_tools_app/path_text.hpp"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include "video_tools_app/case_folding.hpp"

namespace video_tools_app::path_text {
namespace {

// Passing through UTF-16 avoids the platform's narrow encoding, which may not cover every file
// name.
std::filesystem::path to_fs(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

QString from_fs(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

}  // namespace

QString resolved(const QString& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(to_fs(path), error);
  // Failures fall back to a purely textual clean-up, so callers still get something to compare.
  if (error) return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  if (error) return from_fs(absolute.lexically_normal());
  // weakly_canonical keeps a trailing separator of the input; the same folder must compare alike.
  QString text = from_fs(canonical);
  while (text.size() > 1 && (text.endsWith(u'/') || text.endsWith(QDir::separator()))) text.chop(1);
  return text;
}

QString display_name(const QString& path) {
  // Without the cleaning, "/videos/" would have an empty file name; with it, the name is "videos".
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  return name.isEmpty() ? path : name;
}

QString parent_folder(const QString& path) { return QFileInfo(QDir::cleanPath(path)).path(); }

QString folded_suffix(const QString& path) {
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  // Covers no dot (-1), a leading dot (0) and a trailing one, as in "clip.". Only the last
  // extension counts: "a.tar.gz" gives ".gz".
  if (dot <= 0 || dot == name.size() - 1) return {};
  return full_case_fold(name.mid(dot));
}

}  // namespace video_tools_app::path_text
