/*
 * Scans UTF-8 text and converts decimal numbers for the timer parser without altering the input.
 * The strip and split functions walk forwards through decode, step over an invalid byte one at a
 * time, and return views into the caller's text, which must outlive them. Number parsing has two
 * stages: parse_decimal reduces a token to sign, digits and exponent, then parse_centiseconds
 * rounds that exactly in integers while parse_double hands it to std::from_chars. No state is kept
 * between calls.
 */
#include "reradade_rador_uva/timer_editor_text.hpp"

#include <QChar>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace reradade_rador_uva::text {
namespace {

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and fail
// the comparisons in decode.
unsigned char byte_at(std::string_view text, std::size_t pos) {
  return static_cast<unsigned char>(text[pos]);
}

// One well-formed UTF-8 sequence at text[pos]: its code point and byte length, or length 0 when
// the bytes there are not valid UTF-8 (overlong forms and surrogates included).
struct CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};

// Requires pos to be inside the text, which each caller checks first. The bytes C3 A9 give 0x03
// shifted left by 6 plus 0x29, which is U+00E9 with length 2.
CodePoint decode(std::string_view text, std::size_t pos) {
  const unsigned char lead = byte_at(text, pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    // A continuation byte cannot start a sequence, and neither can F8 or above.
    return {};
  }
  // A sequence cut off by the end of the text is invalid, and this check keeps the loop below from
  // reading past it.
  if (pos + length > text.size()) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char next = byte_at(text, pos + k);
    if ((next & 0xC0) != 0x80) return {};
    value = (value << 6) | (next & 0x3F);
  }
  // Smallest code point allowed for each byte length, indexed by that length. C0 80 would decode
  // to 0, which is below 0x80 and therefore an overlong form.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {};
  }
  return {value, length};
}

bool is_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Each of these is also in is_whitespace, so a line made only of separators strips to nothing. Tab
// and U+001F are whitespace but do not end a line.
bool is_line_break(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E ||
         c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Among the separators only the plain space counts as printable, so a no-break space shows up in a
// quoted token as \xa0 instead of looking like a space.
bool is_printable(char32_t c) {
  if (c == ' ') return true;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return false;
    default:
      return true;
  }
}

// The digit count is a minimum width with zero padding. The longest result, \U with eight digits,
// takes 11 bytes with the terminator and fits the buffer.
void append_escape(std::string& out, char kind, unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\%c%0*x", kind, digits, value);
  out += buffer;
}

// Folds ASCII letters of the first argument only, so the second must already be in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::size_t whitespace_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const CodePoint cp = decode(text, pos);
  // Invalid bytes give 0 just like ordinary characters, so a caller that wants to step over the
  // character has to decode it again.
  return cp.length != 0 && is_whitespace(cp.value) ? cp.length : 0;
}

std::size_t line_break_length(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  // The pair is tested before the single characters, otherwise CR LF would count as two breaks and
  // produce an extra empty line.
  if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') return 2;
  const CodePoint cp = decode(text, pos);
  return cp.length != 0 && is_line_break(cp.value) ? cp.length : 0;
}

std::string_view lstrip(std::string_view text) {
  std::size_t pos = 0;
  while (const std::size_t n = whitespace_length(text, pos)) pos += n;
  return text.substr(pos);
}

std::string_view rstrip(std::string_view text) {
  // Scan forwards (UTF-8 cannot be decoded reliably backwards when it may be invalid) and remember
  // where the last non-whitespace character ended.
  std::size_t pos = 0;
  std::size_t end = 0;
  while (pos < text.size()) {
    if (const std::size_t n = whitespace_length(text, pos)) {
      pos += n;
    } else {
      const CodePoint cp = decode(text, pos);
      pos += cp.length == 0 ? 1 : cp.length;
      // Moves only past non-whitespace, so inner spaces survive: for "a b  " it becomes 1, then 3,
      // and the result is "a b". Text of whitespace alone leaves it at 0 and gives an empty view.
      end = pos;
    }
  }
  return text.substr(0, end);
}

