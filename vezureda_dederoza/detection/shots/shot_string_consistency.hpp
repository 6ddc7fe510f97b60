#pragma once
// Shots of the same string: the shooter's own shots of one string come from one gun at one
// distance, so they reach the recording at nearly the same level and brightness (the strings
// after a beep gain their missing shots by that: shooter_strings.hpp). These rules take out what the
// lanes accepted that does not fit the shots around it.
//
// So an accepted shot far quieter than the loudest accepted shot a few seconds
// around it is no shot of that string: a neighbouring bay's shot, steel or an echo between the
// shooter's own shots. So is one somewhat quieter and far duller than a shot near it: the air
// takes the high end off a shot fired farther away, while the shooter's own gun sounds as bright
// from shot to shot. (Limits chosen on the kept results of the real ShotSpotter validation and
// train splits and of 90 synthetic videos at 0 and -24 dB.)
//
// An accepted shot that follows an earlier one by an echo's delay, a little quieter or clearly
// duller than it, while candidates follow several other accepted shots at that same delay to half a
// millisecond, is that shot's echo. Duller counts where clipping or a limiter leaves a shot and its
// echo at one peak level: the echo comes back without the shot's high end; and one as bright as
// the earlier shot is a shot on top of its echo, however loud. (Chosen on the kept results of the
// 180 synthetic videos at 0 and -24 dB.)
//
// Two accepted shots that began less than 60 ms apart are one shot and a sound of it (the rest of
// its burst, a reflection, an echo) or a sound just before it (steel ringing, the previous shot's
// echo): nobody fires that fast. The brighter of the two is the shot; a reflection or an echo
// is never brighter than the sound it repeats. (Chosen on the 180 synthetic videos at 0 and -24 dB,
// checked on the real ShotSpotter validation split.)
//
// A string is the stage that follows its start beep: its first shot and every shot up to the
// first pause of more than 5 s. A shot before the first beep, or after such a pause with no beep
// of its own, was not fired on the timer; when it is also quieter, or far duller, than the
// shooter's strings it is a neighbouring bay's shot. A whole string, beep and shots, both quieter
// and far duller than the other strings is a neighbouring bay's too. (Measured on the synthetic
// corpus's adjacent-bay and multi-string videos at 0 and -24 dB.)

#include <cstddef>
#include <set>
#include <vector>

#include "vezureda_dederoza/types.hpp"

