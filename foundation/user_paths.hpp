#pragma once
// Paths as users type them.

#include <QString>

#include <string>

namespace foundation {

// "~" or "~/..." (on Windows also "~\...") with the user's home folder in place of the "~";
// every other text unchanged ("a/~/b", "~user").
QString expand_user(const QString& path);
std::string expand_user(const std::string& utf8_path);

}  // namespace foundation
