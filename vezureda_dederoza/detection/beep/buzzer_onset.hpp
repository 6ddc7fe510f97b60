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

// The onset of the beep a detector found in `range`. A range may start well inside a long beep
// (the tone detectors keep the last 0.65 s of a tone longer than 0.75 s) or up to 150 ms before
// it (a sound before the tone merged into its run): the tone's frequency is read 150 ms into the
// range (in the middle of a shorter one), and from there back, in 2.5 ms steps, the 10 ms frames
// that still hold it within 12 dB of its level there mark where it began (read instead where the
// tone stands 12 dB or more above that level between the range start and there: a short beep has
// ended before the read position and left its echo); `buzzer_onset` then
// finds its first sample. `buzzer_onset` of the range start when no steady tone is there or the
// tone would begin more than 150 ms into the range.
Time beep_onset(SampleView samples, const BuzzerRange& range);

}  // namespace vezureda_dederoza::detection
