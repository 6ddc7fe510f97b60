#pragma once
// Collecting the video files of an export from the files and folders the user named.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vezureda_dederoza::detection {

// Lower-case file extensions that count as video files.
extern const std::set<std::string> VIDEO_EXTENSIONS;

// Sort key of a path for natural ordering: alternating non-digit and digit runs, starting with a
// (possibly empty) non-digit run. Non-digit runs compare by their case-folded code points, digit
// runs by their integer value (any length), so "GH9.mp4" sorts before "gh10.MP4".
class NaturalSortKey {
 public:
  explicit NaturalSortKey(const std::string& utf8_text);
  std::strong_ordering operator<=>(const NaturalSortKey& other) const;
  bool operator==(const NaturalSortKey& other) const = default;

 private:
  // Even indices hold case-folded text runs, odd indices digit runs as their decimal value
  // without leading zeros (so comparing length first, then text, compares the integers).
  std::vector<std::u32string> runs_;
};

NaturalSortKey natural_sort_key(const std::filesystem::path& path);

// The video paths named by the inputs, in input order, each folder's entries sorted naturally,
// repeats dropped (first occurrence kept). A leading "~" is expanded; paths are not made absolute.
// Throws AnalysisError("Unsupported input path: {path}") for an input that is neither a folder nor
// an existing file with a video extension.
std::vector<std::filesystem::path> collect_video_paths(const std::vector<std::string>& inputs,
                                                       bool recursive);

// "~" or "~/..." with the user's home folder in place of the "~"; other texts unchanged.
std::string expand_user(const std::string& path_text);

}  // namespace vezureda_dederoza::detection