std::string_view strip(std::string_view text) { return rstrip(lstrip(text)); }

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  // The value npos means that no piece is open; the first non-whitespace character sets the start
  // and the next whitespace closes the piece.
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    if (const std::size_t n = whitespace_length(text, pos)) {
      if (start != std::string_view::npos) pieces.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
      pos += n;
    } else {
      if (start == std::string_view::npos) start = pos;
      const CodePoint cp = decode(text, pos);
      pos += cp.length == 0 ? 1 : cp.length;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  std::size_t start = 0;
  while (pos < text.size()) {
    if (const std::size_t n = line_break_length(text, pos)) {
      // Empty lines between breaks are kept, so "a", LF, LF, "b" gives three lines, the middle one
      // empty.
      lines.push_back(text.substr(start, pos - start));
      pos += n;
      start = pos;
    } else {
      const CodePoint cp = decode(text, pos);
      pos += cp.length == 0 ? 1 : cp.length;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string quote_token(std::string_view token) {
  const bool has_single = token.find('\'') != std::string_view::npos;
  const bool has_double = token.find('"') != std::string_view::npos;
  // A token holding both kinds of quote is put in single quotes, and its single quotes are escaped
  // below.
  const char quote = has_single && !has_double ? '"' : '\'';
  std::string out(1, quote);
  std::size_t pos = 0;
  while (pos < token.size()) {
    const CodePoint cp = decode(token, pos);
    if (cp.length == 0) {
      // A byte that is not valid UTF-8 is shown by its own value, for example \xff, which keeps
      // the message itself valid UTF-8.
      append_escape(out, 'x', byte_at(token, pos), 2);
      ++pos;
      continue;
    }
    const char32_t c = cp.value;
    if (c == '\\' || c == static_cast<char32_t>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      append_escape(out, 'x', c, 2);
    } else if (c < 0x7F || is_printable(c)) {
      out.append(token.substr(pos, cp.length));
    } else if (c <= 0xFF) {
      append_escape(out, 'x', c, 2);
    } else if (c <= 0xFFFF) {
      append_escape(out, 'u', c, 4);
    } else {
      append_escape(out, 'U', c, 8);
    }
    pos += cp.length;
  }
  out += quote;
  return out;
}

std::optional<DecimalText> parse_decimal(std::string_view token) {
  // Beyond this exponent every non-zero value is out of every range the model uses; saturating
  // keeps the arithmetic below free of overflow for any token length.
  constexpr std::int64_t kExponentLimit = 1'000'000'000'000'000;
  DecimalText result;
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    result.negative = token[i] == '-';
    ++i;
  }
  const std::size_t integer_start = i;
  while (i < token.size() && is_digit(token[i])) ++i;
  const std::string_view integer_digits = token.substr(integer_start, i - integer_start);
  std::string_view fraction_digits;
  if (i < token.size() && token[i] == '.') {
    ++i;
    const std::size_t fraction_start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    fraction_digits = token.substr(fraction_start, i - fraction_start);
  }
  // Either side of the point may be missing but not both, so a lone "." or sign is not a number.
  if (integer_digits.empty() && fraction_digits.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
      negative_exponent = token[i] == '-';
      ++i;
    }
    const std::size_t exponent_start = i;
    while (i < token.size() && is_digit(token[i])) {
      // Digits past the limit are still consumed but no longer added. The value is below 10^15
      // before the last step and so stays below 10^16 after it.
      if (exponent < kExponentLimit) exponent = exponent * 10 + (token[i] - '0');
      ++i;
    }
    // An exponent mark needs at least one digit, so "1e" and "1e+" are rejected.
    if (i == exponent_start) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  // The whole token must be used up; "1.5s" and "1.2.3" stop early and are not numbers.
  if (i != token.size()) return std::nullopt;

  std::string digits;
  digits.reserve(integer_digits.size() + fraction_digits.size());
  digits.append(integer_digits);
  digits.append(fraction_digits);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return result;  // zero, whatever the exponent
  const std::size_t last = digits.find_last_not_of('0');
  // Zeros cut from the end are returned through the exponent. "12.50" has the digits "1250";
  // dropping one zero leaves "125" with exponent 0 - 2 + 1 = -1, which is 12.5.
  const auto trailing_zeros = static_cast<std::int64_t>(digits.size() - 1 - last);
  result.digits = digits.substr(first, last + 1 - first);
  result.exponent = exponent - static_cast<std::int64_t>(fraction_digits.size()) + trailing_zeros;
  return result;
}

CentisecondResult parse_centiseconds(std::string_view token) {
  const std::optional<DecimalText> decimal = parse_decimal(token);
  if (!decimal) return {CentisecondStatus::not_a_number, 0};
  const std::string& digits = decimal->digits;
  const auto count = static_cast<std::int64_t>(digits.size());
  // A scale of 0 or more means there is nothing to round: "1.2" is the digits "12" with scale 1,
  // giving 120. A negative scale is the number of digits to drop.
  const std::int64_t scale = decimal->exponent + 2;  // seconds to centiseconds
  // Any 18-digit number fits in 64 bits, so value_of cannot overflow as long as the length is
  // checked before it is called.
  constexpr std::int64_t kMaxDigits = 18;
  const auto value_of = [](std::string_view part) {
    std::int64_t value = 0;
    for (const char c : part) value = value * 10 + (c - '0');
    return value;
  };
  std::int64_t magnitude = 0;
  if (digits.empty()) {
    magnitude = 0;
  } else if (scale >= 0) {
    // Also bounds the loop below, since the exponent of a token such as "1e999999999" would
    // otherwise set the number of multiplications.
    if (count + scale > kMaxDigits) return {CentisecondStatus::out_of_range, 0};
    magnitude = value_of(digits);
    for (std::int64_t k = 0; k < scale; ++k) magnitude *= 10;
  } else if (-scale > count) {
    magnitude = 0;  // below half a centisecond: the first dropped digit is an implied zero
  } else {
    // Number of leading digits that survive. "1.235" has four digits and scale -1, so 123 is kept
    // and the dropped 5 rounds it to 124. It can be 0: "0.005" keeps nothing and rounds up to 1.
    const std::int64_t kept = count + scale;
    if (kept > kMaxDigits) return {CentisecondStatus::out_of_range, 0};
    magnitude = value_of(std::string_view(digits).substr(0, static_cast<std::size_t>(kept)));
    // Ties away from zero: the magnitude rounds up exactly when the first dropped digit is 5 or
    // more.
    if (digits[static_cast<std::size_t>(kept)] >= '5') ++magnitude;
  }
  // Rounding up can carry eighteen nines to 10^18, one above the limit, so the range is tested
  // again here.
  if (magnitude > MAX_CENTISECONDS) return {CentisecondStatus::out_of_range, 0};
  return {CentisecondStatus::ok, decimal->negative ? -magnitude : magnitude};
}

std::optional<double> parse_double(std::string_view raw) {
  std::string_view text = strip(raw);
  bool negative = false;
  std::string_view unsigned_text = text;
  if (!unsigned_text.empty() && (unsigned_text[0] == '+' || unsigned_text[0] == '-')) {
    negative = unsigned_text[0] == '-';
    unsigned_text.remove_prefix(1);
  }
  // The words are compared without their sign and before parse_decimal, which accepts only digits
  // and would reject them.
  if (equals_ignoring_case(unsigned_text, "inf") ||
      equals_ignoring_case(unsigned_text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(unsigned_text, "nan")) return std::numeric_limits<double>::quiet_NaN();
  const std::optional<DecimalText> decimal = parse_decimal(text);
  if (!decimal) return std::nullopt;
  const double sign = decimal->negative ? -1.0 : 1.0;
  // Keeps the sign of zero, so "-0" gives negative zero.
  if (decimal->digits.empty()) return sign * 0.0;
  // Rebuilds the number in a plain form that std::from_chars reads the same way under any locale:
  // "12.50" becomes "125e-1". The sign is left out and applied to the result.
  const std::string normalised = decimal->digits + "e" + std::to_string(decimal->exponent);
  double value = 0.0;
  const auto [end, error] =
      std::from_chars(normalised.data(), normalised.data() + normalised.size(), value);
  if (error == std::errc::result_out_of_range) {
    // The error code does not tell too large from too small, so the position of the leading digit
    // decides. "1e400" gives 401 and becomes infinity, while "1e-400" gives -399 and becomes zero.
    const auto magnitude = decimal->exponent + static_cast<std::int64_t>(decimal->digits.size());
    return magnitude > 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
  }
  if (error != std::errc() || end != normalised.data() + normalised.size()) return std::nullopt;
  return sign * value;
}

std::string format_centiseconds(std::int64_t centiseconds) {
  const bool negative = centiseconds < 0;
  // Negating in unsigned arithmetic is defined even for the smallest 64-bit value, whose positive
  // counterpart does not fit the signed type.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(centiseconds)
                                           : static_cast<std::uint64_t>(centiseconds);
  char buffer[32];
  // The sign is written separately because the whole part can be zero: -5 gives 0 and 5, printed
  // as "-0.05".
  std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100),
                static_cast<unsigned long long>(magnitude % 100));
  return buffer;
}

}  // namespace reradade_rador_uva::text
