/*
 * Saves a review session as a JSON file, loads it back with strict checks, and manages the folder
 * of saved reviews. Writing goes from Review through review_to_json to compact text and a
 * QSaveFile; reading tests size and nesting, parses, and hands the value to review_from_json,
 * which validates each member before using it. Refusals are thrown as ReviewFileError with a
 * sentence fit to show the user. The remaining functions name, list, set aside and prune review
 * files, and word the offer to continue one.
 */
#include "reradade_rador_uva/review_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <utility>

#include "foundation/json_text.hpp"

namespace reradade_rador_uva {
namespace {

// The stage names review_from_json accepts. review_to_json writes the stage unchecked, so a new
// stage must be added here too or files saved in it will not open again.
const char* const kStages[] = {"videos", "confirm_timers", "add_hits", "export"};

// Being [[noreturn]], it lets callers test an iterator, call this, and dereference the iterator on
// the next line.
[[noreturn]] void fail(const std::string& sentence) { throw ReviewFileError(sentence); }

std::string file_name_of(const std::string& path) {
  return QFileInfo(QString::fromStdString(path)).fileName().toStdString();
}

// The deepest nesting of arrays and objects in JSON text, counted before nlohmann builds a value
// (strings are skipped, brackets inside them do not count).
int nesting_depth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string and an escaped backslash does not escape the quote after it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth is raised before it is compared, so a single "[]" counts as 1. The text [{"a":"["}]
      // gives 2, because the bracket inside the string is skipped.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The value forms a result member may be required to have. A new entry needs a case in both
// has_kind and kind_words.
enum class Kind { text, number, integer, boolean, numbers, objects, text_or_null };

bool has_kind(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::text:
      return value.is_string();
    case Kind::number:
      return value.is_number();
    case Kind::integer:
      // Goes by how the number is stored, so 3 passes but 3.0 is refused.
      return value.is_number_integer();
    case Kind::boolean:
      return value.is_boolean();
    case Kind::numbers:
      // An empty list passes, since std::all_of is true when there is nothing to test.
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); });
    case Kind::objects:
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_object(); });
    case Kind::text_or_null:
      return value.is_string() || value.is_null();
  }
  return false;
}

// Worded to complete the sentence "that is not ..." in check_result.
const char* kind_words(Kind kind) {
  switch (kind) {
    case Kind::text:
      return "a text";
    case Kind::number:
      return "a number";
    case Kind::integer:
      return "a whole number";
    case Kind::boolean:
      return "true or false";
    case Kind::numbers:
      return "a list of numbers";
    case Kind::objects:
      return "a list of objects";
    case Kind::text_or_null:
      return "a text or null";
  }
  return "";
}

// The members of a result record that the pages read, with the form they rely on.
struct ResultMember {
  const char* key;
  Kind kind;
};
constexpr ResultMember kResultMembers[] = {
    {"output", Kind::text_or_null},
    {"strings", Kind::integer},
    {"shots", Kind::integer},
    {"timer_data", Kind::text},
    {"string_starts", Kind::numbers},
    {"shot_times", Kind::numbers},
    {"duration", Kind::number},
    {"audio_waveform", Kind::numbers},
    {"timer_review_candidates", Kind::objects},
    {"shot_suggestions", Kind::numbers},
    {"candidate_evidence", Kind::objects},
    {"hits", Kind::objects},
    {"shot_recovery_threshold", Kind::number},
    {"reload_times", Kind::numbers},
    {"video_flip", Kind::text},
};

void check_result(const Json& result, std::size_t position, const std::string& source) {
  const std::string video = "Video " + std::to_string(position + 1) + " (" + file_name_of(source) + ")";
  for (const ResultMember& member : kResultMembers) {
    const auto it = result.find(member.key);
    // Only members that are present are checked; a missing one passes, and so does a key the table
    // does not list. A null counts as present, so it is refused except where the kind is
    // text_or_null.
    if (it != result.end() && !has_kind(*it, member.kind)) {
      fail(video + " has a “" + member.key + "” that is not " + kind_words(member.kind) + ".");
    }
  }
}

// Stricter than the hit readers: 1 or "true" is refused, and the fallback covers only a missing
// key.
bool read_flag(const Json& value, const char* key, bool fallback) {
  const auto it = value.find(key);
  if (it == value.end()) return fallback;
  if (!it->is_boolean()) fail(std::string("The review's “") + key + "” is not true or false.");
  return it->get<bool>();
}

