/*
 * Scans the numeric entries of /proc and searches each process's raw command line for the given
 * bytes.
 */
#include "support/processes.hpp"

#include <QDir>
#include <QFile>

namespace vz_test {

std::vector<long long> processes_naming(const std::string& text) {
  const QByteArray needle = QByteArray::fromStdString(text);
  std::vector<long long> pids;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    const long long pid = entry.toLongLong(&numeric);
    if (!numeric) continue;
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
    // Arguments here are separated by NUL bytes, so text with a space between two arguments does
    // not match.
    if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle)) {
      pids.push_back(pid);
    }
  }
  return pids;
}

}  // namespace vz_test
