#pragma once
// The narrow spectral lines of a soundtrack, the raw evidence of a timer's start beep: short-time
// spectra over the whole recording and, in each, the peaks between 1.5 and 5 kHz that stand far
// above every other bin within 600 Hz. A timer drives a piezo at one fixed frequency, so its beep
// is one such line (and, for a square drive, more lines at its odd harmonics, each far from the
// next). A voice is a comb: its harmonics stand one fundamental (80-300 Hz) apart at levels that
// the formants change only slowly, so no harmonic clears its neighbours; a shot, handling and
// steps are broadband and clear nothing. A pure function over the read-only sample array; safe on
// any thread.

#include <cstddef>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"

namespace vezureda_dederoza::detection {

// 2048 samples (42.7 ms, 23.4 Hz bins): the harmonics of the lowest voice (80-100 Hz) fall 3.4-4.3
// bins apart and are resolved as separate peaks, and the shortest beep (0.1 s) still fills two
// whole windows. Hann window: the line's main lobe spans +-2 bins, its sidelobes lie 31 dB down.
inline constexpr int BEEP_SPECTRUM_SAMPLES = 2048;
// 10 ms: the steps in which a beep's length and level are followed (a tenth of the shortest beep).
inline constexpr int BEEP_SPECTRUM_HOP_SAMPLES = 480;
// The band of timers' beep tones (their fundamental; the odd harmonics of a low one fall inside it
// too).
inline constexpr double BEEP_LOWEST_HZ = 1500.0;
inline constexpr double BEEP_HIGHEST_HZ = 5000.0;
// A line's neighbours are the bins 4 to 25 bins away (94-586 Hz): past its own main lobe, and far
// enough to reach two harmonics of the highest voice (300 Hz) on either side.
inline constexpr int BEEP_LINE_CLEARANCE_BINS = 4;
inline constexpr int BEEP_LINE_NEIGHBOURHOOD_BINS = 25;
// How far the line must stand above its strongest neighbour. Neighbouring harmonics of a voice lie
// within about 6 dB of each other (a formant spans 100-300 Hz); among 44 bins of noise the
// strongest stands about 6 dB over their mean. 10 dB clears both.
inline constexpr double BEEP_LINE_MIN_ISOLATION_DB = 10.0;

// One line of one spectrum.
struct ToneLine {
  int bin = 0;                // FFT bin of the peak (bin width 48000 / 2048 Hz)
  double frequency_hz = 0.0;  // the peak interpolated between bins
  // Level of a sine that would give the peak bin's magnitude, dB under a full-scale sine.
  double level_db = 0.0;
  double isolation_db = 0.0;  // the peak over its strongest neighbour
};

// The lines of the spectrum whose window starts at `window_start` (a sample index), strongest
// first; frames without lines are left out.
struct ToneLineFrame {
  long long frame = 0;         // frame index: its window starts at frame x the hop
  std::vector<ToneLine> lines;
};

// The first sample of a frame's window, and the sample at its centre.
long long tone_frame_start(long long frame);
long long tone_frame_centre(long long frame);

// The frames whose whole window lies within samples 0 to `stop` - 1, in order. The spectra are
// computed on `workers` threads (0: analysis_workers()); the result is the same for any number.
std::vector<ToneLineFrame> find_tone_lines(SampleView samples, long long stop, std::size_t workers = 0);

// The level (as in ToneLine) of one bin of one frame's spectrum; -infinity for silence and for a
// frame not wholly inside the recording.
double tone_bin_level_db(SampleView samples, long long frame, int bin);

}  // namespace vezureda_dederoza::detection
