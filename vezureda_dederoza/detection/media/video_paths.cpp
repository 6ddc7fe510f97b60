/*
 * Turns the files and folders named by the user into one ordered list of video paths. Each input
 * is expanded and normalised first; a folder is listed, sorted and filtered by extension, while a
 * file has to pass the same extension test itself. Duplicates are dropped at the end by comparing
 * path text, which works because list entries and direct inputs go through the same normalisation.
 */
#include "vezureda_dederoza/detection/media/video_paths.hpp"

#include <QString>

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "foundation/natural_sort.hpp"
#include "foundation/user_paths.hpp"
#include "vezureda_dederoza/errors.hpp"

namespace vezureda_dederoza::detection {
namespace fs = std::filesystem;

// Entries need the leading dot and lower case, because lookups use the exact text that
// lower_extension returns.
const std::set<std::string> VIDEO_EXTENSIONS = {".avi", ".m4v", ".mkv", ".mov",
                                                ".mp4", ".mts", ".m2ts"};

namespace {

// Path text in the form the user sees it: repeated separators and "." components dropped, no
// trailing separator, ".." kept (resolving it would be wrong across links).
std::string normalized_path_text(const std::string& text) {
  const bool absolute = !text.empty() && text.front() == '/';
  std::string result = absolute ? "/" : "";
  size_t start = 0;
  // The bound includes text.size(), so a trailing "/" gives one last empty part, which is skipped.
  // "/a//./b/" splits into "", "a", "", ".", "b", "" and comes out as "/a/b".
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!result.empty() && result.back() != '/') result += '/';
      result += part;
    }
    start = end + 1;
  }
  // Empty input, "." and "./" leave nothing behind and become ".", the current folder.
  return result.empty() ? "." : result;
}

// The last component's text from its last dot on, in lower case; empty when the only dot starts
// the name (".mp4") or ends it.
std::string lower_extension(const fs::path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return QString::fromStdString(name.substr(dot)).toLower().toStdString();
}

// Judges by file type and name, never by content. The error_code overload makes a path that does
// not exist or cannot be examined return false instead of throwing; a link to a regular file
// counts as one.
bool is_video_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error) && VIDEO_EXTENSIONS.count(lower_extension(path)) > 0;
}

// Advancing the iterator can throw filesystem_error partway through, which folder_videos catches.
// Normalising turns the "./clip.mp4" listed for folder "." into "clip.mp4", so it matches the same
// file named directly.
template <typename Iterator>
std::vector<fs::path> list_entries(Iterator iterator) {
  std::vector<fs::path> entries;
  for (const auto& entry : iterator) {
    entries.emplace_back(normalized_path_text(entry.path().string()));
  }
  return entries;
}

// The recursive walk silently skips folders it has no permission to read, whereas the flat listing
// throws for one. Entries from all depths are sorted together by their whole path.
std::vector<fs::path> folder_videos(const fs::path& folder, bool recursive) {
  std::vector<fs::path> entries;
  try {
    // Links to folders are listed but never descended into.
    entries = recursive ? list_entries(fs::recursive_directory_iterator(
                              folder, fs::directory_options::skip_permission_denied))
                        : list_entries(fs::directory_iterator(folder));
  } catch (const fs::filesystem_error& error) {
    throw AnalysisError("Could not read the folder " + folder.string() + ": " +
                        error.code().message() + ".");
  }
  std::vector<std::pair<foundation::NaturalSortKey, fs::path>> keyed;
  keyed.reserve(entries.size());
  // std::move is only a cast here: the entry is moved from inside emplace_back, after its key has
  // been computed. Storing the key spares the sort from building it again for each comparison.
  for (fs::path& entry : entries) keyed.emplace_back(foundation::natural_sort_key(entry), std::move(entry));
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> videos;
  for (auto& [key, entry] : keyed) {
    if (is_video_file(entry)) videos.push_back(std::move(entry));
  }
  return videos;
}

}  // namespace

// One unsupported input throws away the whole collection, but a folder without videos simply adds
// nothing.
std::vector<fs::path> collect_video_paths(const std::vector<std::string>& inputs, bool recursive) {
  std::vector<fs::path> collected;
  for (const std::string& input : inputs) {
    const fs::path path(normalized_path_text(foundation::expand_user(input)));
    std::error_code error;
    if (fs::is_directory(path, error)) {
      const std::vector<fs::path> videos = folder_videos(path, recursive);
      collected.insert(collected.end(), videos.begin(), videos.end());
    } else if (is_video_file(path)) {
      collected.push_back(path);
    } else {
      throw AnalysisError("Unsupported input path: " + path.string());
    }
  }
  std::vector<fs::path> unique;
  std::unordered_set<std::string> seen;
  for (fs::path& path : collected) {
    // Only the text is compared, so "a/../b.mp4" and "b.mp4" both stay although they may be the
    // same file.
    if (seen.insert(path.string()).second) unique.push_back(std::move(path));
  }
  return unique;
}

}  // namespace vezureda_dederoza::detection
