#pragma once
// The shooter's string after a start beep, judged on the recording's own evidence rather than on
// whether the shot models know the gun. A string is the most regular thing in a soundtrack: after
// the beep the shooter draws and fires within a few seconds, then fires the rest of the string at
// splits of a tenth of a second to a couple of seconds (a reload or a move up to about four). One
// gun at one place reaches the microphone at nearly one level and with one spectrum from shot to
// shot, well above what was heard before the beep (range commands, handling, wind). So, after every
// beep found on its own evidence (start_beeps.hpp), whether or not a shot the lanes accepted
// follows it:
//
// 1. The reference: the candidates the lanes accepted in the first-shot window define the string's
//    level (their median) and spectral shape (their element-wise median). Without any, the loudest
//    impulsive sound of the window does, and the string then needs a second member that agrees with
//    it: one sound after a beep may be a dropped magazine or a steel plate, two alike at a split's
//    distance are a string. Where other strings have lane-accepted shots, such a string's beep must
//    also be about as loud as theirs (within BEEP_STRING_LEVEL_RANGE_DB of the quietest): the
//    shooter's timer sounds beside the shooter, a neighbouring bay's far off.
// 2. The members: from the first candidate of the window that is alike, every following candidate
//    at most BEEP_STRING_MAX_GAP_SECONDS after the previous member that is alike too: within
//    BEEP_STRING_LEVEL_RANGE_DB of the reference level, as close to its shape as the anchors are
//    (below), clearly above the background before the beep, the loudest sound within the fastest
//    split around it (an echo or the rest of a shot's burst comes 5-100 ms after it, and is never
//    louder), not inside a beep, not at a delay behind a member that recurs behind other members
//    (a steel plate or a wall answers every shot at one delay, while a shooter's splits vary), and
//    rising clearly above what it is heard over (the tail of the shot before it in a reverberant
//    room: a reflection or a swell of that tail adds little to it; a shot the lanes accepted is not
//    asked). The string ends at the next beep or after a gap longer than the longest reload.
//
// Every level here counts relative to the recording's own sounds, so the decision holds at any
// recording gain; the limits are the physical ones below, not values fitted to a benchmark. A
// neighbouring bay's string follows no beep of its own that is found, or is judged with the other
// strings afterwards (shot_string_consistency.hpp: quieter and far duller than the shooter's).
// Pure functions over the read-only sample array; safe on any thread.

#include <array>
#include <cstddef>
#include <set>
#include <span>
#include <vector>

