/*
 * Records corrections into a temporary folder and compares the files left there, byte for byte
 * where the format matters. A correction is evidence (level, probabilities, spectrum) plus a label
 * and an action, and its file is named after a hash of the features, so the same candidate lands
 * on the same file again. The helpers build valid evidence, which the tests then spoil one field
 * at a time. Unusable evidence has to end in a CorrectionError and trouble with the folder in a
 * file system error. The last tests cover the default folder and spectra read from a side file.
 */
#include "reradade_rador_uva/correction_store.hpp"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "support/files.hpp"

namespace reradade_rador_uva {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

std::string base64_of(const QByteArray& bytes) { return bytes.toBase64().toStdString(); }

// A spectrum of every byte value in turn, 15996 bytes by default.
QByteArray spectrum(int size = 15996) {
  // The size follows from the format named in the record: 129 x 31 values of 4 bytes are 15996
  // bytes.
  QByteArray bytes(size, '\0');
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

// The numbers come in mixed forms on purpose: the record must hold the text "0.75" as 0.75 and the
// integer 6 as 6.0. The timestamp, the context spectrum and the accepted flag do not appear in the
// record.
Json evidence(const std::string& spectrum_text, Json level = -3.25) {
  return {{"timestamp", 12.5},
          {"original_probability", 0.25},
          {"enhanced_probability", "0.75"},
          {"enhanced_gain_db", 6},
          {"level", std::move(level)},
          {"spectrum_f32le", spectrum_text},
          {"context_spectrum_f32le", nullptr},
          {"accepted", true}};
}

using vz_test::read_file;

// A directory iterator gives entries in no set order, so the names are sorted before they are
// compared.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives the message of the refusal, or "(recorded)" when the call went through. An exception of
// another type is not caught here and fails the calling test.
std::string error_of(const Json& bad_evidence, const fs::path& folder) {
  try {
    record_correction(bad_evidence, true, "timeline_shot_added", folder);
  } catch (const CorrectionError& error) {
    return error.what();
  }
  return "(recorded)";
}

class CorrectionStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir temporary_;
  // Neither "nested" nor "Corrections" exists at the start, so the first record also shows that
  // missing parent folders are created. It must be declared after temporary_, whose path it reads.
  fs::path folder_ = fs::path(temporary_.path().toStdString()) / "nested" / "Corrections";
};

TEST_F(CorrectionStoreTest, WritesOneCompactSortedRecordNamedAfterTheFeatureHash) {
  const std::string text = base64_of(spectrum());
  const fs::path path = record_correction(evidence(text), true, "reviewed_stage_positive", folder_);
  // The hash is written out so that a change in what is hashed, or how, fails here. Such a change
  // would give known candidates new file names.
  const std::string hash = "41de7e376031a159c74176e487aa83bcfb7681922faad454e95833b2e4d83c08";
  EXPECT_EQ(path, folder_ / (hash + ".json"));
  EXPECT_EQ(read_file(path),
            R"({"action":"reviewed_stage_positive","enhanced_gain_db":6.0,)"
            R"("enhanced_probability":0.75,"feature_format":"log1p-magnitude-129x31-float32le",)"
            R"("feature_hash":")" +
                hash +
                R"(","label":true,"level":-3.25,)"
                R"("model_id":"shot-audio-classifier-v1","original_probability":0.25,)"
                R"("schema_version":1,"spectrum_f32le":")" +
                text + "\"}\n");
  // No temporary file is left beside the record.
  EXPECT_EQ(folder_entries(folder_), std::vector<std::string>{hash + ".json"});
}

TEST_F(CorrectionStoreTest, LastVerdictOnTheSameCandidateWins) {
  const std::string text = base64_of(QByteArray(15996, '\0'));
  const fs::path first =
      record_correction(evidence(text, "0.5"), true, "timeline_shot_added", folder_);
  // A level equal in single precision is the same candidate.
  const fs::path second =
      record_correction(evidence(text, 0.5 + 1e-12), false, "timeline_candidate_rejected", folder_);
  // Floats just above 0.5 are about 6e-8 apart, so 0.5 + 1e-12 rounds back to 0.5. Label and
  // action differ between the two calls, so neither is part of the hash.
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.filename(),
            "300faf35725cd831bcc3bc1b23757643a4c8021eac54e89c2a6a064afc68f8f2.json");
  EXPECT_EQ(folder_entries(folder_).size(), 1u);
  const Json record = Json::parse(read_file(second));
  EXPECT_EQ(record["label"], false);
  EXPECT_EQ(record["action"], "timeline_candidate_rejected");

  // The spectrum is the same, but 0.25 is another float than 0.5, so the level does count in the
  // hash.
  const fs::path other = record_correction(evidence(text, 0.25), true, "x", folder_);
  EXPECT_NE(other, first);
}

TEST_F(CorrectionStoreTest, TextLevelIsStoredAsANumber) {
  const fs::path path =
      record_correction(evidence(base64_of(spectrum()), " 0.5"), false, "a", folder_);
  EXPECT_EQ(Json::parse(read_file(path))["level"], 0.5);
}

