/*
 * Checks how a review is saved, read back, moved between folders, refused when damaged, put aside
 * and pruned. Most tests work on `sample_review()`, write it with `write_review_file()` or as raw
 * bytes into a temporary folder, and compare what `read_review_file()` returns or throws. Expected
 * refusals are `ReviewFileError`s with a sentence for the user, and the file on disk has to stay
 * byte for byte as it was. The last tests cover the order and number of kept reviews and the
 * wording of the offer to continue.
 */
#include "reradade_rador_uva/review_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/json_text.hpp"

namespace reradade_rador_uva {
namespace {

// A file that cannot be opened gives empty bytes, the same as an empty file, so comparisons should
// expect some content wherever existence matters.
QByteArray read_bytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces any earlier content. A failed assertion leaves only this helper, not the calling test;
// the bytes are flushed when `file` is destroyed on return.
void write_bytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Two videos, the first analysed and edited (a moved shot, a placed hit, a mirror choice), the
// second added after the analysis.
Review sample_review(const QString& folder) {
  Review review;
  const std::string a = QDir(folder).filePath("videos/a.mp4").toStdString();
  const std::string b = QDir(folder).filePath("videos/b.mp4").toStdString();
  // The record mixes full and sparse data on purpose: a null output, a second hit with only an id
  // and a time, and a member the application does not know. All of it has to survive a round trip.
  Json record = {{"source", a},
                 {"output", nullptr},
                 {"strings", 1},
                 {"shots", 2},
                 {"timer_data", "S1: 1.25 0.40 (2) a.mp4"},
                 {"string_starts", {2.0}},
                 {"shot_times", {3.25, 3.65}},
                 {"duration", 8.5},
                 {"audio_waveform", {0.0, 0.5, 1.0}},
                 {"timer_review_candidates", Json::array()},
                 {"shot_suggestions", {4.5}},
                 {"candidate_evidence", Json::array()},
                 {"hits",
                  {{{"id", "s1-h1"}, {"timestamp", 3.25}, {"x", 0.3}, {"value", "C"},
                    {"color", "#FACC15"}, {"reviewed", true}},
                   {{"id", "s1-h2"}, {"timestamp", 3.65}}}},
                 {"reload_times", Json::array()},
                 {"video_flip", "horizontal"},
                 {"a_key_of_a_later_version", {{"kept", true}}}};
  // No result marks a video that was not analysed, which is different from an analysis that found
  // nothing.
  review.videos = {{a, record}, {b, std::nullopt}};
  review.stage = "add_hits";
  review.timers_confirmed = true;
  review.hits_enabled = false;
  return review;
}

TEST(ReviewFile, WhatIsWrittenIsReadBackWithEveryEdit) {
  QTemporaryDir dir;
  const Review review = sample_review(dir.path());
  // The "reviews" folder does not exist yet, so writing has to create it.
  const QString path = dir.filePath("reviews/review.vzreview");
  // A fixed time in whole seconds can be compared exactly after it has gone through the file.
  const QDateTime now = QDateTime::fromString("2025-03-04T10:11:12Z", Qt::ISODate);
  write_review_file(path, review, false, now);

  const Review back = read_review_file(path);
  ASSERT_EQ(back.videos.size(), 2u);
  EXPECT_EQ(back.videos[0].source, review.videos[0].source);
  ASSERT_TRUE(back.videos[0].result);
  EXPECT_EQ(*back.videos[0].result, *review.videos[0].result);  // unknown members too
  EXPECT_EQ(back.videos[1].source, review.videos[1].source);
  EXPECT_FALSE(back.videos[1].result);
  EXPECT_EQ(back.stage, "add_hits");
  EXPECT_TRUE(back.timers_confirmed);
  EXPECT_FALSE(back.hits_complete);
  EXPECT_FALSE(back.hits_enabled);
  EXPECT_EQ(back.saved_at, now);
  // Only videos with a result are counted, so one of the two.
  EXPECT_EQ(back.analysed_count(), 1);

  // Writing again replaces the file whole; no temporary file is left beside it.
  write_review_file(path, back, false, now);
  // Hidden files are listed as well, so that a leftover temporary file with a leading dot would be
  // noticed.
  EXPECT_EQ(QDir(dir.filePath("reviews")).entryList(QDir::Files | QDir::Hidden),
            QStringList{"review.vzreview"});
}

TEST(ReviewFile, ASavedReviewFindsItsVideosWhereTheyWereCopiedWithIt) {
  QTemporaryDir here;
  QTemporaryDir there;
  const Review review = sample_review(here.path());
  write_review_file(here.filePath("match.vzreview"), review, true);

  // On the other machine the videos lie beside the review, as they did here; the old paths do
  // not exist there.
  QDir(there.path()).mkpath("videos");
  // Only a.mp4 is put here. Its content is no real video, so finding it must depend on the path
  // and not on decoding.
  write_bytes(there.filePath("videos/a.mp4"), "video");
  // The bytes are copied unchanged, as a user would copy the file, so the new place has to be
  // worked out while reading.
  write_bytes(there.filePath("match.vzreview"), read_bytes(here.filePath("match.vzreview")));
  const Review moved = read_review_file(there.filePath("match.vzreview"));
  const std::string expected = QDir(there.path()).filePath("videos/a.mp4").toStdString();
  EXPECT_EQ(moved.videos[0].source, expected);
  // The path is stored twice, in the entry and inside its result, and both have to move together.
  EXPECT_EQ((*moved.videos[0].result)["source"], expected);
  // b.mp4 is in neither place: it keeps its old path, for the window to report.
  EXPECT_EQ(moved.videos[1].source, review.videos[1].source);
}

TEST(ReviewFile, AFileThatCannotBeReadIsRefusedWithASentenceAndLeftAsItIs) {
  QTemporaryDir dir;
  // Most cases start from this valid review and spoil a single member, so that each refusal can
  // have only one cause.
  const Json good = review_to_json(sample_review(dir.path()));
  const std::string text = foundation::json_text::dump(good);
  // Changes a copy, so `good` stays intact for the cases that follow.
  const auto changed = [&](const std::function<void(Json&)>& change) {
    Json copy = good;
    change(copy);
    return foundation::json_text::dump(copy);
  };
  // The cases cover broken text, a foreign or newer format, and members of the wrong type. In
  // "deep" the 40 brackets are balanced and the text is valid JSON, so it has to be refused for
  // its nesting and not for its syntax. Messages about a video count from 1: index 1 in the list
  // is "Video 2".
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"cut off", text.substr(0, text.size() / 2),
       "The review file is damaged: its text is cut off or garbled."},
      {"empty", "", "The review file is damaged: its text is cut off or garbled."},
      {"not a review", R"({"videos": []})", "This is not a Vuzudera Zodezo review file."},
      {"a list", "[1, 2]", "This is not a Vuzudera Zodezo review file."},
      {"newer", changed([](Json& v) { v["version"] = 2; }),
       "This review was saved by a newer version of Vuzudera Zodezo; update the application to "
       "open it."},
      {"no videos", changed([](Json& v) { v.erase("videos"); }), "The review file lists no videos."},
      {"hits not a list", changed([](Json& v) { v["videos"][0]["result"]["hits"] = {{"h", 1}}; }),
       "Video 1 (a.mp4) has a “hits” that is not a list of objects."},
      {"a start that is text",
       changed([](Json& v) { v["videos"][0]["result"]["string_starts"] = {"2.0"}; }),
       "Video 1 (a.mp4) has a “string_starts” that is not a list of numbers."},
      {"timer data that is a number",
       changed([](Json& v) { v["videos"][0]["result"]["timer_data"] = 1.25; }),
       "Video 1 (a.mp4) has a “timer_data” that is not a text."},
      {"no path", changed([](Json& v) { v["videos"][1]["source"] = ""; }),
       "Video 2 of the review has no file path."},
      {"unknown stage", changed([](Json& v) { v["stage"] = "lunch"; }),
       "The review's “stage” is not one of the application's stages."},
      {"a flag that is text", changed([](Json& v) { v["timers_confirmed"] = "yes"; }),
       "The review's “timers_confirmed” is not true or false."},
      {"deep", std::string(40, '[') + std::string(40, ']'),
       "The review file is damaged: it nests deeper than a review does."},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(QStringLiteral("%1.vzreview").arg(c.name));
    write_bytes(path, QByteArray::fromStdString(c.text));
    try {
      read_review_file(path);
      // Reached only when reading did not throw. The failure is recorded without ending the test,
      // so the remaining cases still run.
      ADD_FAILURE() << c.name << ": read";
    } catch (const ReviewFileError& error) {
      // `rfind` with position 0 is a prefix test: the message must begin with the sentence, and
      // details may follow it.
      EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.name << ": " << error.what();
    }
    // A refused file may be the only copy of someone's work, so reading must not change it.
    EXPECT_EQ(read_bytes(path).toStdString(), c.text) << c.name;
  }
}

