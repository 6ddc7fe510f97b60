#pragma once
// Running one ffmpeg audio-statistics chain over a stretch of the sample array, and the spectral
// statistics filter adapted to the installed FFmpeg. Safe to call from several threads; every child
// goes through the tracked runner, so a cancellation ends it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// Samples start..stop-1 as 16-bit little-endian bytes, whatever the host's order.
std::string samples_to_s16le(SampleView samples, long long start, long long stop);

// Runs "ffmpeg -v error -f s16le -ar 48000 -ac 1 -i - -af {filter_chain} -f null -" with the
// stretch on standard input and returns its standard output; absent when ffmpeg is missing or
// ends with a non-zero status. A cancellation passes through.
std::optional<std::string> run_ffmpeg_audio_filter(SampleView samples, long long start,
                                                   long long stop, const std::string& filter_chain);

// "aspectralstats=win_size=2048:overlap=0.75:measure=crest", without ":measure=crest" when the
// installed FFmpeg refuses that option (before 6.0 it prints every measure, crest among them).
// Probed once per process; not remembered while ffmpeg cannot be started.
std::string spectral_crest_filter();

// The lines of a child's output, without line ends.
std::vector<std::string_view> output_lines(std::string_view text);

// The text after the last "=" of a metadata line, parsed as a finite number.
std::optional<double> metadata_value(std::string_view line);

}  // namespace vezureda_dederoza::detection
