#include "reradade_rador_uva/video_overlay.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifdef __unix__
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "foundation/atomic_files.hpp"
#include "foundation/json_text.hpp"
#include "foundation/status_lines.hpp"
#include "foundation/user_paths.hpp"
#include "reradade_rador_uva/timer_editor_text.hpp"
#include "reradade_rador_uva/video_overlay_process.hpp"
#include "reradade_rador_uva/video_overlay_termination.hpp"
#include "vezureda_dederoza/argument_parser.hpp"
#include "vezureda_dederoza/detection/media/media.hpp"
#include "vezureda_dederoza/detection/media/process.hpp"
#include "vezureda_dederoza/detection/media/video_paths.hpp"
#include "video_tools_app/runtime_paths.hpp"

namespace reradade_rador_uva {
namespace {

namespace fs = std::filesystem;
namespace detection = vezureda_dederoza::detection;
namespace json_text = foundation::json_text;

// A failure of the command whose message is shown after the common prefix.
class RenderCommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

void emit_status(const std::string& line) { foundation::emit_status_line(line); }

// The index is padded to at least four digits, so prefix "state" and index 7 give
// "state-0007.png". Indexes from 10000 on simply become longer and stay distinct.
std::string frame_file_name(const char* prefix, std::size_t index) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s-%04zu.png", prefix, index);
  return buffer;
}

// On Windows the path is passed as wide text, the native form of fs::path there; elsewhere
// QFile::encodeName yields the bytes that the file system expects.
fs::path temporary_folder_path(const QTemporaryDir& folder) {
#ifdef _WIN32
  return fs::path(folder.path().toStdWString());
#else
  return fs::path(QFile::encodeName(folder.path()).toStdString());
#endif
}

std::string random_hex() {
  return QUuid::createUuid().toString(QUuid::Id128).left(16).toStdString();
}

constexpr const char* kPartialNoteName = "partial-output";

// Runs ffmpeg (its messages on our standard error) into a hidden file beside the output, and
// gives that file the output's name only once it is complete, never over an existing file: a
// failed, stopped or killed encode leaves nothing under the output name. The hidden file's path
// is noted in the job's overlay folder, for whoever removes that folder after a hard kill.
void run_ffmpeg(std::vector<std::string> command, const fs::path& output,
                const fs::path& overlay_folder) {
  // Keeps the ".mp4" ending, from which ffmpeg picks the container.
  const fs::path partial =
      output.parent_path() / (".vuzudera-" + random_hex() + "-" + output.filename().string());
  command.back() = detection::media_path_argument(partial);
  {
    std::ofstream note(overlay_folder / kPartialNoteName, std::ios::binary);
    note << partial.string();
  }
  std::error_code error;
  int status = 0;
  try {
    status = run_encoder(command);
  } catch (...) {
    fs::remove(partial, error);
    throw;
  }
  if (status != 0) {
    fs::remove(partial, error);
    throw RenderProcessError("ffmpeg exited with status " + std::to_string(status) + ".");
  }
  fs::create_hard_link(partial, output, error);
  if (error && error != std::errc::file_exists) {
    // A file system without hard links: a rename, after looking that the name is still free.
    if (!fs::exists(fs::symlink_status(output))) fs::rename(partial, output, error);
  }
  std::error_code ignored;
  fs::remove(partial, ignored);
  if (error) {
    throw RenderCommandError(error == std::errc::file_exists
                                 ? output.string() + " appeared while it was being rendered."
                                 : "Could not create " + output.string() + ": " + error.message() +
                                       ".");
  }
}

// The lock that marks an overlay folder as in use: a file in it, locked for as long as the
// command that made the folder runs. The system lets go of the lock when that process ends,
// however it ends, so a later command can tell an abandoned folder (killed hard, never cleaned
// up) from one in use. Unix only; elsewhere abandoned folders stay.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) {
#ifdef __unix__
    fd_ = ::open((folder / kLockName).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
#else
    (void)folder;
#endif
  }
  ~FolderLock() {
#ifdef __unix__
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Whether the folder's lock file exists, is some seconds old (so that a folder whose command
  // is just taking its lock is left alone) and is held by no process.
  static bool abandoned(const fs::path& folder) {
#ifdef __unix__
    const fs::path lock = folder / kLockName;
    std::error_code error;
    const auto written = fs::last_write_time(lock, error);
    if (error || fs::file_time_type::clock::now() - written < std::chrono::seconds(10)) {
      return false;
    }
    const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
#else
    (void)folder;
    return false;
#endif
  }

 private:
  static constexpr const char* kLockName = "render.lock";
  int fd_ = -1;
};

void remove_abandoned_overlay_folders() {
  const fs::path temp(QFile::encodeName(QDir::tempPath()).toStdString());
  std::error_code error;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with("vuzudera-overlay-")) continue;
    if (it->is_directory(error) && FolderLock::abandoned(it->path())) {
      std::error_code ignored;
      std::ifstream note(it->path() / kPartialNoteName, std::ios::binary);
      const fs::path partial{std::string(std::istreambuf_iterator<char>(note), {})};
      if (partial.filename().string().starts_with(".vuzudera-")) fs::remove(partial, ignored);
      fs::remove_all(it->path(), ignored);
    }
  }
}