TEST(ReviewFile, ADamagedFileIsPutAsideUnderANewNameNeverOverwritten) {
  QTemporaryDir dir;
  const QString path = dir.filePath("review-1.vzreview");
  write_bytes(path, "{\"format\":");
  // A fixed time makes the new name predictable: 4 March 2025, 10:11:12 becomes 20250304-101112.
  const QDateTime when(QDate(2025, 3, 4), QTime(10, 11, 12));
  const QString aside = keep_review_aside(path, when);
  EXPECT_EQ(aside, path + ".damaged-20250304-101112");
  EXPECT_FALSE(QFileInfo::exists(path));
  EXPECT_EQ(read_bytes(aside), "{\"format\":");

  write_bytes(path, "second");
  // A second file put aside within the same second would get the same name, so "-2" is added and
  // the first one keeps its content.
  EXPECT_EQ(keep_review_aside(path, when), path + ".damaged-20250304-101112-2");
  EXPECT_EQ(read_bytes(aside), "{\"format\":");
  // Put aside, a file no longer counts as a review of the folder.
  EXPECT_TRUE(review_files_newest_first(dir.path()).empty());
}

TEST(ReviewFile, NeverWritesThroughASymbolicLink) {
  QTemporaryDir dir;
  const QString target = dir.filePath("elsewhere.txt");
  write_bytes(target, "not yours");
  const QString link = dir.filePath("review.vzreview");
  // The link carries the review's name and points at a file that has nothing to do with reviews;
  // following it would overwrite that file.
  ASSERT_TRUE(QFile::link(target, link));
  try {
    write_review_file(link, sample_review(dir.path()));
    ADD_FAILURE() << "written through the link";
  } catch (const ReviewFileError& error) {
    EXPECT_STREQ(error.what(),
                 "“review.vzreview” is a symbolic link; the review is not written through it.");
  }
  EXPECT_EQ(read_bytes(target), "not yours");
}

