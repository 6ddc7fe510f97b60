#pragma once
// How the shot classifiers see one candidate: its peak level, a short spectrogram of the impulse
// and a long-context spectrogram of its decay. Pure functions over the read-only sample array;
// a candidate near either end of the recording sees zeros where there are no samples.

#include <cstddef>
#include <span>
#include <vector>

#include "vezureda_dederoza/detection/constants.hpp"
#include "vezureda_dederoza/detection/models/float_matrix.hpp"

namespace vezureda_dederoza::detection {

inline constexpr int SHOT_AUDIO_WINDOW_SAMPLES = 4096;
inline constexpr int SHOT_AUDIO_PRE_SAMPLES = 1024;
inline constexpr int SHOT_AUDIO_FFT_SIZE = 256;
inline constexpr int SHOT_AUDIO_FFT_HOP = 128;
inline constexpr int SHOT_AUDIO_CONTEXT_WINDOW_SAMPLES = 16384;
inline constexpr int SHOT_AUDIO_CONTEXT_PRE_SAMPLES = 2048;
inline constexpr int SHOT_AUDIO_CONTEXT_FFT_SIZE = 512;
inline constexpr int SHOT_AUDIO_CONTEXT_FFT_HOP = 256;
inline constexpr int SHOT_AUDIO_LEVEL_RADIUS_SAMPLES = 288;  // 6 ms

// Short spectrogram: 129 bins (0 to 24000 Hz in 187.5 Hz steps) by 31 frames.
inline constexpr int SHOT_AUDIO_SPECTRUM_ROWS = SHOT_AUDIO_FFT_SIZE / 2 + 1;
inline constexpr int SHOT_AUDIO_SPECTRUM_COLS =
    (SHOT_AUDIO_WINDOW_SAMPLES - SHOT_AUDIO_FFT_SIZE) / SHOT_AUDIO_FFT_HOP + 1;
inline constexpr std::size_t SHOT_AUDIO_SPECTRUM_VALUES =
    static_cast<std::size_t>(SHOT_AUDIO_SPECTRUM_ROWS) * SHOT_AUDIO_SPECTRUM_COLS;
// Long-context spectrogram: 129 pooled bands by 63 frames.
inline constexpr int SHOT_AUDIO_CONTEXT_ROWS = SHOT_AUDIO_CONTEXT_FFT_SIZE / 4 + 1;
inline constexpr int SHOT_AUDIO_CONTEXT_COLS =
    (SHOT_AUDIO_CONTEXT_WINDOW_SAMPLES - SHOT_AUDIO_CONTEXT_FFT_SIZE) / SHOT_AUDIO_CONTEXT_FFT_HOP + 1;
inline constexpr std::size_t SHOT_AUDIO_CONTEXT_VALUES =
    static_cast<std::size_t>(SHOT_AUDIO_CONTEXT_ROWS) * SHOT_AUDIO_CONTEXT_COLS;

// The candidate time in seconds (nearest double) times 48000, rounded half to even. Every shot
// model input (level, both spectrograms, and through them the context and prominence features) is
// anchored at the candidate's window peak, not at its onset (shot_onset.hpp): the seven shipped
// models and the stored correction records were made from windows placed there, so only the
// reported times moved to the onset.
long long shot_candidate_sample_index(const Time& candidate);

// The largest absolute sample within 6 ms of the candidate, gained, over 32767, capped at 1.
double shot_candidate_level(SampleView samples, const Time& candidate, double gain_db = 0.0);

FloatMatrix shot_audio_spectrogram(SampleView samples, const Time& candidate, double gain_db = 0.0);
FloatMatrix shot_audio_context_spectrogram(SampleView samples, const Time& candidate,
                                           double gain_db = 0.0);

// Byte forms kept in evidence records: 15996 and 32508 bytes.
Bytes shot_audio_spectrogram_bytes(SampleView samples, const Time& candidate, double gain_db = 0.0);
Bytes shot_audio_context_spectrogram_bytes(SampleView samples, const Time& candidate,
                                           double gain_db = 0.0);

// The short spectrograms of all candidates one after the other (candidates x 129 x 31 values),
// the layout of the shot classifiers' "spectrum" input.
std::vector<float> shot_audio_spectrogram_batch(SampleView samples,
                                                const std::vector<Time>& candidates,
                                                double gain_db = 0.0);

// How bright a candidate's peak is: the energy (squared magnitudes) above 6 kHz in the four frames
// of its short spectrogram from the window peak on (the first 10 ms), in dB of an arbitrary but
// fixed reference. A clipped or limited shot and its berm echo can share one peak level, but the
// echo comes back low-passed by the air and the ground. `spectrum`: 129 x 31 values, row by row.
inline constexpr int SHOT_PEAK_HIGH_BAND_FIRST_BIN = 32;  // 6000 Hz
inline constexpr int SHOT_PEAK_FIRST_FRAME = (SHOT_AUDIO_PRE_SAMPLES - SHOT_AUDIO_FFT_SIZE / 2) / SHOT_AUDIO_FFT_HOP;
inline constexpr int SHOT_PEAK_FRAMES = 4;
double shot_peak_high_band_db(std::span<const float> spectrum);

}  // namespace vezureda_dederoza::detection
