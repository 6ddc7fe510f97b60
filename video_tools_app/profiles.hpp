#pragma once
// Named settings profiles: one small JSON file per profile in one folder. The store does not know
// what the settings mean; it keeps them key by key.

#include <QString>
#include <QStringList>

#include "foundation/json_text.hpp"

namespace video_tools_app {

inline constexpr int PROFILE_VERSION = 1;
inline constexpr char DEFAULT_PROFILE_NAME[] = "Standard";

// A settings record: one JSON object.
using ProfileSettings = foundation::json_text::Json;

// File stem of a profile: the case-folded name with every run of characters other than a-z and
// 0-9 turned into one "-", without "-" at the ends; "profile" when nothing is left.
QString profile_slug(const QString& name);

class ProfileStore {
 public:
  explicit ProfileStore(QString directory) : directory_(std::move(directory)) {}

  const QString& directory() const { return directory_; }

  // "Standard" plus the names stored in the valid profile files, without duplicates, sorted
  // without regard to letter case.
  QStringList names() const;

  // The settings stored for the name; an empty object when its file is missing or not valid.
  ProfileSettings load(const QString& name) const;

  // Writes (or replaces, atomically) the file for the trimmed name. Throws std::invalid_argument
  // "Profile name cannot be empty." for a blank name, std::runtime_error when writing fails.
  void save(const QString& name, const ProfileSettings& settings) const;

  // Deletes the file for the name when there is one. Throws std::runtime_error when it exists
  // but cannot be removed.
  void remove(const QString& name) const;

  QString path_for(const QString& name) const;

 private:
  QString directory_;
};

}  // namespace video_tools_app