// --- Manifest reading ----------------------------------------------------------------------------

// Which job a message is about; numbered from 1 as on the progress lines.
thread_local std::size_t current_job = 0;

const Json& required(const Json& job, const char* key) {
  const Json* value = member(job, key);
  if (value == nullptr) {
    throw RenderCommandError("Video " + std::to_string(current_job) +
                             " of the render job has no \"" + key + "\".");
  }
  return *value;
}

std::string required_text(const Json& job, const char* key) {
  const Json& value = required(job, key);
  if (!value.is_string()) {
    throw RenderCommandError(std::string("The render job's ") + key + " must be text.");
  }
  return value.get<std::string>();
}

// An absent key and an explicit null both give the fallback, while an empty string is kept as the
// job's own value. Any other type is an error and does not fall back.
std::string optional_text(const Json& job, const char* key, const char* fallback) {
  const Json* value = member(job, key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_string()) {
    throw RenderCommandError(std::string("The render job's ") + key + " must be text.");
  }
  return value->get<std::string>();
}

// Accepts numbers and numeric text side by side, so [1.5, "2.25"] gives 1.5 and 2.25, whereas true
// or null fails the whole job. The order is kept, and an empty list passes this check.
std::vector<double> string_starts_of(const Json& job) {
  const Json& value = required(job, "string_starts");
  const char* message = "The render job's string_starts must be a list of numbers.";
  if (!value.is_array()) throw RenderCommandError(message);
  std::vector<double> starts;
  for (const Json& entry : value) {
    std::optional<double> number;
    if (entry.is_number()) number = entry.get<double>();
    if (entry.is_string()) number = text::parse_double(entry.get<std::string>());
    if (!number) throw RenderCommandError(message);
    starts.push_back(*number);
  }
  return starts;
}

bool optional_flag(const Json& job, const char* key, bool fallback) {
  const Json* value = member(job, key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) {
    throw RenderCommandError(std::string("The render job's ") + key + " must be true or false.");
  }
  return value->get<bool>();
}

// "trim": {"mode": "shots", "before_seconds": 3.0, "after_seconds": 3.0} or {"mode": "whole"}.
// Manifests written before the choice existed have none: 3 s around the shots.
TrimChoice trim_of(const Json& job) {
  TrimChoice choice;
  const Json* trim = member(job, "trim");
  if (trim == nullptr || trim->is_null()) return choice;
  if (!trim->is_object()) throw RenderCommandError("The render job's trim must be a JSON object.");
  choice.mode = optional_text(*trim, "mode", TRIM_AROUND_SHOTS);
  for (auto [key, target] : {std::pair{"before_seconds", &choice.before_seconds},
                             std::pair{"after_seconds", &choice.after_seconds}}) {
    const Json* seconds = member(*trim, key);
    if (seconds == nullptr || seconds->is_null()) continue;
    if (!seconds->is_number()) {
      throw RenderCommandError(std::string("The render job's trim ") + key + " must be a number.");
    }
    *target = seconds->get<double>();
  }
  return choice;
}

