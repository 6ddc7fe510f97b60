/*
 * Turns analysed videos into numbered text lines of split times and a JSON manifest, and writes
 * both as one set of files. Beeps and shots are first grouped into strings, and the lines, string
 * starts and hit events are all built from that grouping, so their indices agree. Large
 * spectrograms can move from the manifest to a side file. Their byte ranges are assigned in one
 * pass and their bytes written in another, so both passes must visit the same records in the same
 * order. The export functions stage every output first and commit last.
 */
#include "vezureda_dederoza/timer_data.hpp"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>
#include <variant>

#include "foundation/atomic_files.hpp"

namespace vezureda_dederoza {
namespace fs = std::filesystem;
using foundation::json_text::Json;

namespace {

// One timer string of a video that has shots: its start beep and the shots that belong to it.
struct TimerString {
  Time buzzer;
  // Ascending, without duplicates and all later than the buzzer, because they are copied out of an
  // ordered set from just after the start.
  std::vector<Time> shots;
};

// The strings of a video, as the line writer, the string starts and the hit events all see them.
// Strings without shots are left out and use up no number.
std::vector<TimerString> derive_strings(const ClipAnalysis& analysis) {
  const Time& duration = analysis.metadata.duration;
  const Time zero(0);

  // The set sorts the starts and drops duplicates; the loop below relies on that order to take the
  // next start as the end of a string.
  std::set<Time> buzzer_set;
  for (const Time& buzzer : analysis.buzzer_starts) {
    if (buzzer >= zero && buzzer < duration) buzzer_set.insert(buzzer);
  }
  std::vector<Time> buzzers(buzzer_set.begin(), buzzer_set.end());
  // With no usable start, the single fallback start takes over, raised to zero if negative, so the
  // shots still have a string to belong to.
  if (buzzers.empty()) buzzers.push_back(std::max(zero, analysis.buzzer_start));

  std::set<Time> shots;
  for (const Time& shot : analysis.marker_peaks) {
    if (shot >= zero && shot <= duration) shots.insert(shot);
  }

  std::vector<TimerString> strings;
  for (size_t k = 0; k < buzzers.size(); ++k) {
    const Time& begin = buzzers[k];
    const Time& end = k + 1 < buzzers.size() ? buzzers[k + 1] : duration;
    TimerString string{begin, {}};
    // Shots count only strictly after their start and before the next one. In a 20 s video with
    // starts 2 and 10 and shots 1, 3, 4 and 12, the first string gets 3 and 4, the second gets 12,
    // and the shot at 1 belongs to none.
    for (auto it = shots.upper_bound(begin); it != shots.end() && *it < end; ++it) {
      string.shots.push_back(*it);
    }
    if (!string.shots.empty()) strings.push_back(std::move(string));
  }
  return strings;
}

// Splits of one string as doubles: first shot minus buzzer, then shot minus previous shot, each
// computed exactly and then converted to the nearest double.
std::vector<double> split_seconds(const TimerString& string) {
  // A start at 2 s with shots at 3.5 s and 4 s gives 1.5 and 0.5. There is one split per shot, so
  // both lists share an index.
  std::vector<double> splits;
  Time previous = string.buzzer;
  for (const Time& shot : string.shots) {
    splits.push_back(to_seconds(Time(shot - previous)));
    previous = shot;
  }
  return splits;
}

// The file name as the line shows it: a line break or another control character in a name would
// cut the line (or the text) in two, so each becomes a space.
std::string file_name_of(const ClipAnalysis& analysis) {
  std::string name = analysis.metadata.path.filename().string();
  for (char& c : name) {
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 name would be negative
    // there and would all turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return name;
}

// Number 1 with splits 1.5 and 0.5, two decimals and the file a.mp4 gives "S1: 1.50 0.50 (2)
// a.mp4". The count in brackets is the number of shots.
std::string build_line(int number, const TimerString& string, const std::string& file_name,
                       int decimals) {
  std::string line = "S";
  line += std::to_string(number);
  line += ':';
  const std::vector<double> splits = split_seconds(string);
  for (double split : splits) {
    line += ' ';
    line += format_split_seconds(split, decimals);
  }
  line += " (";
  line += std::to_string(splits.size());
  line += ") ";
  line += file_name;
  return line;
}

// Puts line breaks between lines only; the export adds the final one. No lines give an empty text.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Numbers the strings upwards from first_number, so a caller can restart at 1 for each video or
// carry on from the previous one.
std::vector<std::string> clip_lines(const ClipAnalysis& analysis, int first_number, int decimals) {
  std::vector<std::string> lines;
  int number = first_number;
  for (const TimerString& string : derive_strings(analysis)) {
    lines.push_back(build_line(number++, string, file_name_of(analysis), decimals));
  }
  return lines;
}

// Hit times always follow two-decimal splits, whatever decimal count the lines are written with.
constexpr int kHitTimeDecimals = 2;

// The double nearest to the two-decimal text of a split, as a reader of the line rebuilds it.
double displayed_split(double split) {
  // Going through the text repeats the rounding of the line: 1.239 becomes "1.24" and then 1.24.
  // from_chars reads a point as the decimal sign whatever the locale.
  const std::string text = format_split_seconds(split, kHitTimeDecimals);
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

// Detector hit coordinates (3840 x 2160 units over the centred 480 x 270 analysis crop, y up) to a
// normalised position in the displayed, rotation-applied picture (0..1, origin top-left, y down).
std::pair<double, double> displayed_hit_position(const HitPosition& position,
                                                 const VideoMetadata& metadata) {
  const double px = position.first + DIRECT_VIDEO_HIT_OFFSET_X;
  const double py = position.second + FCP_HIT_TILE_PARENT_OFFSET_Y;
  // Moves the origin from the centre to the top-left corner and flips y: px 0 and py 0 give 0.5
  // and 0.5, while py 1080 is the top edge, 0.
  const double cx = clamp01((px + 1920.0) / 3840.0);
  const double cy = clamp01((1080.0 - py) / 2160.0);

  // At least 1, so that a video with no known size does not divide by zero below.
  const double w = std::max(1, metadata.width);
  const double h = std::max(1, metadata.height);
  // The larger ratio makes the scaled picture cover the whole 480 x 270 crop, with the surplus cut
  // off evenly on both sides. A 1080 x 1920 picture scales to 480 x 853.3, so 291.7 rows lie above
  // the crop and its top edge sits at 0.342 of the picture height. A 16:9 picture has no surplus
  // and keeps its coordinates.
  const double scale = std::max(480.0 / w, 270.0 / h);
  const double sw = w * scale;
  const double sh = h * scale;
  const double sx = (cx * 480.0 + (sw - 480.0) / 2.0) / sw;
  const double sy = (cy * 270.0 + (sh - 270.0) / 2.0) / sh;

  // The remainder of a negative number is negative in C++, so a turn is added and reduced again:
  // -90 becomes 270.
  const int rotation = ((metadata.rotation_degrees % 360) + 360) % 360;
  std::pair<double, double> displayed{sx, sy};
  // The position so far refers to the unrotated picture. A rotation of 90 sends the top-left
  // corner to the top right, which is a clockwise turn. Angles other than 90, 180 and 270 leave
  // the position as it is.
  if (rotation == 90) displayed = {1.0 - sy, sx};
  else if (rotation == 180) displayed = {1.0 - sx, 1.0 - sy};
  else if (rotation == 270) displayed = {sy, 1.0 - sx};
  return {clamp01(displayed.first), clamp01(displayed.second)};
}

Json hit_events(const ClipAnalysis& analysis) {
  Json hits = Json::array();
  const std::vector<TimerString> strings = derive_strings(analysis);
  for (size_t string_index = 0; string_index < strings.size(); ++string_index) {
    const TimerString& string = strings[string_index];
    const std::vector<double> splits = split_seconds(string);
    double timestamp = to_seconds(string.buzzer);
    for (size_t shot_index = 0; shot_index < string.shots.size(); ++shot_index) {
      // Adds up the rounded splits instead of taking the shot's own time, so that the hits agree
      // with what a reader gets by summing a two-decimal line. A start at 2 s with two splits of
      // 1.234 s puts the second hit at 4.46, although the shot is at 4.468.
      timestamp += displayed_split(splits[shot_index]);
      // The centre of the picture stands in for a shot that has no detected hit. The lookup needs
      // the exact shot time, which the strings carry unrounded.
      std::pair<double, double> position{0.5, 0.5};
      if (const auto found = analysis.hit_positions.find(string.shots[shot_index]);
          found != analysis.hit_positions.end()) {
        position = displayed_hit_position(found->second, analysis.metadata);
      }
      Json hit = Json::object();
      // The id counts from one and the index members count from zero: the first shot of the second
      // string is "s2-h1" with string_index 1 and shot_index 0.
      std::string id = "s";
      id += std::to_string(string_index + 1);
      id += "-h";
      id += std::to_string(shot_index + 1);
      hit["id"] = id;
      hit["string_index"] = static_cast<std::int64_t>(string_index);
      hit["shot_index"] = static_cast<std::int64_t>(shot_index);
      hit["timestamp"] = timestamp;
      hit["frame_timestamp"] = timestamp;
      hit["x"] = position.first;
      hit["y"] = position.second;
      hit["suggested_x"] = position.first;
      hit["suggested_y"] = position.second;
      hit["value"] = DEFAULT_HIT_VALUE;
      hit["color"] = DEFAULT_HIT_COLOR;
      hit["reviewed"] = false;
      hits.push_back(std::move(hit));
    }
  }
  return hits;
}

Json seconds_array(const std::vector<Time>& times) {
  Json array = Json::array();
  for (const Time& time : times) array.push_back(to_seconds(time));
  return array;
}

Json base64(const Bytes& bytes) {
  // fromRawData does not copy, so the bytes must stay alive until toBase64 has built its own
  // array, which happens within this statement.
  return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()))
      .toBase64()
      .toStdString();
}

// Keeps absent and empty apart: absent bytes become null, empty ones an empty string.
Json base64_or_null(const std::optional<Bytes>& bytes) {
  return bytes ? base64(*bytes) : Json(nullptr);
}

Json timer_review_candidates_json(const std::vector<TimerReviewCandidate>& candidates) {
  Json array = Json::array();
  for (const TimerReviewCandidate& candidate : candidates) {
    Json item = Json::object();
    item["timestamp"] = to_seconds(candidate.timestamp);
    item["confidence"] = candidate.confidence;
    item["shot_group_start"] = to_seconds(candidate.shot_group_start);
    // Null means that the proposal names no accepted start to replace.
    item["replaces_timestamp"] =
        candidate.replaces_timestamp ? Json(to_seconds(*candidate.replaces_timestamp)) : Json(nullptr);
    array.push_back(std::move(item));
  }
  return array;
}

// Where the spectrograms of a side-filed manifest go: the file and the next free byte in it.
struct SideFile {
  std::string path;
  std::uint64_t next = 0;

