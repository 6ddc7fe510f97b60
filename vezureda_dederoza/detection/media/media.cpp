/*
 * Reads a video's properties from ffprobe's JSON and its soundtrack from ffmpeg's raw output, and
 * reduces samples to a peak envelope for display. The combined entry point starts the decode on a
 * helper thread, probes on the calling thread, and joins the two at the end; an atomic flag lets a
 * failed probe stop the decode. Times and rates are parsed into exact rationals, not doubles, so a
 * value such as 30000/1001 keeps its precision. Missing optional fields get defaults, while a
 * missing video stream, duration or picture size raises an exception.
 */
#include "vezureda_dederoza/detection/media/media.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string_view>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "vezureda_dederoza/detection/media/process.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace {

using Json = nlohmann::ordered_json;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

bool all_digits(std::string_view text) {
  // Empty text is refused here, which is what rejects "/1001" and a bare "e" in the parsers below.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Exponents beyond this are refused rather than expanded into enormous integers.
constexpr long kMaxDecimalExponent = 4000;

// "[+-]digits[.digits][e[+-]digits]" (either digit run may be empty, not both) as an exact
// rational; absent for anything else.
std::optional<Rational> parse_exact_decimal(std::string_view text) {
  // Works on the digits as one integer and moves the decimal point through the exponent. For
  // "12.50e1" the digits are 1250 and the exponent is 1 - 2 = -1, so the result is 1250/10 = 125.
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
    // from_chars would accept a minus sign itself, so without this test "1e+-5" would pass as a
    // number.
    if (!all_digits(exponent_text)) return std::nullopt;
    const auto [end, error] = std::from_chars(
        exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    // The size is tested before the sign is applied, so the limit holds for negative exponents as
    // well. An exponent too long for a long is reported through the error code.
    if (error != std::errc() || exponent > kMaxDecimalExponent) return std::nullopt;
    if (exponent_negative) exponent = -exponent;
  }
  std::string_view whole = mantissa;
  std::string_view fraction;
  if (const auto dot = mantissa.find('.'); dot != std::string_view::npos) {
    whole = mantissa.substr(0, dot);
    fraction = mantissa.substr(dot + 1);
  }
  // "5." and ".5" are fine, but a lone "." has no digits at all.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction))) {
    return std::nullopt;
  }
  const mpz_class digits(std::string(whole) + std::string(fraction), 10);
  exponent -= static_cast<long>(fraction.size());
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(exponent)));
  Rational value = exponent >= 0 ? Rational(digits * scale) : Rational(digits, scale);
  // GMP expects rationals in lowest terms with a positive denominator; comparisons and the
  // denominator test in closest_fraction rely on that.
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

std::optional<std::string> text_member(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  // A null member counts as missing. Values that are not strings come back as their JSON text, so
  // a duration given as 12.5 or as "12.5" reaches the same parser.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// An integer member that ffprobe writes either as a number or as decimal text.
std::optional<int> integer_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int>();
  if (it->is_string()) {
    const std::string text = it->get<std::string>();
    const std::string_view trimmed = trim(text);
    int value = 0;
    const auto [end, error] = std::from_chars(trimmed.data() + (trimmed.starts_with('+') ? 1 : 0),
                                              trimmed.data() + trimmed.size(), value);
    // The whole text must be used up: "48000Hz" stops early and falls through to the exception, as
    // does a JSON number with a fraction.
    if (error == std::errc() && end == trimmed.data() + trimmed.size() && !trimmed.empty()) {
      return value;
    }
  }
  throw std::runtime_error(std::string("ffprobe returned an unexpected value for \"") + key +
                           "\": " + it->dump());
}

const Json* first_stream_of_type(const Json& streams, const char* codec_type) {
  for (const Json& stream : streams) {
    if (stream.is_object()) {
      const auto it = stream.find("codec_type");
      if (it != stream.end() && it->is_string() && it->get<std::string>() == codec_type) {
        // The pointer refers into the caller's array, so the JSON document has to stay alive and
        // unchanged while it is used.
        return &stream;
      }
    }
  }
  return nullptr;
}