TEST(ReviewFile, OnlyTheNewestReviewsAreKeptAndTheCurrentOneAlways) {
  QTemporaryDir dir;
  std::vector<QString> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(dir.filePath(QStringLiteral("review-%1.vzreview").arg(i)));
    write_bytes(paths.back(), "x");
    const std::filesystem::path file = paths.back().toStdString();
    // Files written in quick succession can share a time, so the ages are set by hand: review-0
    // becomes 100 seconds old and review-3 only 70, which makes the order certain.
    std::filesystem::last_write_time(
        file, std::filesystem::last_write_time(file) - std::chrono::seconds(100 - i * 10));
  }
  const auto names = [&] {
    QStringList out;
    for (const QString& path : review_files_newest_first(dir.path())) out << QFileInfo(path).fileName();
    return out.join(' ').toStdString();
  };
  EXPECT_EQ(names(), "review-3.vzreview review-2.vzreview review-1.vzreview review-0.vzreview");
  // Two are to be kept, 3 and 2. The current review, 0, stays in addition although it is the
  // oldest, so only 1 is deleted.
  prune_review_files(dir.path(), 2, paths[0]);
  EXPECT_EQ(names(), "review-3.vzreview review-2.vzreview review-0.vzreview");
}

TEST(ReviewFile, TheOfferSaysWhenInWords) {
  const QDateTime now(QDate(2025, 3, 12), QTime(9, 30));  // a Wednesday
  // Calendar days count, not hours: 23:55 the evening before is less than ten hours ago and still
  // "yesterday". Three days back gives the weekday, but seven days back would be Wednesday again,
  // so the date is used. The year appears only when it differs from the current one.
  const struct {
    QDateTime saved;
    const char* phrase;
  } cases[] = {
      {QDateTime(QDate(2025, 3, 12), QTime(0, 5)), "today"},
      {QDateTime(QDate(2025, 3, 11), QTime(23, 55)), "yesterday"},
      {QDateTime(QDate(2025, 3, 9), QTime(12, 0)), "Sunday"},
      {QDateTime(QDate(2025, 3, 5), QTime(12, 0)), "5 March"},
      {QDateTime(QDate(2024, 12, 24), QTime(12, 0)), "24 December 2024"},
      {QDateTime(QDate(2025, 3, 14), QTime(12, 0)), "14 March"},  // a clock set wrong
  };
  for (const auto& c : cases) {
    EXPECT_EQ(review_day_phrase(c.saved, now).toStdString(), c.phrase);
  }
  // The folder need not exist, since the offer is worded from the review alone.
  Review review = sample_review("/videos");
  review.saved_at = QDateTime(QDate(2025, 3, 11), QTime(18, 0));
  EXPECT_EQ(review_offer_text(review, now), "Continue the review of 2 videos from yesterday?");
  // With one video left the noun has to change to the singular.
  review.videos.pop_back();
  EXPECT_EQ(review_offer_text(review, now), "Continue the review of 1 video from yesterday?");
}

}  // namespace
}  // namespace reradade_rador_uva
