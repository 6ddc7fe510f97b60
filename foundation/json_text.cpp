/*
 * Converts JSON values to text and back, including the NaN, Infinity and -Infinity literals that
 * nlohmann's parser rejects. Reading takes three steps in fixed order: the literals are rewritten
 * as marker strings, the library parses the result, and the markers are turned into doubles.
 * Writing walks the value recursively into one string, with numbers and strings formatted here so
 * that strings come out as plain ASCII. The file functions build the whole text first and then
 * pass it to the atomic writer.
 */
#include "foundation/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "foundation/atomic_files.hpp"

namespace foundation::json_text {
namespace {

// Markers that stand in for the non-standard number literals while nlohmann parses the text
// (written into the text as \u0001 escapes, so they cannot clash with real content).
constexpr const char* kNanMarker = "\x01vz-nan\x01";
constexpr const char* kPosInfMarker = "\x01vz-inf\x01";
constexpr const char* kNegInfMarker = "\x01vz-neg-inf\x01";

void append_hex4(std::string& out, unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "\\u%04x", value & 0xFFFFu);
  out += buffer;
}

// Decodes one UTF-8 sequence at text[i]; invalid bytes decode as U+FFFD one byte at a time.
char32_t decode_utf8(const std::string& text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // Read as unsigned, or bytes from 0x80 up could turn negative and break the mask tests.
  const unsigned char lead = byte(i);
  int length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text gives up only its lead byte; the rest is decoded
  // afresh.
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    code = (code << 6) | (next & 0x3F);
  }
  // Smallest code each length may carry, indexed by length. It rejects overlong forms: C0 80
  // decodes to 0, below the 0x80 needed for two bytes. The test also refuses surrogates and codes
  // past U+10FFFF.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return code;
}

// Appends one value after another to a single buffer, recursing once per nesting level. An indent
// of zero or more puts each element on its own line; a negative one keeps everything on one line
// with the configured separators. It holds the options by reference, so they must outlive it, and
// take() empties the buffer, so it comes last.
class Writer {
 public:
  explicit Writer(const WriteOptions& options) : options_(options) {}

  void write(const Json& value, int depth) {
    switch (value.type()) {
      case Json::value_t::null:
        out_ += "null";
        break;
      case Json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        break;
      case Json::value_t::number_integer:
        out_ += std::to_string(value.get<std::int64_t>());
        break;
      // Kept apart from the signed case, so that 18446744073709551615 is not written as -1.
      case Json::value_t::number_unsigned:
        out_ += std::to_string(value.get<std::uint64_t>());
        break;
      case Json::value_t::number_float:
        out_ += format_double(value.get<double>());
        break;
      case Json::value_t::string:
        out_ += quote_string(value.get_ref<const std::string&>());
        break;
      case Json::value_t::array:
        write_array(value, depth);
        break;
      case Json::value_t::object:
        write_object(value, depth);
        break;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        throw std::invalid_argument("JSON value cannot be written as text");
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void newline(int depth) {
    out_ += '\n';
    // Called only with an indent of zero or more, since a negative product would become a huge
    // count. Depth 2 with indent 4 gives 8 spaces.
    out_.append(static_cast<size_t>(depth * options_.indent), ' ');
  }

  void write_array(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& element : value) {
      separate(first, depth + 1);
      write(element, depth + 1);
    }
    close(depth, ']');
  }

  void write_object(const Json& value, int depth) {
    if (value.empty()) {
      out_ += "{}";
      return;
    }
    // Pointers into the value, so sorting the members copies neither keys nor subtrees; without
    // sorting they keep the value's own iteration order.
    std::vector<std::pair<const std::string*, const Json*>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
    if (options_.sort_keys) {
      // Byte order of UTF-8 equals code-point order.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, member] : members) {
      separate(first, depth + 1);
      out_ += quote_string(*key);
      // The configured key separator applies only to the one-line form.
      out_ += options_.indent >= 0 ? std::string(": ") : options_.key_separator;
      write(*member, depth + 1);
    }
    close(depth, '}');
  }

  // Runs before each element. In the indented form the comma stays at the end of the previous
  // line; in the one-line form the first element gets nothing in front.
  void separate(bool& first, int depth) {
    if (options_.indent >= 0) {
      if (!first) out_ += ',';
      newline(depth);
    } else if (!first) {
      out_ += options_.item_separator;
    }
    first = false;
  }

  void close(int depth, char bracket) {
    // The bracket goes on its own line at the container's depth, not its elements'. Empty
    // containers return earlier and stay "[]" or "{}".
    if (options_.indent >= 0) newline(depth);
    out_ += bracket;
  }

  const WriteOptions& options_;
  std::string out_;
};

// Replaces NaN / Infinity / -Infinity outside string literals by marker strings, and refuses a
// document nested deeper than MAX_NESTING_DEPTH (everything that walks a parsed document, this
// file's writer included, recurses once per level).
std::string mark_non_finite_literals(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // Copies the backslash and the character after it together, so an escaped quote does not end
      // the string.
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
    } else if (c == '[' || c == '{') {
      // Arrays and objects share one count, checked before the library sees the text. The error
      // has the type of an ordinary syntax error, with a position counted from 1.
      if (++depth > MAX_NESTING_DEPTH) {
        throw Json::parse_error::create(101, i + 1,
                                        "syntax error: the document is nested deeper than " +
                                            std::to_string(MAX_NESTING_DEPTH) + " levels",
                                        nullptr);
      }
      out += c;
    } else if (c == ']' || c == '}') {
      // Unbalanced brackets are not judged here; the parser rejects them afterwards.
      --depth;
      out += c;
    } else if (text.compare(i, 3, "NaN") == 0) {
      out += R"("\u0001vz-nan\u0001")";
      // The loop's own increment skips the third character.
      i += 2;
    } else if (text.compare(i, 8, "Infinity") == 0) {
      out += R"("\u0001vz-inf\u0001")";
      i += 7;
    } else if (text.compare(i, 9, "-Infinity") == 0) {
      out += R"("\u0001vz-neg-inf\u0001")";
      i += 8;
    } else {
      out += c;
    }
  }
  return out;
}