  // Returns offset and length and moves the next free byte on, so each block must be passed
  // exactly once and in file order. Blocks of 100 and 40 bytes give [0, 100] and [100, 40],
  // leaving next at 140.
  Json range(const Bytes& bytes) {
    Json value = Json::array({next, static_cast<std::uint64_t>(bytes.size())});
    next += bytes.size();
    return value;
  }
};

// Without a side file the two spectrograms go into the record as base64; with one they are null
// and the record carries the file's path and byte ranges instead. The smaller feature blocks stay
// inline in both cases.
Json candidate_evidence_json(const std::vector<ShotCandidateEvidence>& evidence, SideFile* side) {
  Json array = Json::array();
  for (const ShotCandidateEvidence& record : evidence) {
    Json item = Json::object();
    item["timestamp"] = to_seconds(record.timestamp);
    item["original_probability"] = record.original_probability;
    item["enhanced_probability"] = record.enhanced_probability;
    item["enhanced_gain_db"] = record.enhanced_gain_db;
    item["level"] = record.level;
    item["spectrum_f32le"] = side ? Json(nullptr) : base64(record.spectrum_f32le);
    item["context_spectrum_f32le"] =
        side ? Json(nullptr) : base64_or_null(record.context_spectrum_f32le);
    item["prominence_features_f32le"] = base64_or_null(record.prominence_features_f32le);
    item["prominence_probability"] =
        record.prominence_probability ? Json(*record.prominence_probability) : Json(nullptr);
    item["recording_noise_features_f32le"] = base64_or_null(record.recording_noise_features_f32le);
    item["peak_timestamp"] =
        record.peak_timestamp ? Json(to_seconds(*record.peak_timestamp)) : Json(nullptr);
    item["accepted"] = record.accepted;
    item["suggested"] = record.suggested;
    if (side) {
      item["evidence_file"] = side->path;
      // The spectrum takes its range before the context spectrum, as the writer emits them. An
      // absent context takes no bytes, and the writer skips it too. Changing the order here alone
      // would make every later range point at the wrong data.
      item["spectrum_f32le_range"] = side->range(record.spectrum_f32le);
      item["context_spectrum_f32le_range"] = record.context_spectrum_f32le
                                                 ? side->range(*record.context_spectrum_f32le)
                                                 : Json(nullptr);
    }
    array.push_back(std::move(item));
  }
  return array;
}

// Counts just the two blocks that can move to the side file, in raw bytes. Inline they would take
// about a third more, since base64 spends four characters on three bytes.
std::size_t spectrogram_bytes(const std::vector<VideoOutcome>& outcomes) {
  std::size_t total = 0;
  for (const VideoOutcome& outcome : outcomes) {
    if (const auto* analysis = std::get_if<ClipAnalysis>(&outcome)) {
      for (const ShotCandidateEvidence& record : analysis->candidate_evidence) {
        total += record.spectrum_f32le.size();
        if (record.context_spectrum_f32le) total += record.context_spectrum_f32le->size();
      }
    }
  }
  return total;
}

// The side file's bytes, in the order candidate_evidence_json assigns their ranges.
void write_evidence_side_file(const std::vector<VideoOutcome>& outcomes,
                              const foundation::atomic_files::ChunkWriter& write) {
  for (const VideoOutcome& outcome : outcomes) {
    if (const auto* analysis = std::get_if<ClipAnalysis>(&outcome)) {
      for (const ShotCandidateEvidence& record : analysis->candidate_evidence) {
        write(record.spectrum_f32le);
        if (record.context_spectrum_f32le) write(*record.context_spectrum_f32le);
      }
    }
  }
}

// The entry of a video that could not be analysed: every member a reader expects, empty, then
// what went wrong.
Json failed_entry(const FailedVideo& failed) {
  Json entry = Json::object();
  entry["source"] = failed.path.string();
  entry["output"] = nullptr;
  entry["strings"] = 0;
  entry["shots"] = 0;
  entry["timer_data"] = "";
  for (const char* key : {"string_starts", "shot_times"}) entry[key] = Json::array();
  entry["duration"] = 0.0;
  for (const char* key : {"audio_waveform", "timer_review_candidates", "hits", "shot_suggestions",
                          "candidate_evidence"}) {
    // The empty evidence list takes no range in the side file, which matches the writer passing
    // over failed videos.
    entry[key] = Json::array();
  }
  entry["failed"] = true;
  entry["failure"] = failed.reason;
  return entry;
}

// The lines are numbered from 1 within each video, unlike those of the combined text. The side
// pointer may be null; otherwise the call advances it by this video's spectrograms.
Json manifest_entry(const ClipAnalysis& analysis, const Json& output, int decimals,
                    SideFile* side) {
  const std::vector<std::string> lines = clip_lines(analysis, 1, decimals);
  std::vector<Time> string_starts;
  // Comes from the same grouping as the lines, so entry k here, line k and the hits with
  // string_index k describe one string.
  for (const TimerString& string : derive_strings(analysis)) string_starts.push_back(string.buzzer);

  Json entry = Json::object();
  entry["source"] = analysis.metadata.path.string();
  entry["output"] = output;
  entry["strings"] = static_cast<std::int64_t>(lines.size());
  // Counts every marker peak, including shots that fall in no string, so it can exceed the sum of
  // the counts in the lines.
  entry["shots"] = static_cast<std::int64_t>(analysis.marker_peaks.size());
  entry["timer_data"] = join_lines(lines);
  entry["string_starts"] = seconds_array(string_starts);
  entry["shot_times"] = seconds_array(analysis.marker_peaks);
  entry["duration"] = to_seconds(analysis.metadata.duration);
  Json waveform = Json::array();
  for (double value : analysis.audio_waveform) waveform.push_back(value);
  entry["audio_waveform"] = std::move(waveform);
  entry["timer_review_candidates"] = timer_review_candidates_json(analysis.timer_review_candidates);
  entry["hits"] = hit_events(analysis);
  entry["shot_suggestions"] = seconds_array(analysis.shot_suggestions);
  entry["candidate_evidence"] = candidate_evidence_json(analysis.candidate_evidence, side);
  return entry;
}

// The combined text of the analysed videos, numbered across them.
std::string combined_text(const std::vector<VideoOutcome>& outcomes, int decimals) {
  std::vector<std::string> lines;
  for (const VideoOutcome& outcome : outcomes) {
    if (const auto* analysis = std::get_if<ClipAnalysis>(&outcome)) {
      // If the first video gives two lines, the second one starts at S3. A failed video adds no
      // lines and uses up no numbers.
      const std::vector<std::string> video_lines =
          clip_lines(*analysis, static_cast<int>(lines.size()) + 1, decimals);
      lines.insert(lines.end(), video_lines.begin(), video_lines.end());
    }
  }
  return join_lines(lines);
}

}  // namespace

std::string format_split_seconds(double seconds, int decimals) {
  // Has to come first, because an exact fraction cannot hold infinity or NaN.
  if (!std::isfinite(seconds)) throw std::invalid_argument("A split time must be finite.");
  // A negative decimal count is treated as zero.
  decimals = std::max(0, decimals);
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(decimals));
  // The double's exact binary value, scaled and rounded to an integer with ties to even.
  const mpq_class scaled = abs(mpq_class(seconds)) * scale;
  mpz_class units;
  // Splits the scaled value into whole units and a remainder from 0 up to but not including 1. The
  // sign is already gone, so the text shows the magnitude only.
  mpz_fdiv_q(units.get_mpz_t(), scaled.get_num_mpz_t(), scaled.get_den_mpz_t());
  const mpq_class remainder = scaled - units;
  const mpq_class half(1, 2);
  // Only exact halves count as ties. 0.125 with two decimals scales to 12.5 and stays at the even
  // 12, giving "0.12"; 0.375 scales to 37.5 and goes up to 38, giving "0.38".
  if (remainder > half || (remainder == half && mpz_odd_p(units.get_mpz_t()))) ++units;

