/*
 * Turns ffprobe's JSON output into a VideoMetadata, and samples into a waveform envelope.
 * Durations and rates are parsed from text into exact rationals, so no binary floating point
 * rounds them on the way; rotation alone goes through double. video_metadata_from_probe drives the
 * parsing: it picks the first video and audio streams, then hands their members to the small
 * parsers. Absent values get a default where one makes sense, while malformed ones mostly throw.
 * AnalysisError marks a clip without a video stream or a duration, and std::runtime_error marks
 * output that cannot be understood.
 */
#include "vezureda_dederoza/detection/media/media.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

using Json = nlohmann::ordered_json;

// The result views the caller's characters, so they must outlive it; text of nothing but spaces
// gives an empty view.
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Empty text counts as no digits, so callers reject a lone sign or a bare "e" without a separate
// check.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Exponents beyond this are refused rather than expanded into enormous integers.
constexpr long kMaxDecimalExponent = 4000;

// "[+-]digits[.digits][e[+-]digits]" (either digit run may be empty, not both) as an exact
// rational; absent for anything else.
std::optional<Rational> parse_exact_decimal(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::string_view mantissa = text;
  long exponent = 0;
  if (const auto e = text.find_first_of("eE"); e != std::string_view::npos) {
    mantissa = text.substr(0, e);
    std::string_view exponent_text = text.substr(e + 1);
    bool exponent_negative = false;
    if (!exponent_text.empty() && (exponent_text.front() == '+' || exponent_text.front() == '-')) {
      exponent_negative = exponent_text.front() == '-';
      exponent_text.remove_prefix(1);
    }
    if (!all_digits(exponent_text)) return std::nullopt;
    const auto [end, error] = std::from_chars(
        exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // Checked before the sign is applied, so the limit holds for both directions; a digit run too
    // long for a long fails here through `error`.
    if (error != std::errc() || exponent > kMaxDecimalExponent) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  std::string_view whole = mantissa;
  std::string_view fraction;
  if (const auto dot = mantissa.find('.'); dot != std::string_view::npos) {
    whole = mantissa.substr(0, dot);
    fraction = mantissa.substr(dot + 1);
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction))) {
    return std::nullopt;
  }
  // Base 10 is given explicitly because GMP's default would read a leading zero as octal. Joining
  // the digit runs drops the point, which the exponent then makes up for: "-1.25e1" gives digits
  // 125 and exponent 1 - 2 = -1, so 125/10, reduced to 25/2 and negated.
  const mpz_class digits(std::string(whole) + std::string(fraction), 10);
  exponent -= static_cast<long>(fraction.size());
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(exponent)));
  Rational value = exponent >= 0 ? Rational(digits * scale) : Rational(digits, scale);
  // GMP's rational arithmetic and comparisons need lowest terms with a positive denominator, and
  // building from two integers does not reduce.
  value.canonicalize();
  return negative ? Rational(-value) : value;
}

std::optional<mpz_class> parse_exact_integer(std::string_view text) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!all_digits(text)) return std::nullopt;
  mpz_class value(std::string(text), 10);
  return negative ? mpz_class(-value) : value;
}

// Numbers come back as their JSON text, so a duration written as 12.5 or "12.5" reaches the same
// parser. Null is treated like a missing member.
std::optional<std::string> text_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// An integer member that ffprobe writes either as a number or as decimal text.
std::optional<int> integer_member(const Json& object, const char* key) {
  // `object` must be a JSON object here, which first_stream_of_type ensures for the streams it
  // returns.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int>();
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    const std::string_view trimmed = trim(text);
    int value = 0;
    const auto [end, error] = std::from_chars(trimmed.data() + (trimmed.starts_with('+') ? 1 : 0),
                                              trimmed.data() + trimmed.size(), value);
    // The whole text must be consumed, so "48000 Hz" falls through to the throw instead of passing
    // as 48000.
    if (error == std::errc() && end == trimmed.data() + trimmed.size() && !trimmed.empty()) {
      return value;
    }
  }
  throw std::runtime_error(std::string("ffprobe returned an unexpected value for \"") + key +
                           "\": " + it->dump());
}

// The pointer refers into `streams`, which must stay alive and unchanged while it is used. Null
// means no stream has that type.
const Json* first_stream_of_type(const Json& streams, const char* codec_type) {
  for (const Json& stream : streams) {
    if (stream.is_object()) {
      const auto it = stream.find("codec_type");
      if (it != stream.end() && it->is_string() && it->get<std::string>() == codec_type) {
        return &stream;
      }
    }
  }
  return nullptr;
}

}  // namespace

