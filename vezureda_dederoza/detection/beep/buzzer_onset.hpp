#pragma once
// The first sample of a start beep. The beep detectors work on 10-40 ms windows and frames, so a
// range they find starts up to a window before or after the tone began; a timer reads its first
// split from the tone's first sample, and 5-10 ms off changes the first split's two-decimal text.
// Pure function over the read-only sample array; times are exact (sample index / 48000).

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// The onset of the beep whose range starts at `range_start`: within 15 ms before to 50 ms after
// it, the first sample where the envelope reaches a tenth of the tone's steady level (its median
// 20-60 ms after the range start) and four times the level of the 15-45 ms before the range,
// walked back over the rest of the rise. `range_start` itself when no such rise is found.
Time buzzer_onset(SampleView samples, const Time& range_start);

}  // namespace vezureda_dederoza::detection
