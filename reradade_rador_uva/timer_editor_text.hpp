#pragma once
// Text helpers shared by the editing model. Texts are UTF-8 byte strings; bytes that are not valid
// UTF-8 are kept as they are and count as ordinary (non-space) characters, so a hand-edited file
// in another encoding is never mangled by a parse and write.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reradade_rador_uva::text {

// Byte length of the whitespace character starting at text[pos], 0 when there is none. Whitespace
// is the Unicode set that a hand-edited text may contain: ASCII tab to carriage return, the
// separators U+001C..U+001F, space, NEL, no-break space, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
std::size_t whitespace_length(std::string_view text, std::size_t pos);

// Byte length of the line break starting at text[pos], 0 when there is none: LF, CR, CR LF, VT,
// FF, FS, GS, RS, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
std::size_t line_break_length(std::string_view text, std::size_t pos);

std::string_view strip(std::string_view text);
std::string_view rstrip(std::string_view text);
std::string_view lstrip(std::string_view text);

// The text cut at every run of whitespace; no empty pieces.
std::vector<std::string_view> split_whitespace(std::string_view text);

// The text cut at every line break; a final line break adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// The token between quotes as the user would type it back: single quotes, or double quotes when
// the token holds a single quote and no double quote; backslashes doubled, the enclosing quote
// escaped, unprintable characters as \x, \u or \U escapes.
std::string quote_token(std::string_view token);

// A finite decimal number as written: optional sign, digits with an optional point and fraction
// (".5" and "5." included), optional exponent. value = (-1)^negative * digits * 10^exponent.
struct DecimalText {
  bool negative = false;
  std::string digits;         // significant digits without leading zeros; empty for zero
  std::int64_t exponent = 0;  // saturated far beyond any usable magnitude
};
std::optional<DecimalText> parse_decimal(std::string_view token);

// Largest centisecond count the model stores (18 decimal digits; ~3e8 years).
inline constexpr std::int64_t MAX_CENTISECONDS = 999'999'999'999'999'999;

enum class CentisecondStatus { ok, not_a_number, out_of_range };
struct CentisecondResult {
  CentisecondStatus status = CentisecondStatus::not_a_number;
  std::int64_t centiseconds = 0;  // may be negative
};
// The token in seconds times 100, rounded to a whole number with ties away from zero, in exact
// decimal arithmetic.
CentisecondResult parse_centiseconds(std::string_view token);

// The text as a double the way a lenient reader takes numbers typed by hand: surrounding
// whitespace allowed, decimal notation, "inf", "infinity" and "nan" in any letter case with an
// optional sign. Absent when the text is not a number.
std::optional<double> parse_double(std::string_view text);

// The centisecond count as seconds with exactly two decimals ("0.05", "12.00", "-0.05").
std::string format_centiseconds(std::int64_t centiseconds);

}  // namespace reradade_rador_uva::text