// A soundtrack is tens of megabytes written once, front to back. Backing it with huge pages where
// the system offers them on request takes one page fault per 2 MiB instead of one per 4 KiB, which
// on virtual machines is most of the cost of filling the array. Only a hint: ignored elsewhere.
void advise_huge_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  // The start is rounded up and the end down to 2 MiB borders, so the advice covers just the whole
  // huge pages inside the buffer. A 4 MiB buffer starting at 3 MiB gives the range from 4 to 6
  // MiB; one too small to contain a whole page gives no call.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

Rational closest_fraction(const Rational& value, const mpz_class& max_denominator) {
  if (max_denominator < 1) throw std::invalid_argument("max_denominator must be positive");
  if (value.get_den() <= max_denominator) return value;
  // Walk the continued fraction of the value up to the last convergent p1/q1 whose denominator
  // fits; the best approximation is that convergent or the largest semiconvergent below the limit.
  mpz_class p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  // With 3927/1250 and a limit of 10, the quotients 3 and 7 give the convergents 3/1 and 22/7. The
  // next quotient, 16, would need denominator 1 + 16 * 7 = 113, so the loop stops. Then k = (10 -
  // 1) / 7 = 1 gives the semiconvergent 25/8, and 22/7 wins because it is closer.
  mpz_class n = value.get_num(), d = value.get_den();
  for (;;) {
    mpz_class a;
    // Rounding down rather than towards zero keeps the remainder non-negative for negative values
    // too. The divisor d cannot reach zero: that would take the convergent equal to the value
    // itself, whose denominator is already known to exceed the limit.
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
  // q1 is at least 1 here, because the first round always gives denominator 1, which fits a limit
  // of 1 or more.
  const mpz_class k = (max_denominator - q0) / q1;
  Rational semiconvergent(p0 + k * p1, q0 + k * q1);
  semiconvergent.canonicalize();
  Rational convergent(p1, q1);
  convergent.canonicalize();
  const Rational semiconvergent_error = abs(semiconvergent - value);
  const Rational convergent_error = abs(convergent - value);
  if (convergent_error < semiconvergent_error) return convergent;
  if (semiconvergent_error < convergent_error) return semiconvergent;
  return convergent.get_den() <= semiconvergent.get_den() ? convergent : semiconvergent;
}

Rational parse_duration(const std::optional<std::string>& text) {
  if (!text || text->empty()) throw AnalysisError("ffprobe did not return a clip duration.");
  const std::optional<Rational> exact = parse_exact_decimal(*text);
  if (!exact)
    throw std::runtime_error("ffprobe returned a duration that is not a number: " + *text);
  // "12.345000" reduces to 2469/200, which is under the limit and comes back unchanged.
  return closest_fraction(*exact, mpz_class(DURATION_MAX_DENOMINATOR));
}

Rational parse_fraction(const std::optional<std::string>& text) {
  // "0/0" has to be caught before the division below is looked at, where a zero denominator is an
  // error.
  if (!text || text->empty() || *text == "0/0") return Rational(0);
  const std::string_view trimmed = trim(*text);
  if (const auto slash = trimmed.find('/'); slash != std::string_view::npos) {
    const auto numerator = parse_exact_integer(trimmed.substr(0, slash));
    const auto denominator = parse_exact_integer(trimmed.substr(slash + 1));
    // A rational with a zero denominator must not reach canonicalize, which would divide by zero.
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

int detect_rotation_degrees(const Json& video_stream) {
  if (!video_stream.is_object()) return 0;
  const auto side_data = video_stream.find("side_data_list");
  if (side_data == video_stream.end() || !side_data->is_array()) return 0;
  // The first entry with a "rotation" member decides the result, even if its value is unusable and
  // gives 0; later entries are not looked at.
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
    // Rounds to whole degrees and folds into 0 to 359: -90 becomes 270, 450 becomes 90 and 89.6
    // becomes 90. Angles that are not quarter turns, such as 45, count as no rotation.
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
    // The sign is dropped just when no second sign follows, so "+-5" still fails in from_chars.
    trimmed.remove_prefix(1);
  }
  if (trimmed.empty()) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // from_chars reads "inf" and "nan" as valid numbers, hence the separate finiteness test.
  // Trailing characters, as in "1.5x", make the text invalid.
  if (error != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string media_path_argument(const std::filesystem::path& path) {
  const std::string text = path.string();
  if (path.is_absolute()) return text;
  // A file named "12:30.mp4" is passed as "./12:30.mp4".
  if (text.starts_with('-') || text.find(':') != std::string::npos) return "./" + text;
  return text;
}

VideoMetadata probe_video(const std::filesystem::path& path) {
  return video_metadata_from_probe(
      path, run_command({"ffprobe", "-v", "error", "-print_format", "json", "-show_streams",
                         "-show_format", media_path_argument(path)}));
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
  // Stands in when the document has no usable stream list, so the search below finds nothing and
  // the missing video stream is reported in the usual way.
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
  // If "format" is missing or is not an object, text_member returns nothing and parse_duration
  // raises its missing-duration error.
  metadata.duration = parse_duration(text_member(format, "duration"));

  const std::optional<std::string> average_rate = text_member(*video, "avg_frame_rate");
  // The second rate is read when the average is missing or empty. An average of "0/0" parses to 0
  // and so ends up as 30 below.
  Rational fps = average_rate && !average_rate->empty()
                     ? parse_fraction(average_rate)
                     : parse_fraction(text_member(*video, "r_frame_rate"));
  metadata.fps = fps > 0 ? fps : Rational(30);

  metadata.has_audio = audio != nullptr;
  // This is the rate of the source stream; the decoder resamples to 48000 whatever stands here.
  // Without audio the rate is 48000 and the channel count 0.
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

namespace {

// Raised inside the output consumer to stop a decode whose result is no longer wanted; the runner
// kills the child and passes it on.
struct DecodeAbandoned {};

// Makes room for `needed` samples. The new buffer is advised for huge pages before the old samples
// are copied in, so the copy itself already touches huge pages.
void reserve_samples(SampleArray& samples, std::size_t needed) {
  constexpr std::size_t kInitialSamples = std::size_t{1} << 20;
  if (samples.capacity() >= needed) return;
  SampleArray bigger;
  // Doubling keeps the total copying proportional to the final length although samples arrive in
  // small pieces. The first buffer holds 1048576 samples, about 21.8 seconds; needing one more
  // raises it to 2097152.
  bigger.reserve(std::max({needed, samples.capacity() * 2, kInitialSamples}));
  advise_huge_pages(bigger.data(), bigger.capacity() * sizeof(std::int16_t));
  bigger.assign(samples.begin(), samples.end());
  samples.swap(bigger);
}

SampleArray decode_samples(const std::filesystem::path& path, const std::atomic<bool>* abandon) {
  SampleArray samples;
  // The bytes are little-endian 16-bit pairs; a pair may be split between two pieces.
  bool has_pending_byte = false;
  unsigned char pending_byte = 0;
  const auto consume = [&](const char* data, std::size_t size) {
    // The flag is read once for each piece of output, and the exception leaves through the runner,
    // which ends the child.
    if (abandon && abandon->load()) throw DecodeAbandoned{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t offset = 0;
    std::size_t count = samples.size();
    // Rounding up covers a pending byte joined to an odd piece: 3 new bytes plus 1 pending make 2
    // samples. Reserving here keeps push_back and resize from reallocating into a buffer that was
    // not advised.
    reserve_samples(samples, count + (size + 1) / 2);
    if (has_pending_byte && size > 0) {
      // The byte kept from the previous piece is the low half: 0x34 followed by 0x12 gives 0x1234.
      // An empty piece leaves the pending byte in place.
      samples.push_back(static_cast<std::int16_t>(pending_byte | (bytes[0] << 8)));
      has_pending_byte = false;
      offset = 1;
      ++count;
    }
    const std::size_t pairs = (size - offset) / 2;
    samples.resize(count + pairs);
    std::int16_t* out = samples.data() + count;
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::size_t at = offset + 2 * i;
      out[i] = static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    // An odd byte left over waits for the next piece. If the output ends there, it does not become
    // a sample.
    if ((size - offset) % 2 == 1) {
      pending_byte = bytes[size - 1];
      has_pending_byte = true;
    }
  };
  // "-flush_packets 0" lets ffmpeg fill its 32 KiB output buffer before each pipe write instead of
  // writing every 2 KiB packet on its own; the bytes are the same, but the reader wakes up 16 times
  // less often, which keeps decoding as fast as ffmpeg writing to a file.
  run_command_streamed({"ffmpeg", "-v", "error", "-i", media_path_argument(path), "-vn", "-ac", "1",
                        "-ar", "48000", "-flush_packets", "0", "-f", "s16le", "-"},
                       consume);
  return samples;
}

}  // namespace

SampleArray decode_audio_samples(const std::filesystem::path& path) {
  // Without a flag to watch, the decode runs until ffmpeg ends or fails.
  return decode_samples(path, nullptr);
}

ProbedVideo probe_and_decode(const std::filesystem::path& path,
                             const std::function<void(const VideoMetadata&)>& on_probed) {
  // ffprobe and ffmpeg each spend a good part of their run loading their libraries; running them
  // side by side hides the prober's start-up behind the decode.
  std::atomic<bool> abandon{false};
  // The task holds references to path and abandon, so it must finish before this function returns
  // or throws; both ways out call get() first.
  std::future<SampleArray> decoding =
      std::async(std::launch::async, [&path, &abandon] { return decode_samples(path, &abandon); });
  // On any failure here the decode is stopped and waited for; its own outcome no longer matters.
  const auto abandon_decoding = [&] {
    // The flag must be set before the wait, or get() would sit through the rest of the decode.
    abandon.store(true);
    try {
      decoding.get();
    } catch (...) {
    }
  };
  ProbedVideo result;
  try {
    result.metadata = probe_video(path);
    if (on_probed) on_probed(result.metadata);
  } catch (...) {
    abandon_decoding();
    // The decode's own exception was swallowed inside the helper, so this passes on the one from
    // the probe or the callback.
    throw;
  }
  // A decoding failure surfaces here, after on_probed has already run.
  result.samples = decoding.get();
  return result;
}

std::vector<double> audio_waveform_envelope(SampleView samples, int points_per_second) {
  if (points_per_second <= 0) {
    throw std::invalid_argument("Waveform points per second must be positive");
  }
  std::vector<double> envelope;
  if (samples.empty()) return envelope;
  // At 48000 Hz and 50 points a block is 960 samples. The lower bound of 1 matters when more
  // points than samples per second are asked for: a block of 0 would keep the loop from advancing.
  const std::size_t block = std::max(1, DEFAULT_ANALYSIS_SAMPLE_RATE / points_per_second);
  // Rounds up to count a shorter last block: 2000 samples in blocks of 960 give 3 points.
  envelope.reserve((samples.size() + block - 1) / block);
  for (std::size_t start = 0; start < samples.size(); start += block) {
    const std::size_t stop = std::min(samples.size(), start + block);
    // Samples are widened to int before abs, so -32768 becomes 32768 without overflow and maps to
    // exactly 1.0. Points therefore lie between 0 and 1.
    int largest = 0;
    for (std::size_t i = start; i < stop; ++i)
      largest = std::max(largest, std::abs(int{samples[i]}));
    envelope.push_back(largest / 32768.0);
  }
  return envelope;
}

}  // namespace vezureda_dederoza::detection