namespace vezureda_dederoza::detection {

// Shots within this distance of each other (onset to onset) are compared.
inline constexpr double SHOT_STRING_NEIGHBOUR_SECONDS = 5.0;
// An echo arrives at least SHOT_STRING_FOLLOW_UP_MIN_SECONDS and at most
// SHOT_STRING_ECHO_GUARD_SECONDS after its shot; an echo as bright as its shot, within
// SHOT_STRING_ON_ECHO_MAX_DULLER_DB above 6 kHz at its peak (shot_peak_high_band_db), is a shot
// fired on top of it.
inline constexpr double SHOT_STRING_ECHO_GUARD_SECONDS = 0.2;
inline constexpr double SHOT_STRING_FOLLOW_UP_MIN_SECONDS = 0.06;
inline constexpr double SHOT_STRING_ON_ECHO_MAX_DULLER_DB = 3.0;

// An accepted shot this far below the loudest accepted shot within SHOT_STRING_NEIGHBOUR_SECONDS
// of it is dropped, and so is one at least SHOT_STRING_DULL_MIN_LEVEL_BELOW_DB below an accepted
// shot within that time and at least SHOT_STRING_DULL_MIN_DULLER_DB below it above 6 kHz
// (shot_peak_high_band_db).
inline constexpr double SHOT_STRING_MIN_LEVEL_BELOW_DB = 10.0;
inline constexpr double SHOT_STRING_DULL_MIN_LEVEL_BELOW_DB = 4.5;
inline constexpr double SHOT_STRING_DULL_MIN_DULLER_DB = 12.0;

// The accepted candidates (indices, ascending) that are far below, or below and far duller than,
// an accepted candidate within SHOT_STRING_NEIGHBOUR_SECONDS of them as above. `high_bands_db`
// holds each candidate's shot_peak_high_band_db.
std::vector<std::size_t> shots_far_below_their_string(const std::vector<Time>& onsets,
                                                      const std::vector<double>& levels,
                                                      const std::vector<double>& high_bands_db,
                                                      const std::set<std::size_t>& accepted);

// An accepted shot SHOT_STRING_FOLLOW_UP_MIN_SECONDS to SHOT_STRING_ECHO_GUARD_SECONDS after an
// earlier accepted shot, duller than it by more than SHOT_STRING_ON_ECHO_MAX_DULLER_DB above 6 kHz
// at its peak (shot_peak_high_band_db) and either at least SHOT_STRING_ECHO_MIN_BELOW_DB below it
// or at least SHOT_STRING_ECHO_MIN_DULLER_DB duller, is its echo when candidates follow
// SHOT_STRING_ECHO_DROP_REPEATS or more other accepted shots at the same delay (within
// SHOT_STRING_ECHO_DROP_TOLERANCE_SECONDS).
inline constexpr double SHOT_STRING_ECHO_MIN_BELOW_DB = 0.5;
inline constexpr double SHOT_STRING_ECHO_MIN_DULLER_DB = 6.0;
inline constexpr double SHOT_STRING_ECHO_DROP_TOLERANCE_SECONDS = 0.0005;
inline constexpr std::size_t SHOT_STRING_ECHO_DROP_REPEATS = 3;

// The accepted candidates (indices, ascending) that are echoes of earlier accepted ones as above.
// `high_bands_db` holds each candidate's shot_peak_high_band_db.
std::vector<std::size_t> echoes_of_accepted_shots(const std::vector<Time>& onsets, const std::vector<double>& levels,
                                                  const std::vector<double>& high_bands_db,
                                                  const std::set<std::size_t>& accepted);

// The accepted candidates (indices, ascending) whose onset lies where an echo of an earlier
// accepted shot arrives: SHOT_STRING_FOLLOW_UP_MIN_SECONDS to SHOT_STRING_ECHO_GUARD_SECONDS after
// it, at a delay at which candidates follow SHOT_STRING_ECHO_DROP_REPEATS or more other accepted
// shots (within SHOT_STRING_ECHO_DROP_TOLERANCE_SECONDS). The onset search takes a sound that
// arrived up to 15 ms before a shot's front as its direct sound; when that sound is the echo of a
// shot before, the shot may have begun after it.
std::vector<std::size_t> onsets_on_echoes(const std::vector<Time>& onsets, const std::set<std::size_t>& accepted);

// Of two accepted candidates, one after the other, whose onsets lie less than
// SHOT_STRING_FOLLOW_UP_MIN_SECONDS apart, the later one is dropped unless it is more than
// SHOT_STRING_CLOSE_BRIGHTER_DB brighter than the earlier one above 6 kHz at its peak
// (shot_peak_high_band_db), and then the earlier one is dropped; between 0 and that margin both
// stay. Returns the dropped indices, ascending.
inline constexpr double SHOT_STRING_CLOSE_BRIGHTER_DB = 4.0;
std::vector<std::size_t> shots_too_close_to_another(const std::vector<Time>& onsets,
                                                    const std::vector<double>& high_bands_db,
                                                    const std::set<std::size_t>& accepted);

// A pause of more than this ends a string's stage (as it ends the stage groups the timer models
// judge beeps by), and an accepted shot outside every string's first stage is dropped when it is
// at least SHOT_STRING_OUTSIDE_MIN_LEVEL_BELOW_DB below the loudest shot of those stages, or at
// least SHOT_STRING_OUTSIDE_MIN_DULLER_DB below their median shot_peak_high_band_db.
inline constexpr long SHOT_STRING_STAGE_PAUSE_SECONDS = 5;
inline constexpr double SHOT_STRING_OUTSIDE_MIN_LEVEL_BELOW_DB = 3.0;
inline constexpr double SHOT_STRING_OUTSIDE_MIN_DULLER_DB = 10.0;

// The accepted candidates (indices, ascending) that lie outside the strings started at
// `string_starts` (ascending start beeps) as described above. Without a start beep, or without a
// shot after one, there is nothing to compare with and nothing is dropped.
std::vector<std::size_t> shots_outside_the_strings(const std::vector<Time>& onsets, const std::vector<double>& levels,
                                                   const std::vector<double>& high_bands_db,
                                                   const std::set<std::size_t>& accepted,
                                                   const std::vector<Time>& string_starts);

// A string whose first stage is at least SHOT_STRING_NEIGHBOUR_MIN_LEVEL_BELOW_DB below the
// loudest shot of the other strings' first stages and whose median shot_peak_high_band_db is at
// least SHOT_STRING_NEIGHBOUR_MIN_DULLER_DB below theirs, and at least
// SHOT_STRING_NEIGHBOUR_MIN_DULLER_THAN_QUIETER_DB more than its level is below them, was a
// neighbouring bay's: a shooter's own strings sound alike, and a string edited in at another gain
// is only as much duller as it is quieter.
inline constexpr double SHOT_STRING_NEIGHBOUR_MIN_LEVEL_BELOW_DB = 3.0;
inline constexpr double SHOT_STRING_NEIGHBOUR_MIN_DULLER_DB = 15.0;
inline constexpr double SHOT_STRING_NEIGHBOUR_MIN_DULLER_THAN_QUIETER_DB = 8.0;

// The strings that were a neighbouring bay's as above: their indices into `string_starts` and
// the accepted candidates of their first stages, both ascending. A string without a shot after
// its start, or alone, is none.
struct NeighboursStrings {
  std::vector<std::size_t> starts;
  std::vector<std::size_t> shots;
};
NeighboursStrings neighbours_strings(const std::vector<Time>& onsets, const std::vector<double>& levels,
                                     const std::vector<double>& high_bands_db, const std::set<std::size_t>& accepted,
                                     const std::vector<Time>& string_starts);

}  // namespace vezureda_dederoza::detection
