/*
 * Expands a leading "~" by looking at the first characters alone, without checking that the path
 * exists.
 */
#include "foundation/user_paths.hpp"

#include <QDir>

namespace foundation {

QString expand_user(const QString& path) {
  if (path == u'~') return QDir::homePath();
  bool home_relative = path.startsWith(QStringLiteral("~/"));
#ifdef _WIN32
  home_relative = home_relative || path.startsWith(QStringLiteral("~\\"));
#endif
  // mid(1) drops just the "~" and keeps the separator: with home "/home/u", "~/a" becomes
  // "/home/u/a".
  return home_relative ? QDir::homePath() + path.mid(1) : path;
}

std::string expand_user(const std::string& utf8_path) {
  return expand_user(QString::fromStdString(utf8_path)).toStdString();
}

}  // namespace foundation
