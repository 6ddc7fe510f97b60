#pragma once
// Child processes of the benchmark: the program under test, ffmpeg and aubioonset. Each runs
// with an argument list (never through a shell) and is waited for.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "scoring.hpp"

namespace vz_bench {

struct ProcessResult {
  bool started = false;
  int exit_code = -1;
  double wall_seconds = 0;
  std::string out, err;
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          int timeout_ms = -1);

enum class Mode { default_settings, no_shot_classifier };
const char* mode_name(Mode mode);

struct ProgramRun {
  bool ok = false;
  std::string failure;          // last line of standard error when not ok
  double wall_seconds = 0;
  Reported reported;
};

// Runs `program --run-export VIDEO --output-directory DIR --no-output-file --result-json FILE`
// (plus --disable-shot-classifier in that mode, then the extra arguments) and reads the
// manifest's first video. With `keep_folder`, the manifest is kept there as
// "{video stem}-{default|no-shot-classifier}.json" for a closer look at single videos.
ProgramRun run_program(const std::string& program, const std::filesystem::path& video,
                       const std::filesystem::path& scratch, Mode mode,
                       const std::vector<std::string>& extra_arguments = {},
                       const std::optional<std::filesystem::path>& keep_folder = std::nullopt);

// Decodes the video's soundtrack the way the program does (mono, 48 kHz, signed 16-bit) into a
// WAV file beside `scratch`, once.
std::filesystem::path decoded_audio(const std::filesystem::path& video, const std::filesystem::path& folder);

// The video with its soundtrack scaled by `gain_db` (ffmpeg `volume`, picture copied, audio
// re-encoded as AAC at the given bit rate), made once into `folder` and reused; the video itself
// for 0 dB. Throws std::runtime_error when ffmpeg fails.
std::filesystem::path attenuated_video(const std::filesystem::path& video, double gain_db, int audio_bitrate_kbps,
                                       const std::filesystem::path& folder);

// aubioonset's onset times for one method and threshold; throws std::runtime_error on failure.
std::vector<double> aubio_onsets(const std::filesystem::path& wav, const std::string& method, double threshold,
                                 double* wall_seconds = nullptr);

}  // namespace vz_bench
