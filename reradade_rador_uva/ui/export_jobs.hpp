#pragma once
// The render run of the export page, apart from its widgets: one render job per result record,
// the render manifest in the temporary folder, and reading back what the render child generated.
// Pure functions over the result records and files; user-interface thread (no shared state).

#include <QString>
#include <QStringList>

#include <stdexcept>

#include "reradade_rador_uva/hit_events.hpp"
#include "reradade_rador_uva/ui/result_record.hpp"
#include "reradade_rador_uva/video_overlay_states.hpp"

namespace reradade_rador_uva::ui {

// An export that cannot start, with the sentence shown to the user. Nothing has been written.
class ExportInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr char TIMING_ANCHORS_UNAVAILABLE[] =
    "The detected timing anchors are unavailable. Find the shots again, then annotate them before "
    "creating videos.";

// The page's choices that go into every job (values, not labels).
struct RenderChoices {
  QString default_flip = QStringLiteral("auto");
  QString video_size = QStringLiteral("compact");
  QString video_frame = QStringLiteral("original");
  QString split_position = QStringLiteral("upper-center");
  bool hits_enabled = true;
  TrimChoice trim;
  bool string_header = true;
};

// The jobs of one export into `folder`, in the order of the records. Each job's output is the next
// free "{stem}-splits{frame}{flip}.mp4" there that neither exists nor was given to an earlier job,
// so that two sources with the same file name get different outputs. Throws ExportInputError with
// the timer-data parse message, TIMING_ANCHORS_UNAVAILABLE, or the unsupported-mode sentence.
Json build_render_jobs(const ResultList& results, const QString& folder,
                       const RenderChoices& choices);

// "vuzudera-render-{32 lower-case hex digits}.json" in the system's temporary folder; a new name
// on every call.
QString new_render_manifest_path();

// Writes {"jobs": jobs} (two-space indentation, \u escapes, final line break) atomically. Throws
// ExportInputError "Could not write the render job {path}: {reason}." on failure.
void write_render_manifest(const QString& path, const Json& jobs);

// What a successful render run left in its manifest.
struct GeneratedVideos {
  QStringList paths;                              // "generated", empty when absent
  QString mirror_summary;                         // flip description, or per-video corrections
  QString frame_mode = QStringLiteral("original");  // "video_frame" of the first job
};

// Reads the manifest back. Throws std::runtime_error with the reason when it cannot be read or
// parsed. Does not delete it.
GeneratedVideos read_generated_videos(const QString& path);

// The status line after a successful render run: "Generated {n} video{s} with scrolling splits[ and
// hit overlays] · {frame description} · {mirror summary}".
QString generation_status(const GeneratedVideos& generated, bool hits_enabled);

}  // namespace reradade_rador_uva::ui
