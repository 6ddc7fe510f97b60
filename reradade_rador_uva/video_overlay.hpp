#pragma once
// The render command (--render-overlays MANIFEST): reads the render manifest written by the
// desktop application, renders each job into an MP4 with the split stack and hit markers burned
// in (one ffmpeg run per job), writes the output paths back into the manifest as "generated" and
// ends with an exit status. Single-threaded; progress and failures go to standard error.

#include <QGuiApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/video_overlay_ffmpeg.hpp"
#include "reradade_rador_uva/video_overlay_images.hpp"
#include "reradade_rador_uva/video_overlay_modes.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"

namespace reradade_rador_uva {

inline constexpr const char* RENDER_FAILURE_PREFIX = "Could not generate split-overlay videos: ";

// One job of the render manifest, with the manifest's defaults.
struct RenderJob {
  std::filesystem::path source;
  std::filesystem::path output;
  std::string timer_data;
  std::vector<double> string_starts;  // source seconds, one per timer-data line
  HitEventList hits;
  std::string flip_mode = "auto";
  std::string size_mode = "compact";
  std::string position_mode = "upper-center";
  std::string frame_mode = "original";
  TrimChoice trim;
  // Whether the split stack names its string and shows the string's time so far.
  bool string_header = false;
  std::string ffmpeg = "ffmpeg";
  std::string ffprobe = "ffprobe";
};

// The render manifest in `text` (`name` says which file in messages): a JSON object, or a thrown
// std::runtime_error "The render job {name} is not valid JSON." / "... is not a JSON object.".
Json render_manifest_from_text(const std::string& text, const std::string& name);
// One job object of the manifest, numbered from 1 (for messages), with the manifest's defaults;
// throws std::runtime_error with a sentence when a required key is missing or a value has the
// wrong type. Modes are not checked here.
RenderJob read_render_job(const Json& job, std::size_t number);

// Renders one job. The overlay images live in a temporary "vuzudera-overlay-" folder that is
// removed when the call returns or throws. The output is never overwritten; a partial output of
// a failed ffmpeg run is removed.
void render_video(const RenderJob& job);

// The Qt platform plugin for off-screen painting: "windows" on Windows, else "offscreen".
std::string qt_platform_for_rendering(RenderPlatform platform = current_render_platform());

// The Qt GUI application that painting needs. Sets QT_QPA_PLATFORM when it is unset and creates
// the application when none exists (returned in `owned`; keep it alive while painting). Throws
// std::logic_error when a core-only application is already running.
struct GuiApplicationHandle {
  QGuiApplication* application = nullptr;
  std::unique_ptr<QGuiApplication> owned;
};
GuiApplicationHandle ensure_gui_application();

namespace video_overlay {

inline constexpr const char* PROGRAM = "vuzudera-zodezo --render-overlays";

// Runs the command with the arguments after "--render-overlays"; returns the exit status (0
// success, 1 failure with the prefixed message last on standard error, 2 syntax error).
int main(const std::vector<std::string>& arguments);

}  // namespace video_overlay
}  // namespace reradade_rador_uva