// Nearest fraction to `value` with a denominator no larger than the limit. For 311/100 and a limit
// of 10 the convergents are 3/1 and 28/9; the next would be 311/100 itself, which is too large.
// The semiconvergent is then (3 + 1*28)/(1 + 1*9) = 31/10, and 28/9 wins because it is nearer.
Rational closest_fraction(const Rational& value, const mpz_class& max_denominator) {
  if (max_denominator < 1) throw std::invalid_argument("max_denominator must be positive");
  if (value.get_den() <= max_denominator) return value;
  // Walk the continued fraction of the value up to the last convergent p1/q1 whose denominator
  // fits; the best approximation is that convergent or the largest semiconvergent below the limit.
  mpz_class p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  mpz_class n = value.get_num(), d = value.get_den();
  for (;;) {
    mpz_class a;
    // Floor division keeps the remainder non-negative for negative values too. `d` cannot reach
    // zero here: the last convergent is the value itself, whose denominator is over the limit, so
    // the loop breaks first.
    mpz_fdiv_q(a.get_mpz_t(), n.get_mpz_t(), d.get_mpz_t());
    const mpz_class q2 = q0 + a * q1;
    if (q2 > max_denominator) break;
    const mpz_class p2 = p0 + a * p1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const mpz_class remainder = n - a * d;
    n = d;
    d = remainder;
  }
  // The first pass always sets q1 to 1, so this never divides by zero. `k` is the largest multiple
  // that keeps q0 + k * q1 within the limit.
  const mpz_class k = (max_denominator - q0) / q1;
  Rational semiconvergent(p0 + k * p1, q0 + k * q1);
  semiconvergent.canonicalize();
  Rational convergent(p1, q1);
  convergent.canonicalize();
  const Rational semiconvergent_error = abs(semiconvergent - value);
  const Rational convergent_error = abs(convergent - value);
  if (convergent_error < semiconvergent_error) return convergent;
  if (semiconvergent_error < convergent_error) return semiconvergent;
  // On a tie the smaller denominator wins.
  return convergent.get_den() <= semiconvergent.get_den() ? convergent : semiconvergent;
}

// A missing duration is an AnalysisError, while text such as "N/A" is a std::runtime_error, so
// callers can tell the two apart.
Rational parse_duration(const std::optional<std::string>& text) {
  if (!text || text->empty()) throw AnalysisError("ffprobe did not return a clip duration.");
  const std::optional<Rational> exact = parse_exact_decimal(*text);
  if (!exact)
    throw std::runtime_error("ffprobe returned a duration that is not a number: " + *text);
  return closest_fraction(*exact, mpz_class(DURATION_MAX_DENOMINATOR));
}

Rational parse_fraction(const std::optional<std::string>& text) {
  // ffprobe writes "0/0" for an unknown rate; it becomes 0 here rather than failing the zero
  // denominator check below.
  if (!text || text->empty() || *text == "0/0") return Rational(0);
  const std::string_view trimmed = trim(*text);
  if (const auto slash = trimmed.find('/'); slash != std::string_view::npos) {
    const auto numerator = parse_exact_integer(trimmed.substr(0, slash));
    const auto denominator = parse_exact_integer(trimmed.substr(slash + 1));
    if (!numerator || !denominator || *denominator == 0) {
      throw std::runtime_error("ffprobe returned a rate that is not a fraction: " + *text);
    }
    Rational value(*numerator, *denominator);
    value.canonicalize();
    return value;
  }
  const std::optional<Rational> exact = parse_exact_decimal(trimmed);
  if (!exact) throw std::runtime_error("ffprobe returned a rate that is not a number: " + *text);
  return *exact;
}

// The first side data entry with a "rotation" member decides, even when its value is unusable.
// Anything but a quarter turn counts as 0.
int detect_rotation_degrees(const Json& video_stream) {
  if (!video_stream.is_object()) return 0;
  const auto side_data = video_stream.find("side_data_list");
  if (side_data == video_stream.end() || !side_data->is_array()) return 0;
  for (const Json& element : *side_data) {
    if (!element.is_object()) continue;
    const auto rotation = element.find("rotation");
    if (rotation == element.end()) continue;
    std::optional<double> degrees;
    if (rotation->is_number()) {
      degrees = rotation->get<double>();
    } else if (rotation->is_string()) {
      degrees = parse_finite_float(rotation->get<std::string>());
    }
    if (!degrees || !std::isfinite(*degrees)) return 0;
    // fmod keeps the sign of its first operand, so -90 stays -90 and becomes 270 below, while 450
    // becomes 90.
    double turned = std::fmod(std::nearbyint(*degrees), 360.0);
    if (turned < 0) turned += 360.0;
    if (turned == 0.0 || turned == 90.0 || turned == 180.0 || turned == 270.0) {
      return static_cast<int>(turned);
    }
    return 0;
  }
  return 0;
}

