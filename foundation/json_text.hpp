#pragma once
// The one JSON writer of the project. Files that cross the process boundary (result and render
// manifests), correction records and profiles are written in a fixed text form: non-ASCII as \u
// escapes, floats in their shortest round-trip form ("2.0", "0.0001", "1e-05", "1e+16"),
// non-finite numbers as NaN / Infinity / -Infinity. Reading goes through nlohmann::ordered_json.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace foundation::json_text {

using Json = nlohmann::ordered_json;

struct WriteOptions {
  // Spaces per level; a negative value writes everything on one line.
  int indent = 2;
  // Object members in code-point order of their keys instead of insertion order.
  bool sort_keys = false;
  // Separators of the one-line form (the indented form always uses "," and ": ").
  std::string item_separator = ", ";
  std::string key_separator = ": ";
};

// The document text, without a final line break.
std::string dump(const Json& value, const WriteOptions& options = {});

// The shortest decimal text that reads back to the same double, in the fixed number form above.
std::string format_double(double value);

// A JSON string literal (with quotes) with every character outside printable ASCII escaped.
std::string quote_string(const std::string& utf8_text);

// Arrays and objects nested deeper than this are refused by parse(). The files the system reads
// are a few levels deep; the limit keeps every recursive walk of a document (copying, comparing,
// writing) far from the end of the stack.
inline constexpr int MAX_NESTING_DEPTH = 256;

// Parses a JSON document (UTF-8). NaN, Infinity and -Infinity are accepted as numbers, since the
// writer produces them. Throws nlohmann::json::parse_error on malformed text, invalid UTF-8 and
// nesting deeper than MAX_NESTING_DEPTH.
Json parse(const std::string& text);

// Writes the document plus one line break to a file, replacing it atomically (a temporary file in
// the same folder renamed over the target, never through a link: foundation/atomic_files.hpp),
// creating parent folders as needed. Throws std::runtime_error with the operating system's reason
// on failure.
void write_file(const std::filesystem::path& path, const Json& value,
                const WriteOptions& options = {});

// Writes bytes atomically (temporary file in the same folder, then rename;
// atomic_files::write_file).
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

// The bytes of a text file in the platform's text mode: each line feed becomes CR LF on Windows.
std::string text_file_bytes(const std::string& text);

// Writes UTF-8 text atomically in the platform's text mode (each line feed stored as CR LF on
// Windows), creating parent folders as needed.
void write_text_file(const std::filesystem::path& path, const std::string& text);

}  // namespace foundation::json_text
