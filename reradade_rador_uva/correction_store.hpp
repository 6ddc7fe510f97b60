#pragma once
// Local store of labelled shot examples gathered from the user's corrections: one small JSON
// record per distinct candidate, named after the SHA-256 of its features, in a per-user data
// folder. A record holds the classifier evidence and the verdict only: no source path, file name,
// time of day or user identity. A later verdict on the same candidate replaces the earlier one.
//
// Called on the desktop application's main thread; each write goes through a hidden temporary
// file and an atomic rename, so a reader never sees a half-written record.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace reradade_rador_uva {

namespace correction_store {
inline constexpr int SCHEMA_VERSION = 1;
inline constexpr const char* MODEL_ID = "shot-audio-classifier-v1";
inline constexpr const char* FEATURE_FORMAT = "log1p-magnitude-129x31-float32le";
// 129 by 31 single-precision values.
inline constexpr std::size_t SPECTRUM_BYTES = 15996;
}  // namespace correction_store

// Evidence that cannot become a record (bad spectrum, missing or unusable numbers). Failures to
// create the folder or write the file are std::filesystem::filesystem_error.
class CorrectionError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// "{base}/Vuzudera Zodezo/Corrections" where base is the per-user data folder of the platform
// (Linux: $XDG_DATA_HOME, else ~/.local/share). Creates nothing.
std::filesystem::path default_correction_directory();

// Stores one verdict on a "candidate_evidence" object of the result manifest and returns the
// record's path. The folder defaults to default_correction_directory() and is created as needed.
std::filesystem::path record_correction(
    const nlohmann::ordered_json& evidence, bool label, const std::string& action,
    const std::optional<std::filesystem::path>& directory = std::nullopt);

}  // namespace reradade_rador_uva