  std::string digits = units.get_str();
  if (decimals == 0) return digits;
  const size_t fraction = static_cast<size_t>(decimals);
  // Pads with zeros until one digit is left before the point: 5 units with two decimals become
  // "005" and then "0.05". Without it the substr lengths below would wrap around.
  if (digits.size() <= fraction) digits = std::string(fraction + 1 - digits.size(), '0') + digits;
  std::string text = digits.substr(0, digits.size() - fraction);
  text += '.';
  text += digits.substr(digits.size() - fraction);
  return text;
}

std::string build_clip_timer_data(const ClipAnalysis& analysis, int decimals) {
  return join_lines(clip_lines(analysis, 1, decimals));
}

// Numbers the strings across the videos; one without strings adds no line and leaves the numbering
// as it was.
std::string build_vuzudera_timer_data(const std::vector<ClipAnalysis>& analyses, int decimals) {
  std::vector<std::string> lines;
  for (const ClipAnalysis& analysis : analyses) {
    const std::vector<std::string> video_lines =
        clip_lines(analysis, static_cast<int>(lines.size()) + 1, decimals);
    lines.insert(lines.end(), video_lines.begin(), video_lines.end());
  }
  return join_lines(lines);
}

// Strings without shots do not count, so a video with beeps can still return 0.
std::size_t timer_string_count(const ClipAnalysis& analysis) {
  return derive_strings(analysis).size();
}