QString relative_path(const QDir& folder, const std::string& path) {
  return folder.relativeFilePath(QString::fromStdString(path));
}

}  // namespace

int Review::analysed_count() const {
  return static_cast<int>(std::count_if(videos.begin(), videos.end(),
                                        [](const ReviewVideo& video) { return video.result.has_value(); }));
}

Json review_to_json(const Review& review, const std::optional<QString>& relative_to) {
  Json root = Json::object();
  root["format"] = REVIEW_FILE_FORMAT;
  root["version"] = REVIEW_FILE_VERSION;
  // An unset time is left out, because review_from_json refuses a "saved_at" that is not a date
  // but accepts a missing one.
  if (review.saved_at.isValid()) {
    root["saved_at"] = review.saved_at.toUTC().toString(Qt::ISODate).toStdString();
  }
  root["stage"] = review.stage;
  root["timers_confirmed"] = review.timers_confirmed;
  root["hits_complete"] = review.hits_complete;
  root["hits_enabled"] = review.hits_enabled;
  Json videos = Json::array();
  const std::optional<QDir> folder =
      relative_to ? std::optional<QDir>(QDir(*relative_to)) : std::nullopt;
  for (const ReviewVideo& video : review.videos) {
    Json entry = Json::object();
    entry["source"] = video.source;
    // The absolute path above is written in any case; the relative one is an addition for a review
    // that is moved along with its videos.
    if (folder) entry["relative_source"] = relative_path(*folder, video.source).toStdString();
    // An explicit null marks a video that is not analysed yet; review_from_json reads null and a
    // missing key alike.
    entry["result"] = video.result ? *video.result : Json(nullptr);
    videos.push_back(std::move(entry));
  }
  root["videos"] = std::move(videos);
  return root;
}

// Checks run from the outside in: format, version, the review's own members, then each video. The
// first failure throws, so a caller gets either a complete Review or none. Where file_folder is
// absent, relative paths are checked for type but not followed.
Review review_from_json(const Json& value, const std::optional<QString>& file_folder) {
  if (!value.is_object()) fail("This is not a Vuzudera Zodezo review file.");
  const auto format = value.find("format");
  if (format == value.end() || *format != REVIEW_FILE_FORMAT) {
    fail("This is not a Vuzudera Zodezo review file.");
  }
  const auto version = value.find("version");
  if (version == value.end() || !version->is_number_integer() || version->get<long long>() < 1) {
    fail("The review file does not say which version of the review format it uses.");
  }
  // Tested before the other members are read, so a newer layout is reported as such and not as a
  // damaged member.
  if (version->get<long long>() > REVIEW_FILE_VERSION) {
    fail("This review was saved by a newer version of Vuzudera Zodezo; update the application to "
         "open it.");
  }

  Review review;
  const auto saved_at = value.find("saved_at");
  if (saved_at != value.end()) {
    if (!saved_at->is_string()) fail("The review's “saved_at” is not a date.");
    // If the key is missing, saved_at stays invalid and read_review_file fills it from the file's
    // modification time.
    review.saved_at = QDateTime::fromString(QString::fromStdString(saved_at->get<std::string>()),
                                            Qt::ISODate);
    if (!review.saved_at.isValid()) fail("The review's “saved_at” is not a date.");
  }
  const auto stage = value.find("stage");
  if (stage != value.end()) {
    if (!stage->is_string() ||
        std::none_of(std::begin(kStages), std::end(kStages),
                     [&](const char* known) { return *stage == known; })) {
      fail("The review's “stage” is not one of the application's stages.");
    }
    review.stage = stage->get<std::string>();
  }
  review.timers_confirmed = read_flag(value, "timers_confirmed", false);
  review.hits_complete = read_flag(value, "hits_complete", false);
  // Unlike the two flags above, this one is on unless the file says otherwise.
  review.hits_enabled = read_flag(value, "hits_enabled", true);

  const auto videos = value.find("videos");
  if (videos == value.end() || !videos->is_array()) fail("The review file lists no videos.");
  const std::optional<QDir> folder =
      file_folder ? std::optional<QDir>(QDir(*file_folder)) : std::nullopt;
  for (std::size_t i = 0; i < videos->size(); ++i) {
    const Json& entry = (*videos)[i];
    const std::string position = "Video " + std::to_string(i + 1);
    if (!entry.is_object()) fail(position + " of the review is not an object.");
    const auto source = entry.find("source");
    if (source == entry.end() || !source->is_string() || source->get<std::string>().empty()) {
      fail(position + " of the review has no file path.");
    }
    ReviewVideo video{source->get<std::string>(), std::nullopt};
    const auto relative = entry.find("relative_source");
    if (relative != entry.end()) {
      if (!relative->is_string()) fail(position + " has a “relative_source” that is not a text.");
      // A review copied together with its videos: the videos are where they are beside it now.
      const QString moved = folder ? folder->absoluteFilePath(
                                         QString::fromStdString(relative->get<std::string>()))
                                   : QString();
      // The stored path wins if it still exists, and the relative one is used only if a file is
      // really there. With "/old/a.mp4" gone and "a.mp4" recorded, a review opened from "/new"
      // takes "/new/a.mp4". If neither exists the stored path stays, so a missing video does not
      // stop the review from opening.
      if (!QFileInfo::exists(QString::fromStdString(video.source)) && !moved.isEmpty() &&
          QFileInfo::exists(moved)) {
        video.source = QDir::cleanPath(moved).toStdString();
      }
    }
    const auto result = entry.find("result");
    if (result != entry.end() && !result->is_null()) {
      if (!result->is_object()) fail(position + " has a “result” that is not an object.");
      // Runs after the path is settled, so an error message names the file the video now refers
      // to.
      check_result(*result, i, video.source);
      // Copied because value is const and the record's source is changed next.
      Json record = *result;
      record["source"] = video.source;  // the record follows its video
      video.result = std::move(record);
    }
    review.videos.push_back(std::move(video));
  }
  return review;
}

