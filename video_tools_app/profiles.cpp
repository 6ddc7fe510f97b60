/*
 * Stores each profile as a JSON object with name, settings and version, in a file named after the
 * profile's slug. Reading goes through read_profile(), which treats a file that fails a check as
 * absent, so names() skips it and load() returns an empty object. Nothing is cached: each call
 * goes back to the folder. Errors are thrown only by the operations that change files.
 */
#include "video_tools_app/profiles.hpp"

#include "video_tools_app/case_folding.hpp"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace video_tools_app {
namespace {

using foundation::json_text::Json;

// The document of a valid profile file; absent for anything unreadable, malformed or of another
// version. Such files are left as they are.
std::optional<Json> read_profile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  Json document;
  try {
    document = foundation::json_text::parse(file.readAll().toStdString());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!document.is_object()) return std::nullopt;
  // These checks let names() and load() access "name" and "settings" without testing again. A new
  // field that readers rely on needs its check here too.
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number() || *version != PROFILE_VERSION) {
    return std::nullopt;
  }
  const auto name = document.find("name");
  const auto settings = document.find("settings");
  if (name == document.end() || !name->is_string()) return std::nullopt;
  if (settings == document.end() || !settings->is_object()) return std::nullopt;
  return document;
}

}  // namespace

QString profile_slug(const QString& name) {
  const QString folded = full_case_fold(name);
  QString slug;
  bool in_gap = false;
  for (const QChar c : folded) {
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
      // The "-" is written only once another letter or digit follows, so none appears at either
      // end. "My Profile (2)!" becomes "my-profile-2": the space and " (" each give one dash, and
      // the closing ")!" gives none.
      if (in_gap && !slug.isEmpty()) slug += u'-';
      in_gap = false;
      slug += c;
    } else {
      in_gap = true;
    }
  }
  return slug.isEmpty() ? QStringLiteral("profile") : slug;
}

// Names that differ only in case, spacing or punctuation share a file: "Web HD" and "web-hd" both
// lead to "web-hd.json", and saving one replaces the other.
QString ProfileStore::path_for(const QString& name) const {
  return QDir(directory_).filePath(profile_slug(name) + QStringLiteral(".json"));
}

QStringList ProfileStore::names() const {
  // The default name is listed even when no file exists for it.
  QStringList names{QString::fromLatin1(DEFAULT_PROFILE_NAME)};
  const QDir folder(directory_);
  const QStringList files = folder.entryList({QStringLiteral("*.json")},
                                             QDir::Files | QDir::CaseSensitive, QDir::Name);
  for (const QString& file : files) {
    const std::optional<Json> document = read_profile(folder.filePath(file));
    if (!document) continue;
    // The name shown comes from the document, as the file name holds only the reduced slug.
    const QString name = QString::fromStdString((*document)["name"].get<std::string>());
    if (!names.contains(name)) names.append(name);
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    // Names that are equal apart from case are ordered by their exact text, which gives "Web"
    // before "web" and keeps the result the same on each call.
    const int folded = full_case_fold(a).compare(full_case_fold(b));
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

ProfileSettings ProfileStore::load(const QString& name) const {
  const std::optional<Json> document = read_profile(path_for(name));
  if (!document) return Json::object();
  return (*document)["settings"];
}

void ProfileStore::save(const QString& name, const ProfileSettings& settings) const {
  // Blanks are trimmed for the stored name; load() and remove() need no trimming, since the slug
  // drops outer blanks anyway.
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) throw std::invalid_argument("Profile name cannot be empty.");
  // Anything but an object would make a file that every later read treats as absent.
  if (!settings.is_object()) throw std::invalid_argument("Profile settings must be an object.");
  Json document = Json::object();
  document["name"] = trimmed.toStdString();
  document["settings"] = settings;
  document["version"] = PROFILE_VERSION;
  foundation::json_text::WriteOptions options;
  options.indent = 2;
  options.sort_keys = true;
  foundation::json_text::write_file(
      std::filesystem::path(path_for(trimmed).toStdU16String()), document, options);
}

void ProfileStore::remove(const QString& name) const {
  QFile file(path_for(name));
  // Removing a profile that has no file counts as done and raises no error.
  if (!file.exists()) return;
  if (!file.remove()) {
    throw std::runtime_error("Could not delete " + file.fileName().toStdString() + ": " +
                             file.errorString().toStdString());
  }
}

}  // namespace video_tools_app