fs::path evidence_side_file_path(const fs::path& manifest_path) {
  // The side file lands beside the manifest: out/result.json gives out/result-evidence.f32le.
  return manifest_path.parent_path() / (manifest_path.stem().string() + "-evidence.f32le");
}

// A given evidence_file only switches the records to ranges and names the file. The caller has to
// write its bytes from the same outcomes in the same order, or the ranges will not fit.
Json build_result_manifest(const std::vector<VideoOutcome>& outcomes,
                           const std::optional<fs::path>& combined_path, int decimals,
                           const std::optional<fs::path>& evidence_file) {
  const Json combined = combined_path ? Json(combined_path->string()) : Json(nullptr);
  // One instance serves all the videos, so the offsets run on from one to the next; a new one per
  // video would restart them at 0.
  std::optional<SideFile> side;
  if (evidence_file) side = SideFile{evidence_file->string()};
  Json manifest = Json::object();
  manifest["combined"] = combined;
  manifest["combined_timer_data"] = combined_text(outcomes, decimals);
  Json videos = Json::array();
  for (const VideoOutcome& outcome : outcomes) {
    if (const auto* failed = std::get_if<FailedVideo>(&outcome)) {
      videos.push_back(failed_entry(*failed));
    } else {
      videos.push_back(manifest_entry(std::get<ClipAnalysis>(outcome), combined, decimals,
                                      side ? &*side : nullptr));
    }
  }
  manifest["videos"] = std::move(videos);
  if (side) manifest["candidate_evidence_file"] = side->path;
  return manifest;
}

