#pragma once
// The review of a batch as a file: the videos in the order the shooter listed them, the analysis
// and every edit of each analysed video (its result record: timers, shots, hits, mirror choice),
// which stages were confirmed, and the stage on screen. The window keeps one such file per batch
// in the application's data folder and rewrites it after every edit, so that closing the window
// (or a crash) loses nothing; the same files move work between machines through Open and Save.
//
// File form: one JSON object, written by the project's JSON writer, read with nlohmann-json after
// a nesting-depth check; every member the window relies on is type-checked on reading, so a file
// that passes can be handed to the pages as it is. Members not named here are carried along.
//
//   {"format": "vuzudera-zodezo-review", "version": 1, "saved_at": "2025-03-04T10:11:12Z",
//    "stage": "videos" | "confirm_timers" | "add_hits" | "export",
//    "timers_confirmed": bool, "hits_complete": bool, "hits_enabled": bool,
//    "videos": [{"source": absolute path, "relative_source": path from the file's folder
//                (written by Save only), "result": result record or null}, ...]}
//
// QtCore only; no widgets. Failures throw ReviewFileError with one finished sentence for the user.

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva {

inline constexpr char REVIEW_FILE_FORMAT[] = "vuzudera-zodezo-review";
inline constexpr int REVIEW_FILE_VERSION = 1;
// File name suffix of review files, with its dot.
inline constexpr char REVIEW_FILE_SUFFIX[] = ".vzreview";
// Deepest nesting of arrays and objects a review file may have (a result record needs 5).
inline constexpr int REVIEW_FILE_MAX_DEPTH = 32;
// Largest review file read: a long match with hundreds of videos stays far below it.
inline constexpr qint64 REVIEW_FILE_MAX_BYTES = 512LL * 1024 * 1024;

class ReviewFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReviewVideo {
  std::string source;           // the video file, absolute
  std::optional<Json> result;   // its result record (with the same "source"); absent until analysed
};

struct Review {
  std::vector<ReviewVideo> videos;
  std::string stage = "videos";  // "videos", "confirm_timers", "add_hits" or "export"
  bool timers_confirmed = false;
  bool hits_complete = false;
  bool hits_enabled = true;
  QDateTime saved_at;  // UTC; set when written

  int analysed_count() const;
};

// The file's JSON object. With `relative_to` (a folder), every video also gets its path relative
// to that folder, so that a review copied together with its videos finds them elsewhere.
Json review_to_json(const Review& review, const std::optional<QString>& relative_to = {});
// The review from a file's JSON object; `file_folder` resolves "relative_source" for videos that
// are not at their absolute path any more. Throws ReviewFileError on a member of the wrong type.
Review review_from_json(const Json& value, const std::optional<QString>& file_folder = {});

// Writes the review atomically (a temporary file renamed over the target), with saved_at set to
// `now`. Never writes through a symbolic link. Throws ReviewFileError.
void write_review_file(const QString& path, Review review, bool relative_paths = false,
                       const QDateTime& now = QDateTime::currentDateTimeUtc());
// Reads and checks a review file. Throws ReviewFileError; the file is left as it is.
Review read_review_file(const QString& path);

// Puts an unreadable review file aside, next to where it was, as "{name}.damaged-{date}", so that
// it is never overwritten; returns the new path. Throws ReviewFileError when it cannot be renamed.
QString keep_review_aside(const QString& path, const QDateTime& now = QDateTime::currentDateTime());

// The folder of the window's own review files: "reviews" in the application's data folder.
QString default_review_directory();
// A new file name for a batch's review in `directory`: "review-{32 hex digits}.vzreview".
QString new_review_path(const QString& directory);
// The review files of `directory`, newest first (by modification time).
std::vector<QString> review_files_newest_first(const QString& directory);
// Deletes all but the `keep` newest review files of `directory`, never `current`.
void prune_review_files(const QString& directory, int keep, const QString& current);

// When a review was saved, as the offer to continue it says it: "today", "yesterday", a weekday
// within the last week ("Monday"), else the date ("3 March", with the year when it is another
// one). Both times are compared in local time.
QString review_day_phrase(const QDateTime& saved, const QDateTime& now);
// "Continue the review of 3 videos from yesterday?"
QString review_offer_text(const Review& review, const QDateTime& now);

}  // namespace reradade_rador_uva
