"""Level augmentation of shot rows, applied to the stored model inputs.

The program reads every recording at its own level: brought up until its loudest sample reaches
full scale, over a fixed noise floor at -56 dBFS RMS (detection/recording_level.hpp). So a
recording's overall gain never reaches the models; what varies is how far a candidate lies below
the recording's loudest sound (a string fired farther from the camera, another stage edited in at
another level). Playing a row g times quieter relative to its recording: the short spectrogram is
ln(1 + 8 |X|) of the candidate's window, its magnitudes scale with g while the floor's stay, so in
power |X'|^2 = g^2 |X|^2 + (1 - g^2) F^2 with F^2 the floor's mean power per bin (exact in
expectation); level' = level g, and the first prominence column (the candidate level in dB) moves
by the gain while the others (differences of levels) stay, down to the floor.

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


# The floor: RMS 10^(-56/20) of full scale, in the spectrogram's units (sample / 32768), times the
# symmetric Hann window's energy over 256 samples (sum of w^2 = 95.625).
FLOOR_RMS = 10.0 ** (-56.0 / 20.0) * 32767.0 / 32768.0
FLOOR_BIN_POWER = FLOOR_RMS ** 2 * 95.625
FLOOR_PEAK_DB = -44.0  # a 384-sample block's peak of that noise (about 3.9 times its RMS)
FLOOR_RMS_DB = -56.0


def scale_spectrum(spectrum, gain):
    """The spectrogram of the same sound `gain` times quieter over the same floor, with gain
    broadcast against (rows, 1, 129, 31)."""
    magnitude = torch.expm1(spectrum) / 8.0
    power = gain * gain * magnitude * magnitude + (1.0 - gain * gain).clamp(min=0.0) * FLOOR_BIN_POWER
    return torch.log1p(8.0 * torch.sqrt(power))


# Prominence columns after the first: five per window radius (median peak, 75th percentile peak,
# median RMS, 75th percentile of the peaks before, of the peaks after); the references of the
# RMS column cannot fall below the floor's RMS, those of the others below the floor's block peak.
PROMINENCE_FLOOR_DB = torch.tensor([FLOOR_PEAK_DB, FLOOR_PEAK_DB, FLOOR_RMS_DB, FLOOR_PEAK_DB,
                                    FLOOR_PEAK_DB] * 4)


def scale_prominence(features, gain_db):
    """Prominence features of the same neighbourhood `gain_db` quieter over the same floor."""
    out = features.clone()
    level = features[:, 0]
    references = level[:, None] - features[:, 1:]
    quieter = torch.maximum(references + gain_db[:, None], PROMINENCE_FLOOR_DB[None, :])
    out[:, 0] = torch.clamp(level + gain_db, min=-100.0)
    out[:, 1:] = torch.clamp(out[:, 0:1] - quieter, -60.0, 100.0)
    return out


# Level-balanced rows: played at the gain that brings their level to one drawn uniformly (in dB)
# from this range, whatever their class, so that on these rows a candidate's level says nothing
# about whether it is a shot. Louder at most by LEVEL_MAX_GAIN_DB and never beyond full scale.
LEVEL_RANGE_DB = (-60.0, -1.0)
LEVEL_MAX_GAIN_DB = 12.0


def augment_rows(batch, generator, *, gain_share=0.5, min_gain_db=-24.0, band_share=0.25,
                 level_share=0.0, input_noise=0.0):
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
    if input_noise > 0.0:
        # Small random changes of every value, about as large as the rounding of a copy turned
        # down by 30 dB leaves in the quietest bins (a few hundredths): the models should not
        # tell such copies apart.
        noise = torch.randn(batch["spectrum"].shape, generator=generator) * input_noise
        batch["spectrum"] = torch.clamp(batch["spectrum"] + noise, min=0.0)
    batch["level"] = batch["level"] * gain[:, None]
    if "prominence_features" in batch:
        batch["prominence_features"] = scale_prominence(batch["prominence_features"], gain_db)


def attenuated_copy(arrays, seed, min_gain_db=-30.0, band_share=0.25):
    """A fixed augmented copy of in-memory rows (validation at every level): every row at a
    random gain between `min_gain_db` and 0 dB, a quarter of them band-limited."""
    generator = torch.Generator().manual_seed(seed)
    batch = {k: torch.from_numpy(np.array(v, dtype=np.float32)) for k, v in arrays.items()}
    augment_rows(batch, generator, gain_share=1.0, min_gain_db=min_gain_db, band_share=band_share)
    return {k: v.numpy() for k, v in batch.items()}
