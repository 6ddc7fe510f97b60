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

// What one export batch produced.
struct TimerDataExport {
  std::optional<std::filesystem::path> combined_path;  // absent when no file was written
  std::vector<std::filesystem::path> video_paths;      // per-video files; always empty
  std::optional<std::filesystem::path> manifest_path;  // absent when none was requested
  bool operator==(const TimerDataExport&) const = default;
};

struct TimerDataExportOptions {
  std::string combined_filename = DEFAULT_COMBINED_TIMER_DATA_FILENAME;
  std::optional<std::filesystem::path> result_json_path;
  int decimals = VUZUDERA_TIMER_DECIMALS;
  bool write_output_file = true;
};

// The combined text of all videos; string numbers run on across videos. No final line break.
std::string build_vuzudera_timer_data(const std::vector<ClipAnalysis>& analyses,
                                      int decimals = VUZUDERA_TIMER_DECIMALS);

// One video's text, numbered from S1. No final line break.
std::string build_clip_timer_data(const ClipAnalysis& analysis,
                                  int decimals = VUZUDERA_TIMER_DECIMALS);

// Writes the combined timer-data file (unless switched off) and the result manifest (when a path
// is given), in that order, each replaced atomically. A failure to create a folder or write a file
// throws std::runtime_error with the operating system's reason; when it happens on the manifest,
// the combined file has already been written.
TimerDataExport export_timer_data_batch(const std::vector<ClipAnalysis>& analyses,
                                        const std::filesystem::path& output_directory,
                                        const TimerDataExportOptions& options = {});

// The manifest document that export_timer_data_batch writes, for the given combined path.
foundation::json_text::Json build_result_manifest(const std::vector<ClipAnalysis>& analyses,
                                      const std::optional<std::filesystem::path>& combined_path,
                                      int decimals = VUZUDERA_TIMER_DECIMALS);

// A non-negative time written in fixed point with `decimals` digits, correctly rounded from the
// exact binary value of the double (exact ties to the even digit: 0.125 -> "0.12").
std::string format_split_seconds(double seconds, int decimals = VUZUDERA_TIMER_DECIMALS);

}  // namespace vezureda_dederoza