#include "vezureda_dederoza/detection/beep/start_beeps.hpp"
#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// The first shot follows the beep's end within the longest draw: a draw from the holster or a
// pick-up from a table takes about 0.5-3 s, a start facing uprange or seated up to about 5 s (as
// STRING_MAX_START_DELAY_SECONDS, string_beeps.hpp).
inline constexpr double BEEP_STRING_FIRST_SHOT_SECONDS = 5.0;
// The fastest split a shooter fires (about 0.1 s for a fast double), and so the span within which
// a sound louder than a candidate makes it part of that sound (an echo, the burst's tail).
inline constexpr double BEEP_STRING_MIN_SPLIT_SECONDS = 0.1;
// A reload or a move between positions: up to about 4 s between two shots of one string.
inline constexpr double BEEP_STRING_MAX_GAP_SECONDS = 4.0;
// One gun at one place: its shots' peaks vary by 1-2 dB (load, muzzle angle), and a shooter
// moving across a bay changes the distance to a fixed camera by up to a factor of two (6 dB). A
// neighbouring bay's shots come from two or more times as far.
inline constexpr double BEEP_STRING_LEVEL_RANGE_DB = 6.0;
// The shape: octave-band energies of the shot's first 10 ms (from 187.5 Hz to 24 kHz), each
// relative to the sound's own mean band level, and its decay (below); the distance between two
// shapes is the root mean square of their differences, in dB. The same gun at the same place varies
// by a few dB per band from shot to shot (the burst's noise, room reflections): a member may lie as
// far from the reference as the string's anchors do, and at least BEEP_STRING_MIN_SHAPE_SPREAD_DB
// (a factor of two in energy per band on average). Never farther than
// BEEP_STRING_MAX_SHAPE_DISTANCE_DB (a factor of four): the air takes 5-15 dB off the top octaves of a
// shot fired 50 m farther away, a room's reflection comes back duller and smeared, and a steel
// plate puts its energy into a few narrow lines 20 dB or more above the rest.
inline constexpr double BEEP_STRING_MIN_SHAPE_SPREAD_DB = 3.0;
inline constexpr double BEEP_STRING_MAX_SHAPE_DISTANCE_DB = 6.0;
// The background: the 90th percentile of the 10 ms block peaks of the 2 s before the beep (range
// commands, handling, wind), which every member must exceed by this much. A shot at the shooter is
// 60-80 dB over speech and handling at the shooter's place; a limiter or a camera's gain control
// may squeeze that by tens of dB, and a shot must still stand clear of the noise it is heard over
// (a factor of about three in amplitude).
inline constexpr double BEEP_STRING_BACKGROUND_SECONDS = 2.0;
inline constexpr double BEEP_STRING_BACKGROUND_BLOCK_SECONDS = 0.01;
inline constexpr double BEEP_STRING_BACKGROUND_PERCENTILE = 90.0;
inline constexpr double BEEP_STRING_MIN_OVER_BACKGROUND_DB = 10.0;
// An echo or a steel plate answers shots within about 0.2 s (a wall or a plate up to about 35 m
// away) at one delay: a candidate at a delay behind a member that recurs, within half a
// millisecond, behind BEEP_STRING_ECHO_REPEATS other members is that answer. A shooter's splits
// vary by tens of milliseconds.
inline constexpr double BEEP_STRING_ECHO_MAX_DELAY_SECONDS = 0.2;
inline constexpr double BEEP_STRING_ECHO_TOLERANCE_SECONDS = 0.0005;
inline constexpr std::size_t BEEP_STRING_ECHO_REPEATS = 2;
// A new sound, not the room's answer to the shot before it: a reflection or a swell of the
// reverberant tail begins on top of that tail and adds little to it, while a shot adds its own blast
// to whatever it is heard over. A member's front (the loudest 2.5 ms of energy in its first 10 ms)
// must stand as clear of the 20 ms before its onset (up to 2.5 ms before it, where an onset placed a
// little late still leaves the front out) as a shot must stand clear of the background before the
// beep (BEEP_STRING_MIN_OVER_BACKGROUND_DB).
inline constexpr double BEEP_STRING_FRONT_BLOCK_SECONDS = 0.0025;
inline constexpr double BEEP_STRING_FRONT_SECONDS = 0.01;
inline constexpr double BEEP_STRING_BEFORE_FRONT_SECONDS = 0.02;
inline constexpr double BEEP_STRING_BEFORE_FRONT_GAP_SECONDS = 0.0025;
inline constexpr double BEEP_STRING_MIN_FRONT_RISE_DB = BEEP_STRING_MIN_OVER_BACKGROUND_DB;

// Octave bands of the short spectrogram (bins of 187.5 Hz: 1-2, 2-4, ..., 64-128) and the decay.
inline constexpr std::size_t SHOT_SHAPE_BANDS = 7;
using ShotShape = std::array<double, SHOT_SHAPE_BANDS + 1>;

// The shape of one candidate from its short spectrogram (129 x 31 values, row by row, as
// shot_audio_spectrogram): the energy of each octave band over the four frames from the window
// peak on, in dB relative to the mean of the bands, then the decay: the energy of all bins in the
// frames 20 to 50 ms after the peak relative to that of the peak frames, in dB. Level-free: a
// sound turned up or down keeps its shape (above the recording's floor).
ShotShape shot_shape(std::span<const float> spectrum);

// The root mean square difference of two shapes, in dB.
double shot_shape_distance(const ShotShape& a, const ShotShape& b);

// The background level before a beep starting at sample `beep_start` as above (0 to 1; 0 when no
// sample lies before it).
double background_before(SampleView samples, long long beep_start);

// How far a sound starting at sample `onset` rises above what it is heard over, as above, in dB
// (energy ratio; +infinity where nothing precedes it).
double front_rise_db(SampleView samples, long long onset);

struct ShooterStringInputs {
  std::vector<Time> onsets;        // per candidate, ascending
  std::vector<double> levels;      // per candidate, 0 to 1
  std::vector<ShotShape> shapes;   // per candidate
  std::set<std::size_t> accepted;  // the candidates the lanes accepted
  std::vector<double> rises_db;    // per candidate, front_rise_db at its onset
};

// The candidates (indices, ascending) of the shooter's strings after `beeps` (ascending) that the
// lanes did not accept, as described above. `backgrounds` holds background_before of each beep's
// start.
std::vector<std::size_t> shooter_string_members(const ShooterStringInputs& inputs,
                                                const std::vector<StartBeep>& beeps,
                                                const std::vector<double>& backgrounds);

}  // namespace vezureda_dederoza::detection