Json build_result_manifest(const std::vector<ClipAnalysis>& analyses,
                           const std::optional<fs::path>& combined_path, int decimals) {
  // Wraps each analysis as an outcome and passes no evidence file, so spectrograms are always
  // inline here.
  return build_result_manifest(std::vector<VideoOutcome>(analyses.begin(), analyses.end()),
                               combined_path, decimals);
}

TimerDataExport export_timer_data_batch(const std::vector<VideoOutcome>& outcomes,
                                        const fs::path& output_directory,
                                        const TimerDataExportOptions& options) {
  const bool any_analysed = std::any_of(outcomes.begin(), outcomes.end(), [](const auto& outcome) {
    return std::holds_alternative<ClipAnalysis>(outcome);
  });
  foundation::atomic_files::FileSet files;
  TimerDataExport result;
  // No text file is written when every video failed; the manifest, if asked for, still records the
  // failures.
  if (options.write_output_file && any_analysed) {
    const std::string text = combined_text(outcomes, options.decimals);
    result.combined_path = output_directory / options.combined_filename;
    // Adds the final line break only when there are lines, so a batch without strings does not
    // produce a lone blank line.
    files.stage(*result.combined_path,
                foundation::json_text::text_file_bytes(text.empty() ? std::string() : text + "\n"));
  }
  if (options.result_json_path) {
    // Exactly at the limit the spectrograms still stay inline. The path is made absolute so that a
    // reader of the manifest can find the file from another working directory.
    if (spectrogram_bytes(outcomes) > options.evidence_inline_limit_bytes) {
      result.evidence_path = fs::absolute(evidence_side_file_path(*options.result_json_path));
      // Hands over the blocks one at a time, so they need not be joined in memory first. The
      // callback refers to outcomes, which stays valid until after the commit.
      files.stage_stream(*result.evidence_path,
                         [&](const foundation::atomic_files::ChunkWriter& write) {
                           write_evidence_side_file(outcomes, write);
                         });
    }
    // The evidence path is absent unless the limit was exceeded, and that alone decides between
    // inline data and ranges. It must therefore be settled before the manifest is built.
    const Json manifest = build_result_manifest(outcomes, result.combined_path, options.decimals,
                                                result.evidence_path);
    files.stage(*options.result_json_path, foundation::json_text::text_file_bytes(
                                               foundation::json_text::dump(manifest) + "\n"));
    result.manifest_path = options.result_json_path;
  }
  // Reached only after every output has been built and staged; an exception thrown on the way
  // leaves the function before the commit.
  files.commit();
  return result;
}

TimerDataExport export_timer_data_batch(const std::vector<ClipAnalysis>& analyses,
                                        const fs::path& output_directory,
                                        const TimerDataExportOptions& options) {
  return export_timer_data_batch(std::vector<VideoOutcome>(analyses.begin(), analyses.end()),
                                 output_directory, options);
}

}  // namespace vezureda_dederoza