// Takes the review by value, so the new saved_at is stamped on the copy and the caller's review
// keeps its old one. It throws on any failure; a file already at path is replaced only by the
// commit at the end.
void write_review_file(const QString& path, Review review, bool relative_paths,
                       const QDateTime& now) {
  const QFileInfo info(path);
  if (info.isSymLink()) {
    fail("“" + info.fileName().toStdString() +
         "” is a symbolic link; the review is not written through it.");
  }
  // The folder must exist before the file is opened, because QSaveFile puts its temporary file
  // beside the target.
  if (!QDir().mkpath(info.absolutePath())) {
    fail("Could not create the folder " + info.absolutePath().toStdString() + ".");
  }
  review.saved_at = now.toUTC();
  const Json value = review_to_json(
      review, relative_paths ? std::optional<QString>(info.absolutePath()) : std::nullopt);
  foundation::json_text::WriteOptions options;
  options.indent = -1;
  options.item_separator = ",";
  options.key_separator = ":";
  const std::string text = foundation::json_text::dump(value, options) + "\n";

  QSaveFile file(path);
  // Reads the error text at the moment it is called, so it has to be called while the file still
  // holds the error of the step that failed. It returns the exception and leaves the throw to the
  // caller.
  const auto failure = [&] {
    std::string reason = file.errorString().toStdString();
    // The system's message may or may not end in a full stop; this makes sure the sentence has
    // one.
    if (reason.empty() || reason.back() != '.') reason += '.';
    return ReviewFileError("Could not save the review to " + path.toStdString() + ": " + reason);
  };
  if (!file.open(QIODevice::WriteOnly)) throw failure();
  // A short count means that only part of the text was accepted, for example on a full disk, and
  // is treated as a failure.
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    throw failure();
  }
  // The new text takes the place of the old file here, and errors held back by buffering can
  // surface only now, so the result must be checked.
  if (!file.commit()) throw failure();
}

Review read_review_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    fail("Could not open the review file: " + file.errorString().toStdString() + ".");
  }
  // Tested before readAll, so an oversized file is never loaded into memory.
  if (file.size() > REVIEW_FILE_MAX_BYTES) fail("The review file is too large to be a review.");
  const QByteArray bytes = file.readAll();
  const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  // Has to come before the parse: it limits how deep a value can get before anything has to build
  // or walk it.
  if (nesting_depth(text) > REVIEW_FILE_MAX_DEPTH) {
    fail("The review file is damaged: it nests deeper than a review does.");
  }
  Json value;
  try {
    value = foundation::json_text::parse(text);
  } catch (const nlohmann::json::exception&) {
    fail("The review file is damaged: its text is cut off or garbled.");
  }
  // The review file's own folder is the base for relative paths, which is what lets a copied
  // folder find its videos.
  Review review = review_from_json(value, QFileInfo(path).absolutePath());
  if (!review.saved_at.isValid()) review.saved_at = QFileInfo(path).lastModified().toUTC();
  return review;
}

