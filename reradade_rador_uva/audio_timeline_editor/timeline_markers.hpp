#pragma once
// The marker model of the audio timeline: one marker per timer start, reload, shot (hit) and
// review candidate, the hit events rebuilt from edited markers, and the small rules the timeline
// view shares with its owners (display amplitude, zoom span, tick step, time text).
//
// Plain values and pure functions; no Qt widgets. Times are double seconds in the source video.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reradade_rador_uva/hit_events.hpp"

namespace reradade_rador_uva::audio_timeline_editor {

inline constexpr const char* SHOT_COLOR = "#2ECF73";
inline constexpr const char* TIMER_COLOR = "#F59E0B";
inline constexpr const char* RELOAD_COLOR = "#06B6D4";
inline constexpr const char* CANDIDATE_COLOR = "#A855F7";
inline constexpr const char* PLAYHEAD_COLOR = "#3B82F6";
inline constexpr const char* WAVEFORM_COLOR = "#6E9ECB";
// The steady part of the waveform: the quietest peak within each pixel column.
inline constexpr const char* WAVEFORM_BODY_COLOR = "#4A7BA6";
inline constexpr double MIN_TIMELINE_VIEW_SECONDS = 0.25;

inline constexpr const char* KIND_SHOT = "shot";
inline constexpr const char* KIND_TIMER = "timer";
inline constexpr const char* KIND_RELOAD = "reload";
inline constexpr const char* KIND_SHOT_CANDIDATE = "shot_candidate";
inline constexpr const char* KIND_TIMER_CANDIDATE = "timer_candidate";

struct TimelineMarker {
  std::string marker_id;
  std::string kind;  // "shot", "timer", "reload", "shot_candidate" or "timer_candidate"
  double timestamp = 0.0;           // current position, seconds
  double original_timestamp = 0.0;  // position when made; candidates are reported by it
  std::optional<double> confidence;
  // Shots: {"hit": deep copy of the hit event, "hit_index": its input position}; timer
  // candidates: a deep copy of the candidate object; others: empty object.
  Json payload = Json::object();

  bool is_candidate() const;
  // Only shots, timers and reloads can be moved, nudged or given a typed time.
  bool editable() const { return !is_candidate(); }
  std::string label() const;
  const char* color() const;
};

using MarkerList = std::vector<TimelineMarker>;

// Markers for the timer starts, reloads, hits, possible shots and possible timers, sorted by
// time, then by id in byte order.
MarkerList build_timeline_markers(const std::vector<double>& timer_starts,
                                  const HitEventList& hits,
                                  const std::vector<double>& shot_candidates,
                                  const std::vector<Json>& timer_candidates,
                                  const std::vector<double>& reload_times = {});

// Sorts by time, then id (the order the editor keeps its list in).
void sort_markers(MarkerList& markers);

// One normalised hit event per shot marker, in time order: hits that kept their marker keep
// position, value, colour and review flag; shots added in the editor get an unreviewed default
// hit. Indexes and ids are not renumbered (the caller reconciles against the new timer data).
HitEventList edited_hits_from_markers(const HitEventList& original_hits,
                                      const MarkerList& markers);

// How the waveform's height follows a peak amplitude: in proportion (a −1 dBFS shot stands
// three and a half times as high as a −12 dBFS beep), or by its level in decibels from
// WAVEFORM_DECIBEL_FLOOR to 0 dBFS, which makes quiet passages visible.
enum class WaveformScale { linear, decibels };
inline constexpr double WAVEFORM_DECIBEL_FLOOR = -60.0;
// Display height (0..1) of a peak amplitude (0..1; outside values clamped, not-a-number is 0).
double waveform_display_height(double amplitude, WaveformScale scale);

// The visible span after zooming by `factor` around `anchor`, kept between
// MIN_TIMELINE_VIEW_SECONDS and the full span and inside 0..duration.
std::pair<double, double> zoomed_time_range(double view_start, double view_end, double duration,
                                            double anchor, double factor);

// Distance between time ticks for a visible span: 1, 2, 5 or 10 times a power of ten, nearest to
// an eighth of the span (the smaller on a tie).
double tick_step_seconds(double view_span);

// "MM:SS.ss" below one hour, "H:MM:SS.ss" from one hour on; negative times read as 0.
std::string format_time(double seconds);

}  // namespace reradade_rador_uva::audio_timeline_editor
