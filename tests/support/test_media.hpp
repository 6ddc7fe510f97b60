#pragma once
// Small test videos made by ffmpeg's own generators at test time (no media is committed).

#include <QString>

namespace vz_test {

// Writes an H.264/AAC MP4 of `seconds` length: a 320x180 test picture at 30 frames per second and
// a mono 48 kHz soundtrack given as an ffmpeg aevalsrc expression of t (commas allowed).
// Fails the calling test (ADD_FAILURE) and returns false when ffmpeg fails.
bool make_lavfi_video(const QString& path, double seconds, const QString& audio_expression);

// A run soundtrack: a 3 kHz start beep from 1.0 to 1.4 s at about -10 dBFS, then full-scale
// clicks ("shots") at 2.0, 2.5 and 3.1 s over faint noise.
QString beep_and_three_shots_expression();

}  // namespace vz_test