// Walks the parsed tree and replaces marker strings in place; object keys are left alone. `text`
// refers into `value`, so it must not be read once a branch has assigned to it.
void restore_non_finite(Json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text == kNanMarker) value = std::nan("");
    else if (text == kPosInfMarker) value = HUGE_VAL;
    else if (text == kNegInfMarker) value = -HUGE_VAL;
  } else if (value.is_structured()) {
    for (auto& element : value) restore_non_finite(element);
  }
}

}  // namespace

// Writes the fewest digits that read back as the same double, and always keeps a point, an
// exponent or a non-finite name, so that a whole number such as 5.0 does not come back as an
// integer.
std::string format_double(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Negative zero compares equal to zero, so only its sign bit tells them apart.
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

  // Shortest round-trip digits and decimal exponent, from the scientific form d.ddde+XX.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string scientific(buffer, result.ptr);
  std::string sign;
  if (scientific[0] == '-') {
    sign = "-";
    scientific.erase(0, 1);
  }
  // Splits the form into bare digits and a power of ten: 1500 arrives as "1.5e+03" and gives "15"
  // and 3.
  const size_t e = scientific.find('e');
  std::string digits = scientific.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(scientific.substr(e + 1));

  // Plain notation covers 0.0001 up to just below 1e16; outside it the exponent has at least two
  // digits, as in "1e-05" and "1e+16".
  if (exponent < -4 || exponent >= 16) {
    std::string mantissa = digits.substr(0, 1);
    if (digits.size() > 1) mantissa += "." + digits.substr(1);
    char exponent_text[16];
    std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    return sign + mantissa + exponent_text;
  }
  std::string text;
  if (exponent < 0) {
    // 0.00123 has digits "123" and exponent -3, so two zeros follow the point.
    text = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const size_t integer_digits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= integer_digits) {
      // For 1500 the digits "15" are padded to the four integer places, giving "1500.0".
      text = digits + std::string(integer_digits - digits.size(), '0') + ".0";
    } else {
      // For 123.45 the exponent 2 puts three of the digits "12345" before the point.
      text = digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
    }
  }
  return sign + text;
}

std::string quote_string(const std::string& utf8_text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < utf8_text.size()) {
    const char32_t code = decode_utf8(utf8_text, i);
    switch (code) {
      // Each `continue` goes on to the next character of the outer loop, past the general handling
      // below.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      default: break;
    }
    // Control characters and DEL fall outside this range and are escaped like non-ASCII text.
    if (code >= 0x20 && code <= 0x7E) {
      out += static_cast<char>(code);
    } else if (code > 0xFFFF) {
      const char32_t v = code - 0x10000;
      append_hex4(out, 0xD800 + (v >> 10));
      append_hex4(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_hex4(out, code);
    }
  }
  out += '"';
  return out;
}

std::string dump(const Json& value, const WriteOptions& options) {
  Writer writer(options);
  writer.write(value, 0);
  return writer.take();
}

// Throws Json::parse_error for malformed text, excessive nesting and numbers out of range alike,
// so callers have one type to catch.
Json parse(const std::string& text) {
  Json value;
  try {
    value = Json::parse(mark_non_finite_literals(text));
  } catch (const Json::out_of_range& error) {
    // A number beyond the double range ("1e400") is malformed text like any other.
    throw Json::parse_error::create(101, 0, error.what(), nullptr);
  }
  restore_non_finite(value);
  return value;
}

void write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
  atomic_files::write_file(path, bytes);
}

// The atomic writer stores bytes unchanged, so the line ends Windows text files use must be put in
// here.
std::string text_file_bytes(const std::string& text) {
#ifdef _WIN32
  std::string crlf;
  crlf.reserve(text.size());
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
#else
  return text;
#endif
}

void write_text_file(const std::filesystem::path& path, const std::string& text) {
  write_file_atomically(path, text_file_bytes(text));
}

void write_file(const std::filesystem::path& path, const Json& value, const WriteOptions& options) {
  // The text is complete before any file is touched, so a value that cannot be written leaves the
  // target as it was. Line breaks inside strings are already escaped, so only layout ones are
  // converted.
  write_text_file(path, dump(value, options) + "\n");
}

}  // namespace foundation::json_text