// Renames the file with a time stamp after its suffix, so its contents are kept while the original
// name becomes free. The new name no longer ends in the review suffix, so
// review_files_newest_first does not list it and prune_review_files does not remove it. Returns
// the new path.
QString keep_review_aside(const QString& path, const QDateTime& now) {
  const QString base = path + QStringLiteral(".damaged-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = base;
  // exists() follows links and is false for a link whose target is gone, so links are tested
  // separately. The first clash tries "-2", the next "-3", until a name is free.
  for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
    target = base + QStringLiteral("-%1").arg(n);
  }
  if (!QFile::rename(path, target)) {
    fail("Could not put the damaged review file " + path.toStdString() + " aside.");
  }
  return target;
}

QString default_review_directory() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
      .filePath(QStringLiteral("reviews"));
}

QString new_review_path(const QString& directory) {
  // A random UUID written as 32 hexadecimal digits without braces or hyphens. Only the name is
  // made here; no file or folder is created.
  return QDir(directory).filePath(QStringLiteral("review-") +
                                  QUuid::createUuid().toString(QUuid::Id128).toLower() +
                                  QString::fromLatin1(REVIEW_FILE_SUFFIX));
}

std::vector<QString> review_files_newest_first(const QString& directory) {
  // QDir::Time sorts by modification time with the latest first, the order prune_review_files
  // depends on. A folder that does not exist gives an empty list.
  const QFileInfoList entries =
      QDir(directory).entryInfoList({QStringLiteral("*") + QString::fromLatin1(REVIEW_FILE_SUFFIX)},
                                    QDir::Files, QDir::Time);
  std::vector<QString> paths;
  for (const QFileInfo& entry : entries) paths.push_back(entry.absoluteFilePath());
  return paths;
}

// Walks from newest to oldest, keeps the first files up to the limit and removes the rest, but
// spares the current review wherever it stands. With keep = 2 and files A, B, C, D of which C is
// current, A, B and C stay and D goes. A file that cannot be removed is passed over silently.
void prune_review_files(const QString& directory, int keep, const QString& current) {
  const std::vector<QString> files = review_files_newest_first(directory);
  // Made absolute because the listed paths are absolute and are compared as text.
  const QString current_path = QFileInfo(current).absoluteFilePath();
  int kept = 0;
  for (const QString& file : files) {
    if (file == current_path || kept < keep) {
      // The current file takes up a place as well, so one near the top does not allow an extra
      // older file.
      ++kept;
      continue;
    }
    QFile::remove(file);
  }
}

QString review_day_phrase(const QDateTime& saved, const QDateTime& now) {
  const QDate day = saved.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  // Counts calendar days in local time, not spans of 24 hours: a review saved at 23:50 is
  // "yesterday" at 00:10.
  const qint64 days = day.daysTo(today);
  // A fixed English locale keeps day and month names in the language of the sentence, whatever the
  // system is set to.
  const QLocale english(QLocale::English, QLocale::UnitedKingdom);
  if (days == 0) return QStringLiteral("today");
  if (days == 1) return QStringLiteral("yesterday");
  // Stops at six days, because seven days back has the same weekday name as today. A time in the
  // future gives a negative count and falls through to the full date.
  if (days > 1 && days < 7) return english.dayName(day.dayOfWeek(), QLocale::LongFormat);
  const QString date = QStringLiteral("%1 %2").arg(day.day()).arg(
      english.monthName(day.month(), QLocale::LongFormat));
  // The year is added only when it differs from the current one.
  return day.year() == today.year() ? date : date + QStringLiteral(" %1").arg(day.year());
}

QString review_offer_text(const Review& review, const QDateTime& now) {
  const auto count = static_cast<long long>(review.videos.size());
  // Each arg() fills the lowest-numbered marker left, so the order of the calls matters. One video
  // saved a day ago gives "Continue the review of 1 video from yesterday?".
  return QStringLiteral("Continue the review of %1 video%2 from %3?")
      .arg(count)
      .arg(count == 1 ? QString() : QStringLiteral("s"))
      .arg(review_day_phrase(review.saved_at, now));
}

}  // namespace reradade_rador_uva
