"""Recording-level augmentation of shot rows, applied to the stored model inputs.

The short spectrogram is ln(1 + 8 |X|) of the candidate's window, and |X| scales with the
samples, so playing a row g times quieter is exact on the stored values:
x' = ln(1 + (e^x - 1) g), level' = level g, and the first prominence column (the candidate level
in dB) moves by the gain while the others (differences of levels) stay. This teaches the shot
models that a shot recorded 30 dB quieter is still a shot.

Band limits: a recording sampled at 12 or 16 kHz, or coded with its high end cut, has (almost)
nothing above its cut-off; the same exact scaling applied per frequency bin with a short taper
makes a full-band row look so.
"""

import numpy as np
import torch

BIN_HZ = 187.5
# Cut-offs of typical band limits: 6 kHz (12 kHz sampling), 8 kHz, 11 kHz, 16 kHz (lossy codecs).
CUTOFFS_HZ = (6000.0, 8000.0, 11000.0, 16000.0)
STOP_GAIN = 1e-3  # -60 dB above the cut-off
TAPER_BINS = 3


def _band_gains(cutoff_hz, bins=129):
    k = np.arange(bins) * BIN_HZ
    start = cutoff_hz - TAPER_BINS * BIN_HZ
    fraction = np.clip((k - start) / (TAPER_BINS * BIN_HZ), 0.0, 1.0)
    return (STOP_GAIN ** fraction).astype(np.float32)


BAND_GAINS = torch.from_numpy(np.stack([_band_gains(c) for c in CUTOFFS_HZ]))  # (cut-offs, 129)


def scale_spectrum(spectrum, gain):
    """ln(1 + (e^x - 1) gain) with gain broadcast against (rows, 1, 129, 31)."""
    return torch.log1p(torch.expm1(spectrum) * gain)


# Level-balanced rows: played at the gain that brings their level to one drawn uniformly (in dB)
# from this range, whatever their class, so that on these rows a candidate's level says nothing
# about whether it is a shot. Louder at most by LEVEL_MAX_GAIN_DB and never beyond full scale.
LEVEL_RANGE_DB = (-60.0, -1.0)
LEVEL_MAX_GAIN_DB = 12.0


def augment_rows(batch, generator, *, gain_share=0.7, min_gain_db=-30.0, band_share=0.25,
                 level_share=0.0):
    """Alters a training batch in place: `level_share` of the rows level-balanced (above), a
    random attenuation down to `min_gain_db` on `gain_share` of the others, a random band limit
    on `band_share` of all rows."""
    spectrum = batch["spectrum"]
    rows = spectrum.shape[0]
    gain_db = torch.rand(rows, generator=generator) * min_gain_db
    gain_db = torch.where(torch.rand(rows, generator=generator) < gain_share, gain_db,
                          torch.zeros(rows))
    if level_share > 0.0:
        level_db = 20.0 * torch.log10(torch.clamp(batch["level"][:, 0], min=1e-5))
        low, high = LEVEL_RANGE_DB
        target = low + torch.rand(rows, generator=generator) * (high - low)
        balanced = torch.minimum(target - level_db,
                                 torch.clamp(-level_db, max=LEVEL_MAX_GAIN_DB))
        gain_db = torch.where(torch.rand(rows, generator=generator) < level_share, balanced,
                              gain_db)
    gain = torch.pow(10.0, gain_db / 20.0)
    per_bin = torch.ones(rows, 129)
    limited = torch.rand(rows, generator=generator) < band_share
    if limited.any():
        choice = torch.randint(len(CUTOFFS_HZ), (rows,), generator=generator)
        per_bin = torch.where(limited[:, None], BAND_GAINS[choice], per_bin)
    batch["spectrum"] = scale_spectrum(spectrum, gain[:, None, None, None] * per_bin[:, None, :, None])
    batch["level"] = batch["level"] * gain[:, None]
    if "prominence_features" in batch:
        features = batch["prominence_features"].clone()
        features[:, 0] = torch.clamp(features[:, 0] + gain_db, min=-100.0)
        batch["prominence_features"] = features


def attenuated_copy(arrays, seed, min_gain_db=-30.0, band_share=0.25):
    """A fixed augmented copy of in-memory rows (validation at every level): every row at a
    random gain between `min_gain_db` and 0 dB, a quarter of them band-limited."""
    generator = torch.Generator().manual_seed(seed)
    batch = {k: torch.from_numpy(np.array(v, dtype=np.float32)) for k, v in arrays.items()}
    augment_rows(batch, generator, gain_share=1.0, min_gain_db=min_gain_db, band_share=band_share)
    return {k: v.numpy() for k, v in batch.items()}
