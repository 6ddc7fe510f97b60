#include "video_tools_app/path_text.hpp"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include "video_tools_app/case_folding.hpp"

namespace video_tools_app::path_text {
namespace {

std::filesystem::path to_fs(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

QString from_fs(const std::filesystem::path& path) {
  return QString::fromStdU16String(path.u16string());
}

// Value order of two digit runs of any length.
int compare_digits(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
  while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

}  // namespace

QString expand_user(const QString& path) {
  if (path == u'~') return QDir::homePath();
  if (path.startsWith(QStringLiteral("~/")) || path.startsWith(QStringLiteral("~\\"))) {
    return QDir::homePath() + path.mid(1);
  }
  return path;
}

QString resolved(const QString& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(to_fs(path), error);
  if (error) return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  if (error) return from_fs(absolute.lexically_normal());
  // weakly_canonical keeps a trailing separator of the input; the same folder must compare alike.
  QString text = from_fs(canonical);
  while (text.size() > 1 && (text.endsWith(u'/') || text.endsWith(QDir::separator()))) text.chop(1);
  return text;
}

QString display_name(const QString& path) {
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  return name.isEmpty() ? path : name;
}

QString parent_folder(const QString& path) { return QFileInfo(QDir::cleanPath(path)).path(); }

QString folded_suffix(const QString& path) {
  const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot <= 0 || dot == name.size() - 1) return {};
  return full_case_fold(name.mid(dot));
}

bool natural_less(const QString& a, const QString& b) {
  const QString x = full_case_fold(a);
  const QString y = full_case_fold(b);
  qsizetype i = 0, j = 0;
  while (i < x.size() && j < y.size()) {
    const bool x_digits = is_digit(x[i]);
    const bool y_digits = is_digit(y[j]);
    qsizetype i_end = i, j_end = j;
    while (i_end < x.size() && is_digit(x[i_end]) == x_digits) ++i_end;
    while (j_end < y.size() && is_digit(y[j_end]) == y_digits) ++j_end;
    const QStringView run_x = QStringView(x).mid(i, i_end - i);
    const QStringView run_y = QStringView(y).mid(j, j_end - j);
    int order;
    if (x_digits && y_digits) {
      order = compare_digits(run_x, run_y);
    } else if (x_digits != y_digits) {
      // Runs alternate from the same start, so this meets only at the very first run: a text
      // starting with a digit has an empty first non-digit run, which sorts first.
      order = x_digits ? -1 : 1;
    } else {
      order = run_x.compare(run_y);
    }
    if (order != 0) return order < 0;
    i = i_end;
    j = j_end;
  }
  return (x.size() - i) < (y.size() - j);
}

}  // namespace video_tools_app::path_text
