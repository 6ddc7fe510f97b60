#pragma once
// The first sample of a start beep. The beep finder works on 43 ms windows in 10 ms steps, so a
// beep it finds starts up to a window before or after the tone began; a timer reads its first
// split from the tone's first sample, and 5-10 ms off changes the first split's two-decimal text.
// Pure function over the read-only sample array; times are exact (sample index / 48000).

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// The onset of the beep whose range starts at `range_start`: within 15 ms before to 50 ms after
// it, the first sample where the envelope reaches a tenth of the tone's steady level (its median
// 20-60 ms after the range start) and four times the level of the 15-45 ms before the range,
// walked back over the rest of the rise. `range_start` itself when no such rise is found.
Time buzzer_onset(SampleView samples, const Time& range_start);

// The onset of a beep of `frequency_hz` whose line appeared near `near` (start_beeps.hpp: within
// about 20 ms before to 10 ms after it began): `buzzer_onset`'s rise, found on the tone's own narrow
// band (the magnitude of its frequency over the 1 ms ending at each sample), so that range noise
// 20-30 dB below the tone and a voice or a room's tail at other frequencies no longer hide the first
// millisecond of its fade-in. `buzzer_onset(samples, near)` when no such rise is found.
Time beep_onset(SampleView samples, const Time& near, double frequency_hz);

// Where a string starts: the beep's onset (`beep_onset`) on the millisecond grid (the nearest whole
// millisecond, half to even). A timer counts in milliseconds, and the first sample of a fade-in
// cannot be read more finely than the 16-bit steps of a quiet recording allow: the same beep
// recorded 30 dB quieter (exactly, 16-bit PCM) moves its sample-level onset by a sample or a few,
// which on the millisecond grid changes a start only where it falls on a half millisecond.
Time string_start_of_beep(SampleView samples, const Time& near, double frequency_hz);

}  // namespace vezureda_dederoza::detection