TEST_F(CorrectionStoreTest, RefusesUnusableEvidenceAndWritesNothing) {
  const std::string good = base64_of(spectrum());
  std::string with_line_break = good;
  // MIME encoders break Base64 lines after 76 characters; such wrapped text is refused, not
  // quietly joined.
  with_line_break.insert(76, "\n");
  Json missing_level = evidence(good);
  missing_level.erase("level");
  Json no_spectrum = evidence(good);
  no_spectrum.erase("spectrum_f32le");

  // 15996 is divisible by 3, so the valid text has 21328 characters and no padding. Dropping one
  // leaves an incomplete group of four, and "====" adds padding that does not belong there. The
  // spectra one byte off are valid Base64 and fail by size. A level that is absent and one that is
  // null give the same message.
  const std::pair<Json, std::string> cases[] = {
      {evidence(base64_of(spectrum(15995))), "Shot correction spectrum has an unexpected size."},
      {evidence(base64_of(spectrum(15997))), "Shot correction spectrum has an unexpected size."},
      {no_spectrum, "Shot correction spectrum has an unexpected size."},
      {evidence(with_line_break), "Shot correction spectrum is not valid Base64."},
      {evidence(good.substr(0, good.size() - 1)), "Shot correction spectrum is not valid Base64."},
      {evidence(good + "===="), "Shot correction spectrum is not valid Base64."},
      {evidence("*" + good.substr(1)), "Shot correction spectrum is not valid Base64."},
      {evidence(good, "nan"), "Shot correction values must be finite."},
      {evidence(good, 1e39), "Shot correction values must be finite."},  // infinite as a float
      {evidence(good, "loud"), "Shot correction value \"level\" is not a number."},
      {missing_level, "Shot correction evidence has no number \"level\"."},
      {evidence(good, nullptr), "Shot correction evidence has no number \"level\"."},
  };
  for (const auto& [bad, message] : cases) EXPECT_EQ(error_of(bad, folder_), message) << message;
  // The folder itself is missing, so the evidence is checked before anything is created on disk.
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(CorrectionStoreTest, FolderThatCannotBeCreatedIsAFileSystemError) {
  // The parent must exist, or the stream below could not put a plain file in the place of the
  // folder.
  fs::create_directories(folder_.parent_path());
  std::ofstream(folder_) << "a file where the folder should be";
  EXPECT_THROW(record_correction(evidence(base64_of(spectrum())), true, "a", folder_),
               fs::filesystem_error);
  EXPECT_EQ(read_file(folder_), "a file where the folder should be");
}

#if !defined(Q_OS_MACOS) && !defined(Q_OS_WIN)
TEST(CorrectionDirectoryTest, HonoursXdgDataHome) {
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  // qgetenv gives an empty array for an unset variable as well as for an empty one, so this flag
  // is needed to put the old state back.
  const bool was_set = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", "/data");
  EXPECT_EQ(default_correction_directory(), fs::path("/data/Vuzudera Zodezo/Corrections"));
  // Empty or relative values are not valid data homes.
  const fs::path fallback =
      fs::path(QDir::homePath().toStdString()) / ".local/share/Vuzudera Zodezo/Corrections";
  qputenv("XDG_DATA_HOME", "");
  EXPECT_EQ(default_correction_directory(), fallback);
  qputenv("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(default_correction_directory(), fallback);
  qunsetenv("XDG_DATA_HOME");
  EXPECT_EQ(default_correction_directory(), fallback);
  if (was_set) qputenv("XDG_DATA_HOME", saved);
}
#endif

TEST_F(CorrectionStoreTest, ASpectrumInTheManifestsSideFileIsReadFromItsRange) {
  // Long recordings keep their spectrograms beside the manifest; the record is the same as for
  // the spectrum given inline.
  const fs::path side = fs::path(temporary_.path().toStdString()) / "result-evidence.f32le";
  {
    std::ofstream out(side, std::ios::binary);
    // Ten bytes before the spectrum and four after it make the offset and the length both matter:
    // reading from the start, or on to the end of the file, would give a different spectrum.
    out << "0123456789";
    out.write(spectrum().constData(), spectrum().size());
    out << "tail";
  }
  Json by_range = evidence("");
  by_range["spectrum_f32le"] = nullptr;
  by_range["evidence_file"] = side.string();
  by_range["spectrum_f32le_range"] = {10, 15996};
  const fs::path inline_record =
      record_correction(evidence(base64_of(spectrum())), true, "reviewed_stage_positive", folder_);
  const std::string inline_text = read_file(inline_record);
  // Removed so that the text read next can only come from the second call.
  fs::remove(inline_record);
  EXPECT_EQ(read_file(record_correction(by_range, true, "reviewed_stage_positive", folder_)),
            inline_text);

  // A range that does not fit, a spectrum of another size, a file that is gone or not a file.
  const struct {
    Json file;
    Json range;
  } unusable[] = {{side.string(), {10000, 15996}},
                  {side.string(), {10, 15995}},
                  {side.string(), {-1, 15996}},
                  {(side.string() + ".gone"), {10, 15996}},
                  {temporary_.path().toStdString(), {0, 15996}},
                  {nullptr, {10, 15996}}};
  // The side file is 10 + 15996 + 4 = 16010 bytes long, so a range from 10000 would end at 25996,
  // past its end. The range of 15995 bytes fits but has the wrong size for a spectrum. The wording
  // is left open here, but error_of lets nothing but a CorrectionError count as a refusal.
  for (const auto& c : unusable) {
    Json bad = by_range;
    bad["evidence_file"] = c.file;
    bad["spectrum_f32le_range"] = c.range;
    EXPECT_NE(error_of(bad, folder_), "(recorded)") << c.file << " " << c.range;
  }
}

}  // namespace
}  // namespace reradade_rador_uva
