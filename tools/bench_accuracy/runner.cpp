/*
 * Runs the external programs (the one under test, ffmpeg and aubioonset) and turns their files and
 * output into values for scoring. They are all started through run_process, which waits for the
 * end and reports problems in its result. Above it the handling differs: run_program describes a
 * failed run in the ProgramRun it returns, while the ffmpeg and aubioonset helpers throw
 * std::runtime_error. Audio and attenuated copies are written under a ".part" name and renamed
 * when complete, so a file with the final name can be reused by later calls.
 */
#include "runner.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "foundation/json_text.hpp"

namespace vz_bench {

// Blocks until the child has ended. If it could not be started, started stays false and err holds
// Qt's message instead of the child's output.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          int timeout_ms) {
  ProcessResult r;
  QStringList args;
  for (const auto& a : arguments) args << QString::fromStdString(a);
  QProcess p;
  // With empty input the child cannot stop to wait for the terminal.
  p.setStandardInputFile(QProcess::nullDevice());
  QElapsedTimer timer;
  // Started before the launch, so wall_seconds includes the time to start the process.
  timer.start();
  p.start(QString::fromStdString(program), args);
  if (!p.waitForStarted(30000)) {
    r.err = p.errorString().toStdString();
    return r;
  }
  r.started = true;
  if (!p.waitForFinished(timeout_ms)) {
    // On a timeout the child is first asked to end and gets 2.5 seconds for it; then it is killed.
    // The last wait has no limit, so the process is gone before its status and output are read.
    p.terminate();
    if (!p.waitForFinished(2500)) {
      p.kill();
      p.waitForFinished(-1);
    }
  }
  r.wall_seconds = static_cast<double>(timer.nsecsElapsed()) * 1e-9;
  // A crash or a kill has no usable exit code; -1 lets callers cover it with the same test for
  // nonzero.
  r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

const char* mode_name(Mode mode) {
  return mode == Mode::default_settings ? "default settings" : "--disable-shot-classifier";
}

namespace {
// Reduces error output to one line for a message: "a\nb\n\n" gives "b", and text without a
// non-empty line gives "no message".
std::string last_line(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last.empty() ? "no message" : last;
}

// The mode as --mode names it, for file names.
std::string mode_option(Mode mode) {
  return mode == Mode::no_shot_classifier ? "no-shot-classifier" : "default";
}
}  // namespace

// Analyses one video and reads the result back from a JSON manifest in the scratch folder. The
// manifest is named after the video's stem, so two runs on the same video must not share a scratch
// folder at the same time.
ProgramRun run_program(const std::string& program, const std::filesystem::path& video,
                       const std::filesystem::path& scratch, Mode mode,
                       const std::vector<std::string>& extra_arguments,
                       const std::optional<std::filesystem::path>& keep_folder) {
  std::filesystem::create_directories(scratch);
  const auto manifest = scratch / (video.stem().string() + "-result.json");
  // A manifest left by an earlier run must not be taken for the result of this one.
  std::filesystem::remove(manifest);
  std::vector<std::string> args{"--run-export", video.string(), "--output-directory", scratch.string(),
                                "--no-output-file", "--result-json", manifest.string()};
  if (mode == Mode::no_shot_classifier) args.push_back("--disable-shot-classifier");
  // The caller's own arguments come last, after the mode flag.
  args.insert(args.end(), extra_arguments.begin(), extra_arguments.end());
  const ProcessResult r = run_process(program, args);
  ProgramRun run;
  run.wall_seconds = r.wall_seconds;
  if (!r.started) {
    run.failure = "could not start " + program + ": " + r.err;
    return run;
  }
  if (r.exit_code != 0) {
    run.failure = "exit status " + std::to_string(r.exit_code) + ": " + last_line(r.err);
    return run;
  }
  try {
    std::ifstream in(manifest, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto doc = foundation::json_text::parse(text);
    // Each run is given a single video, so its results are the first entry.
    const auto& v = doc.at("videos").at(0);
    for (const auto& t : v.at("shot_times")) run.reported.shot_times.push_back(t.get<double>());
    for (const auto& t : v.at("string_starts")) run.reported.string_starts.push_back(t.get<double>());
    run.reported.split_texts = parse_timer_data(v.at("timer_data").get<std::string>());
    run.reported.duration = v.at("duration").get<double>();
    // Each evidence record's time is its candidate's time (the onset the shot is placed at). A
    // run without the shot classifier writes an empty list beside the shots it reports: that
    // says nothing about its candidates.
    if (const auto evidence = v.find("candidate_evidence");
        evidence != v.end() && evidence->is_array() && (!evidence->empty() || run.reported.shot_times.empty())) {
      // An empty list gets here only when no shots were reported either; it is then stored as
      // known to be empty, which differs from leaving candidate_times unset.
      std::vector<double> times;
      for (const auto& record : *evidence) times.push_back(record.at("timestamp").get<double>());
      run.reported.candidate_times = std::move(times);
    }
    // Set only when every field has been read. After an exception reported may be half filled, so
    // callers must look at ok first, as main does.
    run.ok = true;
  } catch (const std::exception& e) {
    run.failure = std::string("unreadable result manifest: ") + e.what();
  }
  // Also done when the manifest could not be read, which leaves it available for inspection. Runs
  // that did not start or ended with a nonzero status have returned before this.
  if (keep_folder && std::filesystem::exists(manifest)) {
    std::filesystem::create_directories(*keep_folder);
    std::filesystem::copy_file(manifest, *keep_folder / (video.stem().string() + "-" + mode_option(mode) + ".json"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::filesystem::remove(manifest);
  return run;
}

// Gives the video's sound as a mono 48 kHz 16-bit WAV, decoded on the first call and reused
// afterwards; main asks for it again for each method and threshold. Files are named by stem, so
// videos sharing a folder need different stems.
std::filesystem::path decoded_audio(const std::filesystem::path& video, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto wav = folder / (video.stem().string() + ".wav");
  if (std::filesystem::exists(wav)) return wav;
  const auto part = folder / (video.stem().string() + ".part.wav");
  const auto r = run_process("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", video.string(),
                                        "-vn", "-ac", "1", "-ar", "48000", "-c:a", "pcm_s16le", part.string()});
  if (r.exit_code != 0) throw std::runtime_error("ffmpeg could not decode " + video.string() + ": " + last_line(r.err));
  std::filesystem::rename(part, wav);
  return wav;
}

std::filesystem::path attenuated_video(const std::filesystem::path& video, double gain_db, int audio_bitrate_kbps,
                                       const std::filesystem::path& folder) {
  if (gain_db == 0.0) return video;
  std::filesystem::create_directories(folder);
  char tag[32];
  // The sign is part of the tag: -6 turns run.mp4 into run.-6dB.mp4.
  std::snprintf(tag, sizeof tag, "%+gdB", gain_db);
  const auto out = folder / (video.stem().string() + "." + tag + ".mp4");
  // Reused while it is newer than its source (a regenerated corpus video makes it stale).
  if (std::filesystem::exists(out) &&
      std::filesystem::last_write_time(out) >= std::filesystem::last_write_time(video)) {
    return out;
  }
  const auto part = folder / (video.stem().string() + "." + tag + ".part.mp4");
  char volume[48];
  std::snprintf(volume, sizeof volume, "volume=%gdB", gain_db);
  // The picture is copied unchanged and only the sound is encoded again, at the given rate; 192
  // becomes "192k".
  const auto r = run_process("ffmpeg", {"-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-i", video.string(),
                                        "-af", volume, "-c:v", "copy", "-c:a", "aac", "-b:a",
                                        std::to_string(audio_bitrate_kbps) + "k", part.string()});
  if (r.exit_code != 0) {
    std::filesystem::remove(part);
    throw std::runtime_error("ffmpeg could not attenuate " + video.string() + ": " + last_line(r.err));
  }
  std::filesystem::rename(part, out);
  return out;
}

// Runs the peer on one WAV file and returns the times it prints, read as numbers separated by
// white space.
std::vector<double> aubio_onsets(const std::filesystem::path& wav, const std::string& method, double threshold,
                                 double* wall_seconds) {
  char t[32];
  std::snprintf(t, sizeof t, "%g", threshold);
  const auto r = run_process("aubioonset", {"-i", wav.string(), "-O", method, "-t", t, "-M", "0.05"});
  // Stored before the checks, so the caller has the time even if an exception follows; a null
  // pointer means it is not wanted.
  if (wall_seconds) *wall_seconds = r.wall_seconds;
  if (!r.started) throw std::runtime_error("aubioonset could not be started (install aubio-tools).");
  if (r.exit_code != 0) throw std::runtime_error("aubioonset failed on " + wav.string() + ": " + last_line(r.err));
  std::vector<double> onsets;
  std::istringstream in(r.out);
  double v = 0;
  while (in >> v) onsets.push_back(v);
  return onsets;
}

}  // namespace vz_bench
