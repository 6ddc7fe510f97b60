/*
 * Builds analyses by hand, runs them through the timer-data export and checks the text, the JSON
 * manifest and the files left on disk. clip() makes a minimal analysis and two_videos() a richer
 * pair. The tests either format one analysis in memory or export a batch into a fresh temporary
 * folder and read the results back. Times are exact fractions up to the point of formatting, so
 * the expected splits can be worked out by hand. Several tests export twice into one folder, where
 * the second call has to meet the files of the first.
 */
#include "vezureda_dederoza/timer_data.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include "support/files.hpp"

namespace vezureda_dederoza {
namespace {
namespace fs = std::filesystem;

// Makes an exact rational time. GMP does not reduce a fraction built from two numbers, and its
// comparisons expect reduced ones, so without canonicalize() 2/4 might not equal 1/2. That matters
// because hit positions are looked up by shot time.
Time seconds(long numerator, long denominator = 1) {
  Time time(numerator, denominator);
  time.canonicalize();
  return time;
}

using vz_test::read_file;

// Replaces every occurrence from left to right. The search resumes behind the inserted text, so a
// replacement that itself contains `from` is not expanded again. `from` must not be empty: find()
// would match at every step and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Packs floats as 32-bit little-endian bytes whatever the host's byte order, because the shifts
// take the lowest byte first. 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F.
std::string float_bytes(std::initializer_list<float> values) {
  std::string bytes;
  for (float value : values) {
    std::uint32_t bits;
    // Copying the bits avoids reading a float through an integer pointer, which is undefined.
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
  return bytes;
}

// The smallest analysis the export can work on: a 1920x1080 picture, no rotation set, no hit
// positions and no evidence. `buzzers` must hold at least one time, as front() of an empty vector
// is undefined; a test that wants no usable buzzer passes one outside the recording instead.
ClipAnalysis clip(const std::string& path, Time duration, std::vector<Time> buzzers,
                  std::vector<Time> shots) {
  ClipAnalysis analysis;
  analysis.metadata.path = path;
  analysis.metadata.name = fs::path(path).stem().string();
  analysis.metadata.duration = duration;
  analysis.metadata.width = 1920;
  analysis.metadata.height = 1080;
  // Both single start times are read before the list is moved away below; after the move front()
  // could no longer be relied on.
  analysis.buzzer_start = buzzers.front();
  analysis.start_time = buzzers.front();
  analysis.buzzer_starts = std::move(buzzers);
  analysis.marker_peaks = std::move(shots);
  return analysis;
}

// Two videos: three buzzers with a silent middle string, shots before the first buzzer and at the
// very end, rounding ties, hits with and without positions; then a rotated 4:3 video with a
// non-ASCII name, review candidates, suggestions and evidence.
std::vector<ClipAnalysis> two_videos() {
  // The recording lasts 12 s, so the last shot falls exactly on its end and the first, at 0.5 s,
  // comes before any buzzer. No shot lies between the buzzers at 5 s and 9 s.
  ClipAnalysis first = clip("runs/Stage 1.mp4", seconds(12), {seconds(1), seconds(5), seconds(9)},
                            {seconds(1, 2), seconds(9, 4), seconds(5, 2), seconds(73, 8),
                             seconds(19, 2), seconds(12)});
  // 108000 samples at 48 kHz are 2.25 s, the same fraction as the 9/4 shot above, so a key
  // computed from samples has to find a shot given in seconds. The shot at 2.5 s gets no position.
  first.hit_positions[time_from_samples(108000)] = {0.0, 0.0};
  first.hit_positions[seconds(73, 8)] = {100.5, -200.25};
  first.hit_positions[seconds(19, 2)] = {1920.0, 1080.0};

  // The literal is cut before "c" and "d" because both are hex digits: written in one piece, the
  // preceding \x escape would swallow them.
  ClipAnalysis second = clip("runs/\xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xf0\x9f\x8e\xaf.mov",
                             seconds(21, 2), {seconds(0)}, {seconds(269, 200), seconds(369, 200)});
  second.metadata.width = 1440;
  second.metadata.height = 1080;
  second.metadata.rotation_degrees = 90;
  second.hit_positions[seconds(269, 200)] = {0.0, 0.0};
  second.hit_positions[seconds(369, 200)] = {-640.0, 300.0};
  second.audio_waveform = {0.0, 0.25, 1.0};
  // The first candidate has no fourth value and the second has time 0 there, so a missing time and
  // a zero time must stay distinguishable. 1/3 also has no finite decimal form.
  second.timer_review_candidates = {
      {seconds(1, 2), 0.75, seconds(269, 200), std::nullopt},
      {seconds(1, 3), 1.0, seconds(269, 200), seconds(0)},
  };
  second.shot_suggestions = {seconds(7, 3), seconds(3)};
  ShotCandidateEvidence complete;
  complete.timestamp = seconds(269, 200);
  complete.original_probability = 0.875;
  complete.enhanced_probability = 0.9375;
  complete.enhanced_gain_db = 6.0;
  complete.level = 0.03125;
  complete.spectrum_f32le = float_bytes({1.0f, -0.5f});
  complete.accepted = true;
  complete.context_spectrum_f32le = float_bytes({0.25f, 2.0f, -3.0f});
  // Three bytes that are neither a whole float nor valid UTF-8, so they reach the JSON intact only
  // if encoded as raw bytes.
  complete.prominence_features_f32le = std::string("\xff\xfe\xfd");
  // Small enough that the golden text also pins how a tiny number is spelled.
  complete.prominence_probability = 1e-05;
  complete.recording_noise_features_f32le = std::string();
  complete.peak_timestamp = seconds(271, 200);  // the window peak 10 ms after the onset
  // Apart from its time, the two probabilities and the flag, this record keeps the default of each
  // field, which pins how unset evidence is written.
  ShotCandidateEvidence bare;
  bare.timestamp = seconds(3);
  // JSON has no NaN number, so the manifest needs another way to write these two.
  bare.original_probability = bare.enhanced_probability = std::nan("");
  bare.suggested = true;
  second.candidate_evidence = {complete, bare};
  return {first, second};
}

// Neither the output folder nor the manifest's nested parent folders exist beforehand, so the
// export has to create them.
TEST(TimerDataTest, ManifestAndCombinedFileMatchTheHandWrittenText) {
  QTemporaryDir temp;
  const fs::path output = fs::path(temp.path().toStdString()) / "out";
  const fs::path manifest = fs::path(temp.path().toStdString()) / "deep" / "er" / "result.json";
  TimerDataExportOptions options;
  options.result_json_path = manifest;

  const TimerDataExport exported = export_timer_data_batch(two_videos(), output, options);

  const fs::path combined = output / "vuzudera-timer-data.txt";
  EXPECT_EQ(exported, (TimerDataExport{combined, {}, manifest}));
  const std::string golden =
      read_file(fs::path(VZ_TEST_FIXTURE_DIR) / "timer_data" / "two-videos-manifest.json");
  ASSERT_FALSE(golden.empty());
  // The golden text carries a marker where the combined file's path belongs, since the temporary
  // folder differs from run to run.
  EXPECT_EQ(read_file(manifest), replace_all(golden, "@COMBINED@", combined.string()));
  // String numbers run on across videos, and the silent string at 5 s takes none, so the second
  // video starts at S3. The splits are 2.25 - 1 = 1.25 and 2.5 - 2.25 = 0.25, then 9.125 - 9 =
  // 0.125 and 9.5 - 9.125 = 0.375, then 1.345 and 0.5. The shots at 0.5 s and 12 s appear nowhere.
  EXPECT_EQ(read_file(combined),
            "S1: 1.25 0.25 (2) Stage 1.mp4\n"
            "S2: 0.12 0.38 (2) Stage 1.mp4\n"
            "S3: 1.34 0.50 (2) \xc3\x9cn\xc3\xaf" "c\xc3\xb8" "d\xc3\xa9 \xf0\x9f\x8e\xaf.mov\n");
}

TEST(TimerDataTest, SplitsAreRoundedFromTheExactValueOfTheDouble) {
  const struct {
    double seconds;
    int decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.12"},   {0.375, 2, "0.38"},    {1.345, 2, "1.34"},  // 1.345 lies below
      {0.005, 2, "0.01"},   {0.0, 2, "0.00"},      {12.999, 2, "13.00"},
      {1e-9, 2, "0.00"},    {123.456, 2, "123.46"}, {100.5, 0, "100"},
      {101.5, 0, "102"},    {0.0625, 3, "0.062"},  {2.5, 1, "2.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_split_seconds(c.seconds, c.decimals), c.text) << c.seconds;
  }
}

TEST(TimerDataTest, StringsWithoutShotsAndOutOfRangeTimesAreSkipped) {
  // The first split of a string counts from its buzzer, the later ones from the shot before. With
  // buzzers at 2, 2, 10 and 11 s in a 10 s recording only one start remains, and shots at 3, 3 and
  // 9 s give 3 - 2 = 1.00 and 9 - 3 = 6.00. A lone buzzer at -1 s counts from 0, so shots at 0.5
  // and 1 s give 0.50 twice.
  const struct {
    const char* what;
    ClipAnalysis analysis;
    const char* text;
  } cases[] = {
      {"shots only before the first buzzer",
       clip("a.mp4", seconds(10), {seconds(5)}, {seconds(1), seconds(2)}), ""},
      {"shot exactly at a buzzer start belongs to no string",
       clip("a.mp4", seconds(10), {seconds(1), seconds(3)}, {seconds(3), seconds(4)}),
       "S1: 1.00 (1) a.mp4"},
      {"buzzers at or after the end are ignored, repeats merged",
       clip("a.mp4", seconds(10), {seconds(2), seconds(2), seconds(10), seconds(11)},
            {seconds(3), seconds(3), seconds(9)}),
       "S1: 1.00 6.00 (2) a.mp4"},
      {"no usable buzzer: counts from max(0, buzzer_start)",
       clip("a.mp4", seconds(10), {seconds(-1)}, {seconds(1, 2), seconds(1)}),
       "S1: 0.50 0.50 (2) a.mp4"},
      {"no usable buzzer after the end: nothing",
       clip("a.mp4", seconds(10), {seconds(12)}, {seconds(11)}), ""},
      {"an empty middle string uses up no number",
       clip("a.mp4", seconds(10), {seconds(0), seconds(2), seconds(4)},
            {seconds(1), seconds(5), seconds(21, 4)}),
       "S1: 1.00 (1) a.mp4\nS2: 1.00 0.25 (2) a.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_clip_timer_data(c.analysis), c.text) << c.what;
  }
}

// The shot at 1 s precedes the buzzer at 5 s: it counts in `shots` and `shot_times` but belongs to
// no string and yields no hit entry.
TEST(TimerDataTest, ManifestCountsEveryShotButHitsOnlyThoseInStrings) {
  ClipAnalysis analysis = clip("a.mp4", seconds(10), {seconds(5)}, {seconds(1), seconds(6)});
  const foundation::json_text::Json manifest = build_result_manifest({analysis}, std::nullopt);
  const foundation::json_text::Json& video = manifest["videos"][0];
  EXPECT_EQ(video["shots"], 2);
  EXPECT_EQ(video["strings"], 1);
  EXPECT_EQ(video["shot_times"], foundation::json_text::Json::array({1.0, 6.0}));
  EXPECT_EQ(video["string_starts"], foundation::json_text::Json::array({5.0}));
  ASSERT_EQ(video["hits"].size(), 1u);
  EXPECT_EQ(video["hits"][0]["timestamp"], 6.0);
}

TEST(TimerDataTest, HitPositionFollowsTheDisplayRotation) {
  // The centre of the detector canvas lands left of and above the picture centre (the fixed
  // offsets), then turns with the rotation.
  const double x = 0.395247412721316, y = 0.43255257650657936;
  // x is (1920 - 402.2499351501465) / 3840 and y is (1080 - 145.68643474578857) / 2160. A quarter
  // turn takes (x, y) to (1 - y, x). The angles -90 and 450 must act as 270 and 90, so rotations
  // outside 0 to 359 have to be wrapped.
  const struct {
    int rotation;
    double x, y;
  } cases[] = {{0, x, y},         {90, 1 - y, x},  {180, 1 - x, 1 - y},
               {270, y, 1 - x},   {-90, y, 1 - x}, {450, 1 - y, x}};
  for (const auto& c : cases) {
    ClipAnalysis analysis = clip("a.mp4", seconds(10), {seconds(0)}, {seconds(1)});
    analysis.metadata.rotation_degrees = c.rotation;
    analysis.hit_positions[seconds(1)] = {0.0, 0.0};
    const foundation::json_text::Json hit = build_result_manifest({analysis}, std::nullopt)["videos"][0]["hits"][0];
    EXPECT_DOUBLE_EQ(hit["x"].get<double>(), c.x) << c.rotation;
    EXPECT_DOUBLE_EQ(hit["y"].get<double>(), c.y) << c.rotation;
  }
}

TEST(TimerDataTest, HitTimesAddTheRoundedSplits) {
  // Splits 0.125 and 0.375 are shown as 0.12 and 0.38; the hit times follow the shown values.
  ClipAnalysis analysis = clip("a.mp4", seconds(10), {seconds(1)}, {seconds(9, 8), seconds(3, 2)});
  const foundation::json_text::Json hits = build_result_manifest({analysis}, std::nullopt)["videos"][0]["hits"];
  // Compared bit for bit, so the expected sums add the shown splits in order, starting from the
  // buzzer. The first hit is at 1.12 although the shot was at 1.125.
  EXPECT_EQ(hits[0]["timestamp"].get<double>(), 1.0 + 0.12);
  EXPECT_EQ(hits[1]["timestamp"].get<double>(), 1.0 + 0.12 + 0.38);
}

TEST(TimerDataTest, WritingCanBeSwitchedOffAndEmptyTextGivesAnEmptyFile) {
  QTemporaryDir temp;
  const fs::path root(temp.path().toStdString());
  // A usable buzzer but no shots, so there is no line to write, and no lone line break either.
  const std::vector<ClipAnalysis> silent = {clip("a.mp4", seconds(10), {seconds(0)}, {})};

  const TimerDataExport empty = export_timer_data_batch(silent, root / "empty");
  EXPECT_EQ(read_file(root / "empty" / "vuzudera-timer-data.txt"), "");
  EXPECT_FALSE(empty.manifest_path);

  TimerDataExportOptions off;
  off.write_output_file = false;
  off.result_json_path = root / "result.json";
  const std::vector<ClipAnalysis> one = {clip("a.mp4", seconds(10), {seconds(0)}, {seconds(1)})};
  const TimerDataExport result = export_timer_data_batch(one, root / "none", off);
  EXPECT_FALSE(result.combined_path);
  // With the file switched off not even the output folder is created, yet the manifest still
  // carries the timer text.
  EXPECT_FALSE(fs::exists(root / "none"));
  const foundation::json_text::Json manifest = foundation::json_text::parse(read_file(root / "result.json"));
  EXPECT_TRUE(manifest["combined"].is_null());
  EXPECT_TRUE(manifest["videos"][0]["output"].is_null());
  EXPECT_EQ(manifest["combined_timer_data"], "S1: 1.00 (1) a.mp4");
}

TEST(TimerDataTest, ReplacesEarlierFilesAndFailsWhenTheTargetIsAFolder) {
  QTemporaryDir temp;
  const fs::path root(temp.path().toStdString());
  const std::vector<ClipAnalysis> one = {clip("a.mp4", seconds(10), {seconds(0)}, {seconds(1)})};
  {
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the export. Being longer than the new text, it would leave a tail behind if the file were
    // overwritten in place without truncation.
    std::ofstream(root / "timer.txt") << "old text that is longer than the new one\n";
  }
  TimerDataExportOptions options;
  options.combined_filename = "timer.txt";
  export_timer_data_batch(one, root, options);
  EXPECT_EQ(read_file(root / "timer.txt"), "S1: 1.00 (1) a.mp4\n");

  // An empty file name makes the combined path the output folder itself.
  options.combined_filename = "";
  EXPECT_THROW(export_timer_data_batch(one, root, options), std::runtime_error);
  EXPECT_EQ(read_file(root / "timer.txt"), "S1: 1.00 (1) a.mp4\n");
}

// The failed video takes no string number, so the third video continues at S2 in the combined
// file, while its own `timer_data` in the manifest starts again at S1.
TEST(TimerDataTest, AFailedVideoKeepsItsPlaceAndSaysWhy) {
  QTemporaryDir temp;
  const fs::path root(temp.path().toStdString());
  const std::vector<VideoOutcome> outcomes = {
      clip("a.mp4", seconds(10), {seconds(0)}, {seconds(1)}),
      FailedVideo{"broken.mp4", "broken.mp4 is empty (0 bytes)."},
      clip("c\nd.mp4", seconds(10), {seconds(0)}, {seconds(2)}),
  };
  TimerDataExportOptions options;
  options.result_json_path = root / "result.json";
  const TimerDataExport exported = export_timer_data_batch(outcomes, root, options);
  ASSERT_TRUE(exported.combined_path);
  // The line break in the third name would have cut its line in two.
  EXPECT_EQ(read_file(*exported.combined_path), "S1: 1.00 (1) a.mp4\nS2: 2.00 (1) c d.mp4\n");

  const auto manifest = foundation::json_text::parse(read_file(root / "result.json"));
  ASSERT_EQ(manifest["videos"].size(), 3u);
  const auto& failed = manifest["videos"][1];
  EXPECT_EQ(failed["source"], "broken.mp4");
  EXPECT_EQ(failed["failed"], true);
  EXPECT_EQ(failed["failure"], "broken.mp4 is empty (0 bytes).");
  // Every member a reader of an analysed entry expects, empty.
  for (const auto& [key, value] : manifest["videos"][0].items()) {
    // Walks the members of an analysed entry, so a member added there later must also appear in
    // failed entries.
    EXPECT_TRUE(failed.contains(key)) << key;
    if (value.is_array()) EXPECT_TRUE(failed[key].empty()) << key;
  }
  EXPECT_EQ(failed["strings"], 0);
  EXPECT_TRUE(failed["output"].is_null());
  // `failed` is absent from analysed entries rather than false, so a reader can tell the two apart
  // by its presence.
  EXPECT_FALSE(manifest["videos"][0].contains("failed"));
  EXPECT_EQ(manifest["videos"][2]["timer_data"], "S1: 2.00 (1) c d.mp4");

  // When every video failed, an earlier timer-data file is kept; the manifest still tells why.
  const std::vector<VideoOutcome> none = {FailedVideo{"x.mp4", "x.mp4 has no sound track."}};
  const TimerDataExport nothing = export_timer_data_batch(none, root, options);
  EXPECT_FALSE(nothing.combined_path);
  EXPECT_EQ(read_file(*exported.combined_path), "S1: 1.00 (1) a.mp4\nS2: 2.00 (1) c d.mp4\n");
  // This second export did replace the manifest of the first, although it left the timer data
  // alone.
  EXPECT_EQ(foundation::json_text::parse(read_file(root / "result.json"))["videos"][0]["failure"],
            "x.mp4 has no sound track.");
}

TEST(TimerDataTest, TheTimerDataAndTheManifestAreWrittenTogetherOrNotAtAll) {
  QTemporaryDir temp;
  const fs::path root(temp.path().toStdString());
  { std::ofstream(root / "vuzudera-timer-data.txt") << "earlier text\n"; }
  // A folder with something in it stands at the manifest's path, so no file can be moved there and
  // the manifest's write must fail.
  fs::create_directories(root / "result.json" / "in the way");
  TimerDataExportOptions options;
  options.result_json_path = root / "result.json";
  const std::vector<ClipAnalysis> one = {clip("a.mp4", seconds(10), {seconds(0)}, {seconds(1)})};
  EXPECT_THROW(export_timer_data_batch(one, root, options), std::runtime_error);
  EXPECT_EQ(read_file(root / "vuzudera-timer-data.txt"), "earlier text\n");
  // No file with a leading dot may remain after the failure, such as a temporary one. The iterator
  // skips "." and "..", so these cannot trip the check.
  for (const auto& entry : fs::directory_iterator(root)) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST(TimerDataTest, LargeEvidenceGoesToASideFileTheManifestNames) {
  QTemporaryDir temp;
  const fs::path root(temp.path().toStdString());
  ClipAnalysis analysis = clip("a.mp4", seconds(10), {seconds(0)}, {seconds(1)});
  for (int i = 0; i < 3; ++i) {
    ShotCandidateEvidence record;
    record.timestamp = seconds(1 + i);
    // The factor i makes the bytes differ between records, so a range pointing at another record's
    // data would be noticed.
    record.spectrum_f32le = float_bytes({1.0f * i, 2.0f});
    // The middle record has no context spectrum, which must give a null range rather than an empty
    // one.
    if (i != 1) record.context_spectrum_f32le = float_bytes({3.0f, 4.0f, 5.0f * i});
    record.prominence_features_f32le = float_bytes({6.0f});
    analysis.candidate_evidence.push_back(record);
  }
  TimerDataExportOptions options;
  options.result_json_path = root / "result.json";
  options.write_output_file = false;

  // Under the limit everything stays inline, as before.
  EXPECT_FALSE(
      export_timer_data_batch(std::vector<ClipAnalysis>{analysis}, root, options).evidence_path);
  EXPECT_TRUE(foundation::json_text::parse(read_file(
      root / "result.json"))["videos"][0]["candidate_evidence"][0]["spectrum_f32le"]
                  .is_string());

  // A spectrum here takes 8 bytes, a context spectrum 12 and the prominence features 4. At this
  // limit both kinds of spectrum move out of all three records, including the 8-byte ones that
  // only equal it.
  options.evidence_inline_limit_bytes = 8;
  const TimerDataExport exported =
      export_timer_data_batch(std::vector<ClipAnalysis>{analysis}, root, options);
  ASSERT_TRUE(exported.evidence_path);
  // The side file sits beside the manifest and takes its name from it; it is written even though
  // the timer-data file is switched off.
  EXPECT_EQ(*exported.evidence_path, fs::absolute(root / "result-evidence.f32le"));
  const auto manifest = foundation::json_text::parse(read_file(root / "result.json"));
  EXPECT_EQ(manifest["candidate_evidence_file"], exported.evidence_path->string());
  const std::string side = read_file(*exported.evidence_path);
  // A range is a byte offset into the side file followed by a length in bytes.
  const auto bytes_at = [&](const foundation::json_text::Json& range) {
    return side.substr(range[0].get<std::size_t>(), range[1].get<std::size_t>());
  };
  const auto& records = manifest["videos"][0]["candidate_evidence"];
  for (std::size_t i = 0; i < 3; ++i) {
    const ShotCandidateEvidence& original = analysis.candidate_evidence[i];
    const auto& record = records[i];
    EXPECT_TRUE(record["spectrum_f32le"].is_null());
    EXPECT_TRUE(record["context_spectrum_f32le"].is_null());
    EXPECT_TRUE(record["prominence_features_f32le"].is_string());  // small: stays inline
    EXPECT_EQ(record["evidence_file"], exported.evidence_path->string());
    EXPECT_EQ(bytes_at(record["spectrum_f32le_range"]), original.spectrum_f32le);
    if (original.context_spectrum_f32le) {
      EXPECT_EQ(bytes_at(record["context_spectrum_f32le_range"]), *original.context_spectrum_f32le);
    } else {
      EXPECT_TRUE(record["context_spectrum_f32le_range"].is_null());
    }
  }
  // Three spectra of 8 bytes and two context spectra of 12 make 48 bytes, which leaves no room for
  // a header, padding or the inline features.
  EXPECT_EQ(side.size(), 3 * 8u + 2 * 12u);
}

}  // namespace
}  // namespace vezureda_dederoza
