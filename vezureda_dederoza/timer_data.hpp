#pragma once
// The two outputs of an export: the timer-data text (one line per timer string with its split
// times) and the result manifest, the JSON file through which the desktop application receives
// everything the analysis found. This is the one writer of the timer-data line form; the editing
// model parses and rewrites the same form.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_text.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza {

inline constexpr int VUZUDERA_TIMER_DECIMALS = 2;
inline constexpr const char* DEFAULT_HIT_VALUE = "A";
inline constexpr const char* DEFAULT_HIT_COLOR = "#2ECF73";
// Offsets (detector hit units) between the detector's canvas and the displayed picture.
inline constexpr double FCP_HIT_TILE_PARENT_OFFSET_X = -402.2499351501465;
inline constexpr double FCP_HIT_TILE_PARENT_OFFSET_Y = 145.68643474578857;
inline constexpr double DIRECT_VIDEO_HIT_OFFSET_X = FCP_HIT_TILE_PARENT_OFFSET_X;
inline constexpr const char* DEFAULT_COMBINED_TIMER_DATA_FILENAME = "vuzudera-timer-data.txt";

// Above this many raw spectrogram bytes (about 340 candidates) a manifest's evidence
// spectrograms go to a side file beside it instead of into its text as Base64: a long recording
// has thousands of candidates, whose inline spectrograms would make the manifest hundreds of
// megabytes that every reader has to parse whole.
inline constexpr std::size_t EVIDENCE_INLINE_LIMIT_BYTES = 16u << 20;

// What one export batch produced.
struct TimerDataExport {
  std::optional<std::filesystem::path> combined_path;  // absent when no file was written
  std::vector<std::filesystem::path> video_paths;      // per-video files; always empty
  std::optional<std::filesystem::path> manifest_path;  // absent when none was requested
  std::optional<std::filesystem::path> evidence_path;  // the manifest's side file, when written
  bool operator==(const TimerDataExport&) const = default;
};

struct TimerDataExportOptions {
  std::string combined_filename = DEFAULT_COMBINED_TIMER_DATA_FILENAME;
  std::optional<std::filesystem::path> result_json_path;
  int decimals = VUZUDERA_TIMER_DECIMALS;
  bool write_output_file = true;
  std::size_t evidence_inline_limit_bytes = EVIDENCE_INLINE_LIMIT_BYTES;
};

// The number of timer strings (lines of its timer data) a video's analysis gives.
std::size_t timer_string_count(const ClipAnalysis& analysis);

// The side file of a manifest at `manifest_path`: "{stem}-evidence.f32le" beside it.
std::filesystem::path evidence_side_file_path(const std::filesystem::path& manifest_path);

// The combined text of all videos; string numbers run on across videos. No final line break.
std::string build_vuzudera_timer_data(const std::vector<ClipAnalysis>& analyses,
                                      int decimals = VUZUDERA_TIMER_DECIMALS);

// One video's text, numbered from S1. No final line break.
std::string build_clip_timer_data(const ClipAnalysis& analysis,
                                  int decimals = VUZUDERA_TIMER_DECIMALS);

// Writes the combined timer-data file (unless switched off, or when no video of the batch could
// be analysed: an earlier file is then kept), the result manifest (when a path is given) and its
// evidence side file (when the evidence is too large to go inline), all replaced together: either
// every one of them is written or none is changed. The combined text and the per-video entries
// come from the analysed videos; a failed video gets an entry that says so ("failed" true and
// "failure" its reason, every other member empty). A failure to create a folder or write a file
// throws std::runtime_error with the operating system's reason.
TimerDataExport export_timer_data_batch(const std::vector<VideoOutcome>& outcomes,
                                        const std::filesystem::path& output_directory,
                                        const TimerDataExportOptions& options = {});
TimerDataExport export_timer_data_batch(const std::vector<ClipAnalysis>& analyses,
                                        const std::filesystem::path& output_directory,
                                        const TimerDataExportOptions& options = {});

// The manifest document that export_timer_data_batch writes, for the given combined path, with
// every evidence spectrogram inline.
foundation::json_text::Json build_result_manifest(const std::vector<ClipAnalysis>& analyses,
                                      const std::optional<std::filesystem::path>& combined_path,
                                      int decimals = VUZUDERA_TIMER_DECIMALS);
// The same for a batch with failed videos; with `evidence_file`, every spectrogram is left out of
// the text (its member null) and named by its byte range in that file instead: members
// "evidence_file" and "spectrum_f32le_range" / "context_spectrum_f32le_range" ([offset, size] or
// null), and "candidate_evidence_file" at the top. The file holds the raw bytes, video by video
// and record by record, spectrum before context spectrum (write_evidence_side_file).
foundation::json_text::Json build_result_manifest(
    const std::vector<VideoOutcome>& outcomes,
    const std::optional<std::filesystem::path>& combined_path, int decimals,
    const std::optional<std::filesystem::path>& evidence_file = std::nullopt);

// A non-negative time written in fixed point with `decimals` digits, correctly rounded from the
// exact binary value of the double (exact ties to the even digit: 0.125 -> "0.12").
std::string format_split_seconds(double seconds, int decimals = VUZUDERA_TIMER_DECIMALS);

}  // namespace vezureda_dederoza