std::optional<double> parse_finite_float(const std::string& text) {
  std::string_view trimmed = trim(text);
  // from_chars takes no leading "+", and unlike strtod it ignores the C locale.
  if (trimmed.starts_with('+') && trimmed.size() > 1 && trimmed[1] != '-' && trimmed[1] != '+') {
    trimmed.remove_prefix(1);
  }
  if (trimmed.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // from_chars also accepts "inf" and "nan", hence the finite check; the end check refuses
  // trailing characters, as in "1.5x".
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string media_path_argument(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (path.is_absolute()) return text;
  // A leading "-" would be read as an option and a colon as a protocol prefix; "./" makes "-a.mp4"
  // and "a:b.mp4" plain file names.
  if (text.starts_with('-') || text.find(':') != std::string::npos) return "./" + text;
  return text;
}

VideoMetadata video_metadata_from_probe(const std::filesystem::path& path,
                                        const std::string& output) {
  Json document;
  try {
    document = Json::parse(output);
  } catch (const Json::parse_error& error) {
    throw std::runtime_error(std::string("ffprobe returned output that is not JSON: ") +
                             error.what());
  }
  const Json empty_array = Json::array();
  const Json* streams = &empty_array;
  if (document.is_object()) {
    if (const auto it = document.find("streams"); it != document.end() && it->is_array()) {
      streams = &*it;
    }
  }
  const Json* video = first_stream_of_type(*streams, "video");
  if (!video) throw AnalysisError(path.string() + " does not contain a video stream.");
  const Json* audio = first_stream_of_type(*streams, "audio");

  VideoMetadata metadata;
  metadata.path = path;
  metadata.name = path.stem().string();
  const Json empty_object = Json::object();
  const Json& format =
      document.is_object() && document.contains("format") ? document["format"] : empty_object;
  metadata.duration = parse_duration(text_member(format, "duration"));

  const std::optional<std::string> average_rate = text_member(*video, "avg_frame_rate");
  // "r_frame_rate" is consulted only when the average is absent or empty.
  Rational fps = average_rate && !average_rate->empty()
                     ? parse_fraction(average_rate)
                     : parse_fraction(text_member(*video, "r_frame_rate"));
  // Zero, which includes "0/0", and negative rates become 30, so the stored rate is always
  // positive.
  metadata.fps = fps > 0 ? fps : Rational(30);

  metadata.has_audio = audio != nullptr;
  metadata.sample_rate = audio ? integer_member(*audio, "sample_rate").value_or(48000) : 48000;
  metadata.audio_channels = audio ? integer_member(*audio, "channels").value_or(0) : 0;
  metadata.color = VideoColorMetadata{text_member(*video, "color_primaries").value_or(""),
                                      text_member(*video, "color_transfer").value_or(""),
                                      text_member(*video, "color_space").value_or("")};
  metadata.rotation_degrees = detect_rotation_degrees(*video);
  const std::optional<int> width = integer_member(*video, "width");
  const std::optional<int> height = integer_member(*video, "height");
  if (!width || !height) {
    throw std::runtime_error("ffprobe reported no picture size for " + path.string() + ".");
  }
  metadata.width = *width;
  metadata.height = *height;
  metadata.tc_format = "NDF";
  return metadata;
}

std::vector<double> audio_waveform_envelope(SampleView samples, int points_per_second) {
  if (points_per_second <= 0) {
    throw std::invalid_argument("Waveform points per second must be positive");
  }
  std::vector<double> envelope;
  if (samples.empty()) return envelope;
  // At least 1, since a block of 0 would keep the loop below from advancing. The division
  // truncates, so the envelope may hold slightly more points per second than asked for.
  const std::size_t block = std::max(1, DEFAULT_ANALYSIS_SAMPLE_RATE / points_per_second);
  // Rounded up because a shorter last block still gets a point: 250 samples in blocks of 100 give
  // 3.
  envelope.reserve((samples.size() + block - 1) / block);
  for (std::size_t start = 0; start < samples.size(); start += block) {
    const std::size_t stop = std::min(samples.size(), start + block);
    int largest = 0;
    for (std::size_t i = start; i < stop; ++i)
      largest = std::max(largest, std::abs(int{samples[i]}));
    // Peak magnitude on a 0 to 1 scale: -32768 gives exactly 1.0, and 32767 just under it.
    envelope.push_back(largest / 32768.0);
  }
  return envelope;
}

}  // namespace vezureda_dederoza::detection