// What the progress line names: the files and the flip and frame modes.
RenderJob read_job_head(const Json& job, const std::string& ffmpeg, const std::string& ffprobe) {
  if (!job.is_object()) throw RenderCommandError("Each render job must be a JSON object.");
  RenderJob result;
  result.source = fs::path(required_text(job, "source"));
  result.output = fs::path(required_text(job, "output"));
  result.flip_mode = optional_text(job, "flip", "auto");
  result.frame_mode = optional_text(job, "video_frame", "original");
  result.ffmpeg = ffmpeg;
  result.ffprobe = ffprobe;
  return result;
}

// The rest of the job, read once its progress line is out, so that a job with a broken timing
// part is named on the line before the failure.
void read_job_body(const Json& job, RenderJob& result) {
  result.timer_data = required_text(job, "timer_data");
  result.string_starts = string_starts_of(job);
  if (const Json* hits = member(job, "hits")) result.hits = hit_event_list(*hits);
  result.size_mode = optional_text(job, "video_size", "compact");
  result.position_mode = optional_text(job, "split_position", "upper-center");
  result.trim = trim_of(job);
  result.string_header = optional_flag(job, "string_header", false);
}

Json read_manifest(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RenderCommandError("Could not read " + path.string() + ".");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw RenderCommandError("Could not read " + path.string() + ".");
  return render_manifest_from_text(text, path.string());
}

// Falls back to the bare program name when the lookup finds nothing, so a missing program is not
// reported here but when it is first started.
std::string located(const char* program) {
  const std::optional<QString> found =
      video_tools_app::runtime_paths::find_executable(QString::fromLatin1(program));
  return found ? found->toStdString() : std::string(program);
}

// Every job's output, before anything is rendered: a path where a file can be created, not there
// yet (finished videos are never overwritten, sources least of all), and not another job's.
void check_outputs(const Json& jobs) {
  std::vector<fs::path> outputs;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    current_job = i + 1;
    const RenderJob job = read_job_head(jobs[i], "ffmpeg", "ffprobe");
    const std::string video = "Video " + std::to_string(i + 1) + " of the render job";
    if (const auto problem = foundation::atomic_files::output_file_problem(job.output)) {
      throw RenderCommandError(*problem);
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(job.output, error))) {
      throw RenderCommandError(job.output.string() + " already exists; " + video +
                               " would overwrite it.");
    }
    for (std::size_t j = 0; j < outputs.size(); ++j) {
      if (outputs[j] == job.output) {
        throw RenderCommandError("Videos " + std::to_string(j + 1) + " and " +
                                 std::to_string(i + 1) +
                                 " of the render job would both be "
                                 "written to " +
                                 job.output.string() + ".");
      }
    }
    outputs.push_back(job.output);
  }
}

int run(const fs::path& manifest_path) {
  Json manifest = read_manifest(manifest_path);
  const Json* jobs = member(manifest, "jobs");
  if (jobs == nullptr || jobs->is_null() || (jobs->is_array() && jobs->empty())) {
    throw RenderCommandError("The render job does not contain any videos.");
  }
  if (!jobs->is_array()) throw RenderCommandError("The render job's jobs must be a list.");
  check_outputs(*jobs);
  remove_abandoned_overlay_folders();

  const std::string ffmpeg = located("ffmpeg");
  const std::string ffprobe = located("ffprobe");
  const GuiApplicationHandle application = ensure_gui_application();

  Json generated = Json::array();
  const std::size_t count = jobs->size();
  for (std::size_t i = 0; i < count; ++i) {
    current_job = i + 1;
    RenderJob job = read_job_head((*jobs)[i], ffmpeg, ffprobe);
    // Descriptions first: an unknown mode stops the job before anything is rendered.
    const std::string frame = frame_description(job.frame_mode);
    const std::string flip = flip_description(job.flip_mode);
    emit_status("Generating " + std::to_string(i + 1) + "/" + std::to_string(count) + " \u00B7 " +
                job.source.filename().string() + " \u00B7 " + frame + " \u00B7 " + flip);
    read_job_body((*jobs)[i], job);
    render_video(job);
    generated.push_back(job.output.string());
  }

  manifest["generated"] = std::move(generated);
  try {
    foundation::json_text::write_file(manifest_path, manifest);
  } catch (const std::exception& error) {
    throw RenderCommandError(error.what());
  }
  emit_status("Generated " + std::to_string(count) + (count == 1 ? " video." : " videos."));
  return 0;
}

}  // namespace

