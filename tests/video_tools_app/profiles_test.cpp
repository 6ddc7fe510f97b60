/*
 * Checks a store that keeps named settings as JSON files in one folder. A name is reduced to a
 * slug that serves as the file name, so names with the same slug share a file, while the name as
 * typed is kept inside and listed. Loading something missing or invalid gives an empty object
 * instead of an error, and saving refuses a blank name. The "Standard" profile is listed even when
 * no file exists for it.
 */
#include "video_tools_app/profiles.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace video_tools_app {
namespace {

using foundation::json_text::Json;

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison.
QByteArray read_all(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Settings compare by content, whatever the member order.
std::string canonical(const Json& value) {
  foundation::json_text::WriteOptions options;
  options.sort_keys = true;
  return foundation::json_text::dump(value, options);
}

// Returns void because the fatal assertion inside needs that. It does not create the folder, so
// callers must.
void write_raw(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(ProfileSlug, FoldsCaseAndCollapsesEverythingElse) {
  // Case folding comes first: "ß" becomes "ss", the "fi" ligature two letters, and "İ" an "i" plus
  // a combining dot. Then each run outside a-z and 0-9 turns into one dash, and dashes at the ends
  // go. In "Ünïcödé Läne" the leading "Ü" vanishes, and "é" with the space makes a single dash. If
  // nothing remains, the slug is "profile".
  const std::pair<QString, QString> cases[] = {
      {"Standard", "standard"},
      {"  Club Match  ", "club-match"},
      {"club-MATCH", "club-match"},
      {"Ünïcödé Läne", "n-c-d-l-ne"},
      {"éclair", "clair"},
      {"Straße 2", "strasse-2"},
      {"ﬁnal İstanbul", "final-i-stanbul"},
      {"?!…", "profile"},
      {"", "profile"},
  };
  for (const auto& [name, slug] : cases) EXPECT_EQ(profile_slug(name), slug) << name.toStdString();
}

class ProfileStoreTest : public ::testing::Test {
 protected:
  // Declared before the store because members are built in order and the store's initialiser reads
  // this folder through folder().
  QTemporaryDir temp;
  QString folder() const { return temp.filePath("profiles/timer-extractor"); }
  ProfileStore store{folder()};
};

TEST_F(ProfileStoreTest, MissingFolderOffersOnlyTheStandardProfile) {
  EXPECT_EQ(store.names(), QStringList{"Standard"});
  EXPECT_EQ(store.load("Standard"), Json::object());
  EXPECT_EQ(store.load("Nothing here"), Json::object());
  // Removing an unknown profile does nothing, even when the folder itself does not exist.
  EXPECT_NO_THROW(store.remove("Nothing here"));
}

TEST_F(ProfileStoreTest, SavesSortedIndentedEscapedTextAndLoadsItBack) {
  Json settings = Json::object();
  settings["zeta"] = 2;
  settings["alpha"] = Json{{"z", true}, {"b", "Café"}};
  store.save("  Café Night ", settings);

  const QString path = folder() + "/caf-night.json";
  // The exact text matters: members are sorted at each level although "zeta" was set first,
  // non-ASCII letters are escaped, and a newline ends the file. The stored name has lost its outer
  // spaces.
  EXPECT_EQ(read_all(path),
            "{\n"
            "  \"name\": \"Caf\\u00e9 Night\",\n"
            "  \"settings\": {\n"
            "    \"alpha\": {\n"
            "      \"b\": \"Caf\\u00e9\",\n"
            "      \"z\": true\n"
            "    },\n"
            "    \"zeta\": 2\n"
            "  },\n"
            "  \"version\": 1\n"
            "}\n");
  // "café night" has the slug "caf-night" too, so it finds the file saved under the other
  // spelling.
  EXPECT_EQ(canonical(store.load("café night")), canonical(settings));
  EXPECT_EQ(store.names(), (QStringList{"Café Night", "Standard"}));
}

TEST_F(ProfileStoreTest, NamesDifferingInCaseAndSpacingShareOneFile) {
  store.save("Club match", Json{{"v", 1}});
  store.save("CLUB-Match", Json{{"v", 2}});
  // Both names give "club-match", so the second save replaces the first, and the listing shows the
  // latest spelling.
  EXPECT_EQ(store.names(), (QStringList{"CLUB-Match", "Standard"}));
  EXPECT_EQ(store.load("club match"), (Json{{"v", 2}}));
  store.remove("club MATCH");
  EXPECT_EQ(store.names(), QStringList{"Standard"});
}

TEST_F(ProfileStoreTest, NamesSortWithoutRegardToCaseAndStandardIsListedOnce) {
  store.save("Beta", Json::object());
  store.save("alpha", Json::object());
  store.save("Standard", Json{{"k", 1}});
  store.save("zulu", Json::object());
  // Ignoring case puts "alpha" before "Beta"; by character code the capital would come first. The
  // saved "Standard" does not appear beside the built-in one.
  EXPECT_EQ(store.names(), (QStringList{"alpha", "Beta", "Standard", "zulu"}));
  EXPECT_TRUE(QFile::exists(folder() + "/standard.json"));
}

TEST_F(ProfileStoreTest, InvalidFilesAreSkippedAndLeftAlone) {
  ASSERT_TRUE(QDir().mkpath(folder()));
  // Each file breaks one rule: version must be the number 1, name a string, settings an object,
  // and the whole a complete JSON object.
  const std::pair<const char*, QByteArray> files[] = {
      {"v2.json", R"({"name": "Future", "settings": {}, "version": 2})"},
      {"broken.json", R"({"name": "Broken", )"},
      {"list.json", R"(["name"])"},
      {"no-settings.json", R"({"name": "No settings", "version": 1})"},
      {"settings-list.json", R"({"name": "Listed", "settings": [], "version": 1})"},
      {"number-name.json", R"({"name": 7, "settings": {}, "version": 1})"},
      {"string-version.json", R"({"name": "Text", "settings": {}, "version": "1"})"},
  };
  for (const auto& [name, bytes] : files) write_raw(folder() + "/" + name, bytes);
  EXPECT_EQ(store.names(), QStringList{"Standard"});
  // "v2" and "broken" are their own slugs, so these loads do reach the files and reject their
  // content.
  EXPECT_EQ(store.load("v2"), Json::object());
  EXPECT_EQ(store.load("broken"), Json::object());
  for (const auto& [name, bytes] : files) EXPECT_EQ(read_all(folder() + "/" + name), bytes);
}

TEST_F(ProfileStoreTest, BlankNameIsRefusedAndNothingIsWritten) {
  for (const QString& name : {QString(), QStringLiteral(" \t\n")}) {
    try {
      store.save(name, Json::object());
      // FAIL reports and returns from the test without throwing, so the handler below sees just
      // the store's exception.
      FAIL() << "blank name accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Profile name cannot be empty.");
    }
  }
  // The name is checked before the folder is created, so a refused save leaves no empty folder
  // behind.
  EXPECT_FALSE(QDir(folder()).exists());
}

}  // namespace
}  // namespace video_tools_app
