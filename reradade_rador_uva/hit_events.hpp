#pragma once
// Hit events (the editable JSON record of one shot's hit on the target) and the rules that keep
// them consistent with the timer data and the video picture: absolute shot times, rebuilding timer
// data from timeline edits, reconciling hits after an edit, normalisation, the shot-suggestion
// review cut, and the mirror and centre-crop geometry shared by the hit editor and the renderer.
//
// Every function is pure: inputs are taken by const reference and new values are returned. Keys of
// a hit event that this module does not know survive every operation. Times are double seconds;
// positions are normalised 0..1 in the displayed picture (rotation applied, origin top left, y
// downwards). Refusals throw HitEventError (or TimerDataError from the timer-data parser).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reradade_rador_uva/timer_editor.hpp"

namespace reradade_rador_uva {

using Json = nlohmann::ordered_json;
using HitEventList = std::vector<Json>;

class HitEventError : public EditingError {
 public:
  using EditingError::EditingError;
};

inline constexpr const char* DEFAULT_HIT_VALUE = "A";
inline constexpr const char* DEFAULT_HIT_COLOR = "#2ECF73";
inline constexpr const char* ZERO_HIT_COLOR = "#2ECF73";
inline constexpr double DEFAULT_RECOVERY_REVIEW_THRESHOLD = 0.0;
inline constexpr int DEFAULT_RECOVERY_REVIEW_LIMIT = 18;
// Default distance (seconds) within which classifier evidence belongs to a time.
inline constexpr double DEFAULT_EVIDENCE_TOLERANCE_SECONDS = 0.08;

// --- Lenient value conversions (hand-edited manifests never make these fail) ---------------------

// A number as is (true/false as 1/0), numeric text (whitespace, "inf" and "nan" allowed); else
// the fallback. A null pointer stands for a missing key.
double lenient_number(const Json* value, double fallback);
// The lenient number clamped to 0..1; not-a-number becomes 0.
double unit_value(const Json* value, double fallback);
// The lenient number (fallback -1) truncated towards zero; values that are not finite or too
// large to be an index count as -1 (unindexed).
long long lenient_index(const Json* value);
// "#" and six hexadecimal digits, either letter case.
bool is_valid_color(const Json* value);
// The member of an object, or null when the value is not an object or has no such key.
const Json* member(const Json& object, const char* key);
// The elements of a JSON array; empty for anything else.
HitEventList hit_event_list(const Json& value);

// --- Hit events
// ------------------------------------------------------------------------------------

// A copy with x/y and suggested_x/suggested_y in 0..1, a non-empty trimmed value, a valid colour
// and a boolean reviewed flag. A value that is not an object normalises as an empty object.
Json normalize_hit_event(const Json& hit);

// Normalised copies; hits not yet reviewed get the default value ("0" or "A"; anything else is
// "A") and the default colour, reviewed hits keep theirs.
HitEventList apply_default_hit_value(const HitEventList& hits, const std::string& value);

struct ShotTime {
  int string_index = 0;
  int shot_index = 0;
  double time = 0.0;  // seconds in the source video

  bool operator==(const ShotTime&) const = default;
};

// Each reading's absolute time: its string's start plus the running sum of the string's readings.
std::vector<ShotTime> hit_times_from_timer_data(const std::string& timer_data,
                                                const std::vector<double>& string_starts);

struct TimelineTiming {
  std::string timer_data;
  std::vector<double> string_starts;  // the starts that got a string, ascending
};

// Rebuilds the timer data from the timeline editor's timer starts and edited hits. Annotations
// follow their hit by id; a start with no shot before the next start is dropped.
TimelineTiming timer_data_from_timeline(const std::string& timer_data,
                                        const std::vector<double>& old_string_starts,
                                        const std::vector<double>& new_string_starts,
                                        const HitEventList& hits_before,
                                        const HitEventList& edited_hits);

// One normalised hit per reading, in timer-data order: existing hits are kept when their time is
// within 0.011 s of a wanted shot, or by index when the string kept its number of shots; every
// other reading gets a default hit.
HitEventList reconcile_hit_events(const std::string& timer_data,
                                  const std::vector<double>& string_starts,
                                  const HitEventList& existing_hits);

// --- Shot suggestions (read from one video's object of the result manifest) ----------------------

// The classifier evidence nearest to the time within the tolerance, earlier entry on ties.
std::optional<Json> evidence_near(const Json& result, double time,
                                  double tolerance = DEFAULT_EVIDENCE_TOLERANCE_SECONDS);

// The enhanced probability that lets about target_count suggestions through, in 0..0.99; 0.0 when
// no cut is needed.
double recovery_review_threshold(const Json& result,
                                 int target_count = DEFAULT_RECOVERY_REVIEW_LIMIT);

// The suggestion times, in stored order, whose evidence reaches the threshold.
std::vector<double> visible_shot_suggestions(const Json& result, double threshold);

// --- Picture geometry
// ------------------------------------------------------------------------------

struct NormalizedPoint {
  double x = 0.5;
  double y = 0.5;

  bool operator==(const NormalizedPoint&) const = default;
};

struct CropSize {
  int width = 0;
  int height = 0;

  bool operator==(const CropSize&) const = default;
};

// Mirror correction "auto" (none), "horizontal", "vertical" or "both"; its own inverse.
NormalizedPoint flip_normalized_position(double x, double y, const std::string& flip_mode);

// The centred crop of frame mode "original" (the whole picture, an odd side less its last pixel),
// "horizontal" (16:9) or "vertical" (9:16): even sides of at least 2 pixels.
CropSize center_crop_dimensions(int width, int height, const std::string& frame_mode);

// The point of the displayed source picture (width by height pixels) in the generated picture, or
// absent when the crop leaves it out.
std::optional<NormalizedPoint> transform_hit_position(double x, double y, int width, int height,
                                                      const std::string& flip_mode = "auto",
                                                      const std::string& frame_mode = "original");

}  // namespace reradade_rador_uva