Json render_manifest_from_text(const std::string& text, const std::string& name) {
  Json manifest;
  try {
    manifest = foundation::json_text::parse(text);
  } catch (const std::exception&) {
    throw RenderCommandError("The render job " + name + " is not valid JSON.");
  }
  if (!manifest.is_object()) {
    throw RenderCommandError("The render job " + name + " is not a JSON object.");
  }
  return manifest;
}

RenderJob read_render_job(const Json& job, std::size_t number) {
  current_job = number;
  RenderJob result = read_job_head(job, "ffmpeg", "ffprobe");
  read_job_body(job, result);
  return result;
}

void render_video(const RenderJob& job) {
  const std::string name = job.source.filename().string();
  const VideoInfo info = probe_video(job.source, job.ffprobe);
  const TrimRange trim =
      trim_range_for(job.trim, job.timer_data, job.string_starts, info.duration);
  std::vector<double> overlay_starts;
  for (const double start : job.string_starts) overlay_starts.push_back(start - trim.start);

  const std::vector<OverlayState> split_states =
      build_overlay_states(job.timer_data, overlay_starts, trim.duration());
  const std::vector<HitOverlayState> hit_states =
      build_hit_overlay_states(job.hits, trim.duration(), trim.start);
  if (std::none_of(split_states.begin(), split_states.end(),
                   [](const OverlayState& state) { return !state.lines.empty(); })) {
    throw OverlayInputError(name + " has no hits that occur within the video.");
  }

  const EncodingProfile profile = encoding_profile(job.size_mode);
  const CropSize frame = video_frame_dimensions(info.width, info.height, job.frame_mode);
  const auto [overlay_x, overlay_y] =
      overlay_position(job.position_mode, overlay_watermark_offset(frame.height));

  std::error_code error;
  if (const fs::path folder = job.output.parent_path(); !folder.empty()) {
    fs::create_directories(folder, error);
    if (error) {
      throw RenderCommandError("Could not create " + folder.string() + ": " + error.message() +
                               ".");
    }
  }

  // Removed with its contents when this function returns or throws.
  QTemporaryDir temporary(QDir::temp().filePath(QStringLiteral("vuzudera-overlay-XXXXXX")));
  if (!temporary.isValid()) {
    throw RenderCommandError("Could not create a temporary folder for the overlay images: " +
                             temporary.errorString().toStdString() + ".");
  }
  const fs::path folder = temporary_folder_path(temporary);
  // Held while this job renders; a later command removes the folder if this one is killed.
  const FolderLock lock(folder);

  std::vector<PlaylistEntry> split_entries;
  for (std::size_t i = 0; i < split_states.size(); ++i) {
    const OverlayState& state = split_states[i];
    const fs::path image = folder / frame_file_name("state", i);
    render_overlay_image(state, frame.width, frame.height, job.string_header, image);
    split_entries.push_back({image, state.end - state.start});
  }
  if (split_entries.empty()) {
    throw OverlayInputError("Could not build split overlays for " + name + ".");
  }

  OverlayEncodeJob encode;
  encode.split_playlist = folder / "overlay.ffconcat";
  write_concat_playlist(encode.split_playlist, split_entries);

  const bool any_hit = std::any_of(hit_states.begin(), hit_states.end(),
                                   [](const HitOverlayState& state) { return state.hit; });
  if (any_hit) {
    std::vector<PlaylistEntry> hit_entries;
    for (std::size_t i = 0; i < hit_states.size(); ++i) {
      const HitOverlayState& state = hit_states[i];
      const fs::path image = folder / frame_file_name("hit-state", i);
      render_hit_overlay_image(state.hit, info.width, info.height, frame.width, frame.height, image,
                               job.flip_mode, job.frame_mode);
      hit_entries.push_back({image, state.end - state.start});
    }
    encode.hit_playlist = folder / "hit-overlay.ffconcat";
    write_concat_playlist(*encode.hit_playlist, hit_entries);
  }

  encode.ffmpeg = job.ffmpeg;
  encode.source = job.source;
  encode.output = job.output;
  encode.trim_start = trim.start;
  encode.trim_duration = trim.duration();
  encode.source_filters = source_filters(info.width, info.height, job.flip_mode, job.frame_mode);
  encode.overlay_x = overlay_x;
  encode.overlay_y = overlay_y;
  encode.encoder_arguments = video_encoder_arguments(profile, frame.width, frame.height);
  encode.audio_bitrate = profile.audio_bitrate;
  run_ffmpeg(overlay_ffmpeg_command(encode), job.output, folder);
}

