/*
 * Turns one verdict on a shot candidate into a JSON file named after a hash of the candidate's
 * features. record_correction checks the evidence completely before it touches the target folder:
 * the spectrum comes from embedded Base64 or from a byte range of a side file, the numbers from
 * number_member. Only then is the record built, written under a temporary name and renamed.
 * Unusable evidence ends in a CorrectionError, trouble storing the record in a filesystem_error.
 */
#include "reradade_rador_uva/correction_store.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "foundation/json_text.hpp"
#include "reradade_rador_uva/timer_editor_text.hpp"

namespace reradade_rador_uva {
namespace {

using Json = nlohmann::ordered_json;

// Windows gets the wide string because a narrow one would be read in the current code page and
// could lose characters; elsewhere the bytes follow Qt's own file name encoding.
std::filesystem::path to_path(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The spectrum of evidence whose spectrograms went to the manifest's side file: the bytes of its
// "spectrum_f32le_range" ([offset, size]) in its "evidence_file", which must be a regular file.
QByteArray read_side_file_spectrum(const Json& evidence) {
  const auto file = evidence.find("evidence_file");
  const auto range = evidence.find("spectrum_f32le_range");
  // The unsigned test comes first because is_number_integer() is also true for unsigned values,
  // and one above the signed range would turn negative as a long long.
  const auto whole = [](const Json& value) {
    return value.is_number_unsigned() || (value.is_number_integer() && value.get<long long>() >= 0);
  };
  if (file == evidence.end() || !file->is_string() || range == evidence.end() ||
      !range->is_array() || range->size() != 2 || !whole((*range)[0]) || !whole((*range)[1])) {
    throw CorrectionError("Shot correction evidence has no spectrum.");
  }
  const auto offset = (*range)[0].get<std::uint64_t>();
  const auto size = (*range)[1].get<std::uint64_t>();
  const std::filesystem::path path = to_path(QString::fromStdString(file->get<std::string>()));
  std::error_code error;
  const bool regular = std::filesystem::is_regular_file(path, error);
  const std::uint64_t file_size = regular ? std::filesystem::file_size(path, error) : 0;
  // The offset is compared with file_size before the subtraction, which would wrap around for an
  // offset past the end. In a file of 20000 bytes, offset 4004 leaves exactly 15996 bytes and
  // passes, while 4005 leaves 15995 and is refused.
  if (error || !regular || size != correction_store::SPECTRUM_BYTES || offset > file_size ||
      file_size - offset < size) {
    throw CorrectionError("Shot correction spectrum is no longer available.");
  }
  QFile in(QString::fromStdString(file->get<std::string>()));
  if (!in.open(QIODevice::ReadOnly) || !in.seek(static_cast<qint64>(offset))) {
    throw CorrectionError("Shot correction spectrum is no longer available.");
  }
  const QByteArray bytes = in.read(static_cast<qint64>(size));
  // The file can shrink between the size query and the read, so a short read is refused as well.
  if (static_cast<std::uint64_t>(bytes.size()) != size) {
    throw CorrectionError("Shot correction spectrum is no longer available.");
  }
  return bytes;
}

// Standard Base64 with correct "=" padding and nothing else (no line breaks, no spaces). Qt's
// strict mode still accepts unpadded input, hence the length check.
QByteArray decode_spectrum(const Json& evidence) {
  std::string text;
  if (const auto it = evidence.find("spectrum_f32le"); it != evidence.end()) {
    // A null spectrum with a range beside it refers to the side file. If the key is missing
    // altogether, text stays empty and decodes to zero bytes without an error; the size check in
    // record_correction then refuses it.
    if (it->is_null() && evidence.contains("spectrum_f32le_range")) {
      return read_side_file_spectrum(evidence);
    }
    if (!it->is_string()) throw CorrectionError("Shot correction spectrum is not valid Base64.");
    text = it->get<std::string>();
  }
  const QByteArray encoded = QByteArray::fromStdString(text);
  const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
      encoded, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (encoded.size() % 4 != 0 || decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
    throw CorrectionError("Shot correction spectrum is not valid Base64.");
  }
  return decoded.decoded;
}

// A number, or numeric text; "inf" and "nan" read as numbers here and fail the finiteness check.
double number_member(const Json& evidence, const char* key) {
  const auto it = evidence.find(key);
  if (it == evidence.end() || !(it->is_number() || it->is_boolean() || it->is_string())) {
    throw CorrectionError(std::string("Shot correction evidence has no number \"") + key + "\".");
  }
  // is_number() is false for JSON booleans, so they need a branch of their own.
  if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
  if (it->is_number()) return it->get<double>();
  const std::optional<double> value = text::parse_double(it->get_ref<const std::string&>());
  if (!value) {
    throw CorrectionError(std::string("Shot correction value \"") + key + "\" is not a number.");
  }
  return *value;
}

// The level as a little-endian IEEE single, the form the classifier reads it in.
QByteArray level_bytes(double level) {
  // Doubles from here on round to infinity in single precision.
  const double single_overflow = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  // The limit lies halfway between the largest single, (2 - 2^-23) * 2^127, and 2^128. A tie
  // rounds to infinity, so the limit itself is refused too. NaN would pass this comparison, so the
  // function relies on the caller's isfinite check.
  if (std::fabs(level) >= single_overflow) {
    throw CorrectionError("Shot correction values must be finite.");
  }
  const auto single = static_cast<float>(level);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &single, sizeof bits);
  QByteArray bytes(4, '\0');
  // Shifting makes the byte order independent of the machine: 1.0 has the bits 0x3F800000 and
  // gives 00 00 80 3F.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

// A failed stream need not set errno; EIO then stands in for 0, which would read as success in the
// exception.
[[noreturn]] void throw_file_error(const std::string& what, const std::filesystem::path& path,
                                   int error_number) {
  throw std::filesystem::filesystem_error(
      what, path, std::error_code(error_number != 0 ? error_number : EIO, std::generic_category()));
}

// Writes the text in the platform's text mode to a hidden temporary file beside the target and
// renames it over the target, so that readers see either the old or the new record.
void write_record(const std::filesystem::path& folder, const std::string& hash,
                  const std::string& text) {
  const std::filesystem::path temporary = folder / ("." + hash + ".tmp");
  const std::filesystem::path target = folder / (hash + ".json");
  {
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    std::ofstream out(temporary, std::ios::out | std::ios::trunc);  // text mode: CR LF on Windows
    if (!out) throw_file_error("Could not create the correction record", temporary, errno);
    out << text;
    // The text may still sit in the stream's buffer; closing flushes it, so a full disk may show
    // only in the check after this.
    out.close();
    if (!out) {
      // Saved before the clean-up, because remove() may change errno.
      const int error_number = errno;
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw_file_error("Could not write the correction record", temporary, error_number);
    }
  }
  std::error_code rename_error;
  // Both names are in the same folder and so normally on one file system, which a rename needs; an
  // existing record is replaced.
  std::filesystem::rename(temporary, target, rename_error);
  if (rename_error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::filesystem::filesystem_error("Could not store the correction record", temporary,
                                            target, rename_error);
  }
}

}  // namespace

std::filesystem::path default_correction_directory() {
  const QString home = QDir::homePath();
  QString base;
#if defined(Q_OS_MACOS)
  base = home + "/Library/Application Support";
#elif defined(Q_OS_WIN)
  base = qEnvironmentVariableIsSet("LOCALAPPDATA") ? qEnvironmentVariable("LOCALAPPDATA")
                                                   : home + "/AppData/Local";
#else
  // The XDG base directory rules: an empty or relative value counts as unset.
  const QString data_home = qEnvironmentVariable("XDG_DATA_HOME");
  base =
      !data_home.isEmpty() && QDir::isAbsolutePath(data_home) ? data_home : home + "/.local/share";
#endif
  return to_path(base) / "Vuzudera Zodezo" / "Corrections";
}

// The file name depends on the spectrum and the level alone. The same candidate with another
// label, action or probability therefore leads to the same path and overwrites its record.
std::filesystem::path record_correction(const Json& evidence, bool label, const std::string& action,
                                        const std::optional<std::filesystem::path>& directory) {
  if (!evidence.is_object()) throw CorrectionError("Shot correction evidence must be an object.");
  const QByteArray spectrum = decode_spectrum(evidence);
  // 129 * 31 values of 4 bytes make 15996. The side file path has already checked this, the Base64
  // path has not.
  if (static_cast<std::size_t>(spectrum.size()) != correction_store::SPECTRUM_BYTES) {
    throw CorrectionError("Shot correction spectrum has an unexpected size.");
  }
  const double level = number_member(evidence, "level");
  const double original_probability = number_member(evidence, "original_probability");
  const double enhanced_probability = number_member(evidence, "enhanced_probability");
  const double enhanced_gain_db = number_member(evidence, "enhanced_gain_db");
  for (const double value : {level, original_probability, enhanced_probability, enhanced_gain_db}) {
    if (!std::isfinite(value)) throw CorrectionError("Shot correction values must be finite.");
  }

  // The hash covers 16000 bytes, the spectrum and then the 4 bytes of the level. Another order or
  // number width would rename every record, and later verdicts would no longer replace those
  // already stored.
  QCryptographicHash hasher(QCryptographicHash::Sha256);
  hasher.addData(spectrum);
  hasher.addData(level_bytes(level));
  const std::string feature_hash = hasher.result().toHex().toStdString();

  // ordered_json keeps the order of insertion, and the keys go in alphabetically, the same order
  // that sort_keys asks for below.
  Json record = Json::object();
  record["action"] = action;
  record["enhanced_gain_db"] = enhanced_gain_db;
  record["enhanced_probability"] = enhanced_probability;
  record["feature_format"] = correction_store::FEATURE_FORMAT;
  record["feature_hash"] = feature_hash;
  record["label"] = label;
  record["level"] = level;
  record["model_id"] = correction_store::MODEL_ID;
  record["original_probability"] = original_probability;
  record["schema_version"] = correction_store::SCHEMA_VERSION;
  // Encoded again from the decoded bytes, so the record holds the whole spectrum even if the
  // evidence only referred to a side file.
  record["spectrum_f32le"] = spectrum.toBase64().toStdString();

  foundation::json_text::WriteOptions options;
  options.indent = -1;
  options.sort_keys = true;
  options.item_separator = ",";
  options.key_separator = ":";
  const std::string text = foundation::json_text::dump(record, options) + "\n";

  const std::filesystem::path folder = directory.value_or(default_correction_directory());
  // An existing folder is no error; a failure throws before any file is written.
  std::filesystem::create_directories(folder);
  write_record(folder, feature_hash, text);
  return folder / (feature_hash + ".json");
}

}  // namespace reradade_rador_uva
