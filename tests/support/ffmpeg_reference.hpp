#pragma once
// What the ffmpeg programs give for the media work the analysis now does in its own process: the
// soundtrack decode, the probe, the hit-position frame, and the audio statistics filters the beep
// detectors used to run. The tests hold the in-process results against these.

#include <filesystem>
#include <string>
#include <vector>

#include "vezureda_dederoza/detection/beep/buzzer_measurements.hpp"
#include "vezureda_dederoza/types.hpp"

namespace vz_test {

// "ffmpeg -v error -i {path} -vn -ac 1 -ar 48000 -f s16le -" as samples.
std::vector<std::int16_t> ffmpeg_soundtrack(const std::filesystem::path& path);

// "ffprobe -v error -print_format json -show_streams -show_format {path}" read as the analysis
// read it before (video_metadata_from_probe).
vezureda_dederoza::VideoMetadata ffprobe_metadata(const std::filesystem::path& path);

// The raw BGR frame of "ffmpeg -noautorotate -ss {seconds:.6f} -i {path} -frames:v 1 -vf
// scale=...:force_original_aspect_ratio=increase,crop=... -pix_fmt bgr24 -f rawvideo -"
// (empty past the end).
std::string ffmpeg_frame_bgr(const std::filesystem::path& path, double seconds, int width,
                             int height);

// The frame chain "asetnsamples=n=512:p=0,astats=...RMS_level+Zero_crossings_rate" over the
// samples start..stop-1 fed as s16le, read back as frames.
std::vector<vezureda_dederoza::detection::ZeroCrossingFrame> ffmpeg_zero_crossing_frames(
    vezureda_dederoza::detection::SampleView samples, long long start, long long stop);

// The crest chain "aspectralstats=win_size=2048:overlap=0.75,astats=...RMS_level": the crest of
// every frame whose level is at least `minimum_level_dbfs`, in order.
std::vector<double> ffmpeg_loud_frame_crests(vezureda_dederoza::detection::SampleView samples,
                                             long long start, long long stop,
                                             double minimum_level_dbfs);

}  // namespace vz_test
