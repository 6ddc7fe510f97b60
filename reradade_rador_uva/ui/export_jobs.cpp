/*
 * Turns result records into render jobs, writes them to a manifest file and later reads the same
 * manifest back to describe what was generated. build_render_jobs checks the records and picks
 * output names without writing anything, so a bad record stops the export before it starts.
 * Problems found there or while writing become ExportInputError; reading back throws other runtime
 * errors for an unreadable file but tolerates missing fields. generation_status then words the
 * outcome for the status line.
 */
#include "reradade_rador_uva/ui/export_jobs.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "reradade_rador_uva/timer_editor.hpp"
#include "reradade_rador_uva/ui/page_widgets.hpp"
#include "reradade_rador_uva/video_overlay_modes.hpp"
#include "foundation/json_text.hpp"

namespace reradade_rador_uva::ui {
namespace {

namespace fs = std::filesystem;
namespace json_text = foundation::json_text;

// Both directions go through UTF-16, so names outside the system's narrow character set survive
// the round trip.
fs::path to_path(const QString& text) { return fs::path(text.toStdU16String()); }
QString to_text(const fs::path& path) { return QString::fromStdU16String(path.u16string()); }

// Returns an empty string for a missing key, a value that is not text or a parent that is not an
// object, so callers need a single emptiness test.
std::string text_value(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json build_render_jobs(const ResultList& results, const QString& folder,
                       const RenderChoices& choices) {
  Json jobs = Json::array();
  std::vector<fs::path> reserved;
  for (const ResultRecord& result : results) {
    std::size_t strings = 0;
    try {
      strings = TimerDataDocument::parse(result_timer_data(result)).strings.size();
    } catch (const EditingError& error) {
      throw ExportInputError(error.what());
    }
    // There must be one start per string of the timer data: three strings with two starts are
    // refused. The presence test comes first because at() throws on a missing key.
    if (!result_has_string_starts(result) ||
        result.at(result_keys::STRING_STARTS).size() != strings) {
      throw ExportInputError(TIMING_ANCHORS_UNAVAILABLE);
    }
    const std::string own_flip = text_value(result, result_keys::VIDEO_FLIP);
    // A correction stored with the video wins over the page's default. It is settled here because
    // it goes into both the output name and the job.
    const std::string flip = own_flip.empty() ? choices.default_flip.toStdString() : own_flip;
    const std::string frame = choices.video_frame.toStdString();
    fs::path output;
    try {
      output = next_available_output_path(to_path(result_source(result)), to_path(folder), flip,
                                          frame, reserved);
    } catch (const std::invalid_argument& error) {
      throw ExportInputError(error.what());
    }
    // No output exists on disk yet, so the search for a free name cannot see earlier jobs. Without
    // this list two sources called match.mp4 could both be given the same output.
    reserved.push_back(output);

    const auto hits = result.find(result_keys::HITS);
    Json job = Json::object();
    job["source"] = result_source(result).toStdString();
    job["output"] = to_text(output).toStdString();
    job["timer_data"] = result_timer_data(result);
    job["string_starts"] = result.at(result_keys::STRING_STARTS);
    // Switched-off, missing or malformed hits all become an empty array, so the key is present in
    // every job.
    job["hits"] = choices.hits_enabled && hits != result.end() && hits->is_array() ? *hits
                                                                                  : Json::array();
    job["flip"] = flip;
    job["video_size"] = choices.video_size.toStdString();
    job["video_frame"] = frame;
    job["split_position"] = choices.split_position.toStdString();
    Json trim = {{"mode", choices.trim.mode}};
    // The margins are written just for the excerpt; a whole-video job carries the mode alone.
    if (choices.trim.mode == TRIM_AROUND_SHOTS) {
      trim["before_seconds"] = choices.trim.before_seconds;
      trim["after_seconds"] = choices.trim.after_seconds;
    }
    job["trim"] = std::move(trim);
    job["string_header"] = choices.string_header;
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Only makes up a name; no file is created until the manifest is written.
QString new_render_manifest_path() {
  const QString hex = QUuid::createUuid().toString(QUuid::Id128).toLower();
  return QDir(QDir::tempPath()).filePath(QStringLiteral("vuzudera-render-%1.json").arg(hex));
}

void write_render_manifest(const QString& path, const Json& jobs) {
  try {
    json_text::write_file(to_path(path), Json{{"jobs", jobs}});
  } catch (const std::exception& error) {
    // Both values are filled in by a single arg call, so a path that itself contains %1 or %2 is
    // not expanded again.
    throw ExportInputError(
        QStringLiteral("Could not write the render job %1: %2")
            .arg(QDir::toNativeSeparators(path), QString::fromUtf8(error.what()))
            .toStdString());
  }
}

GeneratedVideos read_generated_videos(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
  const Json manifest = json_text::parse(file.readAll().toStdString());

  GeneratedVideos result;
  const auto generated = manifest.is_object() ? manifest.find("generated") : manifest.end();
  if (manifest.is_object() && generated != manifest.end() && generated->is_array()) {
    for (const Json& entry : *generated) {
      if (entry.is_string()) result.paths << QString::fromStdString(entry.get<std::string>());
    }
  }

  const auto jobs = manifest.is_object() ? manifest.find("jobs") : manifest.end();
  // A set, so equal corrections collapse: horizontal twice leaves one entry, auto and horizontal
  // leave two. A job without a flip counts as auto.
  std::set<std::string> flips;
  if (manifest.is_object() && jobs != manifest.end() && jobs->is_array()) {
    for (const Json& job : *jobs) {
      const std::string flip = text_value(job, "flip");
      flips.insert(flip.empty() ? "auto" : flip);
    }
    if (!jobs->empty()) {
      // The frame is a page-wide choice written identically into every job, so the first one
      // speaks for all.
      const std::string frame = text_value(jobs->front(), "video_frame");
      if (!frame.empty()) result.frame_mode = QString::fromStdString(frame);
    }
  } else {
    flips.insert("auto");
  }
  result.mirror_summary = QStringLiteral("per-video orientation corrections");
  // One shared correction is described by name, while a mixture keeps the general phrase above. A
  // value that flip_description rejects is shown as it stands.
  if (flips.size() == 1) {
    try {
      result.mirror_summary = QString::fromStdString(flip_description(*flips.begin()));
    } catch (const std::exception&) {
      result.mirror_summary = QString::fromStdString(*flips.begin());
    }
  }
  return result;
}

QString generation_status(const GeneratedVideos& generated, bool hits_enabled) {
  QString frame = generated.frame_mode;
  try {
    frame = QString::fromStdString(frame_description(generated.frame_mode.toStdString()));
  } catch (const std::exception&) {
    // The render command rejects unknown frames, so this is a hand-edited manifest: show the value.
  }
  return QStringLiteral("Generated %1 with scrolling splits%2 · %3 · %4")
      .arg(counted(generated.paths.size(), QStringLiteral("video")),
           hits_enabled ? QStringLiteral(" and hit overlays") : QString(), frame,
           generated.mirror_summary);
}

}  // namespace reradade_rador_uva::ui