// The offscreen platform lets Qt paint images without a display server.
std::string qt_platform_for_rendering(RenderPlatform platform) {
  return platform == RenderPlatform::windows ? "windows" : "offscreen";
}

GuiApplicationHandle ensure_gui_application() {
  // A platform chosen by the caller's environment wins. The variable has to be set before the
  // application is constructed, because Qt loads its platform plugin at that point.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(qt_platform_for_rendering()));
  }
  GuiApplicationHandle handle;
  QCoreApplication* existing = QCoreApplication::instance();
  if (existing == nullptr) {
    // Qt keeps references to argc and argv for the application's whole life.
    static int argc = 1;
    // A writable array, since argv needs char pointers and a string literal is constant.
    static char name[] = "vuzudera-video-renderer";
    static char* argv[] = {name, nullptr};
    handle.owned = std::make_unique<QGuiApplication>(argc, argv);
    // Stays valid when the handle is moved to the caller, because the application itself lives on
    // the heap.
    handle.application = handle.owned.get();
    return handle;
  }
  // An application that already exists is borrowed: owned stays empty, so the handle does not
  // destroy it. The cast gives null for a plain QCoreApplication.
  handle.application = qobject_cast<QGuiApplication*>(existing);
  if (handle.application == nullptr) {
    throw std::logic_error(
        "Split overlays require a Qt GUI application, but a core-only application is already "
        "running.");
  }
  return handle;
}

namespace video_overlay {

int main(const std::vector<std::string>& arguments) {
  vezureda_dederoza::ArgumentParser parser(PROGRAM, "Burn scrolling split data into videos.");
  parser.add_positional("manifest", "Private render-job manifest from the desktop app.",
                        vezureda_dederoza::ArgumentParser::Count::One);
  vezureda_dederoza::ParsedArguments args;
  // A status here means that parsing has already settled the outcome, so the command ends before
  // any manifest is read.
  if (const auto status = parser.parse_or_exit_status(arguments, args)) return *status;
  // Before the Qt application starts its threads; see video_overlay_termination.hpp.
  const TerminationWatch termination;
  const auto cancelled = [&termination] {
    emit_status("Video generation was cancelled.");
    return termination.exit_status();
  };
  try {
    return run(fs::path(foundation::expand_user(args.positionals("manifest").front())));
  } catch (const std::exception& error) {
    // Asked before reporting, because a child killed by the termination request can surface as an
    // ordinary ffmpeg failure. Without this check a cancelled run would be shown as failed.
    if (termination.received() != 0) return cancelled();
    emit_status(std::string(RENDER_FAILURE_PREFIX) + error.what());
  } catch (...) {
    if (termination.received() != 0) return cancelled();
    emit_status(std::string(RENDER_FAILURE_PREFIX) + "an unexpected internal error occurred.");
  }
  // Both failure branches end here, so every failure that is not a cancellation exits with 1.
  return 1;
}

}  // namespace video_overlay
}  // namespace reradade_rador_uva
