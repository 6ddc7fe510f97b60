#pragma once
// Collecting the video files of an export from the files and folders the user named.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vezureda_dederoza::detection {

// Lower-case file extensions that count as video files.
extern const std::set<std::string> VIDEO_EXTENSIONS;

// The video paths named by the inputs, in input order, each folder's entries sorted naturally,
// repeats dropped (first occurrence kept). A leading "~" is expanded; paths are not made absolute.
// Throws AnalysisError("Unsupported input path: {path}") for an input that is neither a folder nor
// an existing file with a video extension.
std::vector<std::filesystem::path> collect_video_paths(const std::vector<std::string>& inputs,
                                                       bool recursive);

}  // namespace vezureda_dederoza::detection
