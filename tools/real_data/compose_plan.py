"""Composition rules of the real-sound benchmark: from seeded random choices and real recordings
(already decoded to 48 kHz float, full scale 1.0) to one run's soundtrack and its truth.

A run holds 1-3 strings. Per string: a range command (a real voice), 1-4 s after its end the
start beep, 0.8-2.5 s later the first of 3-9 real shots of ONE gun of ONE source at practical
splits (0.25-0.6 s; fast doubles 0.15-0.25 s; a reload of 1-3 s in longer strings), or a real
rapid string used whole with its own splits. Each shot is cut from its recording 10 ms before
its labelled onset up to the next labelled shot or separate event (at most 1 s, faded out),
and added over the previous shot's tail. A string's level is its shots' peak: -30 to -1 dBFS,
or driven 3-12 dB past full scale and hard-clipped. The beep lies 35 dB under to 6 dB over its
string, sometimes through a room response. Distractors: another bay's shots 15-35 dB under the
quietest string they overlap (or the nearest) through a large room, timed independently;
voices and handling likewise; a real street
background under everything, its RMS 25-45 dB under the quietest string's peak.

Truth categories (times are onsets in seconds of the soundtrack, sample / 48000):
- own shots: to be found;
- neighbour shots and "other" events (echoes, clicks and unclear events inside a cut's tail,
  weaker or unreported shots of a ShotSpotter cut): a detection on them is neither a hit nor a
  false shot;
- distractor spans (voices, handling): a detection there is a false shot, counted apart too.
"""

from __future__ import annotations

from dataclasses import dataclass, field

import numpy as np

RATE = 48000
PRE_S = 0.010
TAIL_MAX_S = 1.0
FADE_OUT_S = 0.05
SPLIT_S = (0.25, 0.6)
DOUBLE_S = (0.15, 0.25)
DOUBLE_SHARE = 0.25
RELOAD_S = (1.0, 3.0)
SHOTS_PER_STRING = (3, 9)
STRING_LEVEL_DBFS = (-30.0, -1.0)
CLIPPED_SHARE = 0.2
DRIVE_DB = (3.0, 12.0)
BEEP_RELATIVE_DB = (-35.0, 6.0)
BEEP_ROOM_SHARE = 0.6
BEEP_HZ = (1500.0, 3300.0)
BEEP_S = (0.25, 0.8)
COMMAND_TO_BEEP_S = (1.0, 4.0)
BEEP_TO_SHOT_S = (0.8, 2.5)
COMMAND_RELATIVE_DB = (-24.0, -6.0)
NEIGHBOUR_RELATIVE_DB = (-35.0, -15.0)
NEIGHBOUR_SHARE = 0.6
CROWD_RELATIVE_DB = (-30.0, -15.0)
CROWD_SHARE = 0.3
HANDLING_RELATIVE_DB = (-25.0, -10.0)
HANDLING_SHARE = 0.5
BACKGROUND_RMS_RELATIVE_DB = (-45.0, -25.0)
STRINGS_PER_VIDEO = ((1, 0.7), (2, 0.2), (3, 0.1))
ROOM_MAX_S = 3.0


@dataclass
class ShotFile:
    """One labelled recording at 48 kHz. `stops`: onsets of separate events (not echoes)."""
    source: str
    file: str
    samples: np.ndarray
    shots: list[int]
    others: list[tuple[int, str]] = field(default_factory=list)
    stops: list[int] = field(default_factory=list)


@dataclass
class Gun:
    """Recordings of one gun of one source; a string uses one gun. `whole`: a real rapid
    string used as it is, with its own splits."""
    source: str
    name: str
    files: list[ShotFile]
    whole: bool = False


@dataclass
class Material:
    guns: list[Gun]
    gun_weights: list[float]
    rooms: dict[str, np.ndarray]          # trimmed so the direct sound is at index 0
    large_rooms: list[str]
    commands: list[tuple[str, np.ndarray]]
    crowds: list[tuple[str, np.ndarray]]
    handling: list[tuple[str, np.ndarray]]
    backgrounds: list[tuple[str, np.ndarray]]


def db(value: float) -> float:
    return 10 ** (value / 20)


def cut(shot_file: ShotFile, k: int) -> tuple[int, int, int]:
    """(start, onset, end) in the file of shot k: from 10 ms before the onset to the next shot
    or separate event, at most 1 s after the onset."""
    onset = shot_file.shots[k]
    start = max(0, onset - int(PRE_S * RATE))
    later = [s for s in shot_file.shots + shot_file.stops if s > onset]
    end = min([onset + int(TAIL_MAX_S * RATE), shot_file.samples.size] + later)
    return start, onset, end


def faded(piece: np.ndarray, fade_in: int) -> np.ndarray:
    out = piece.astype(np.float64).copy()
    if fade_in > 0:
        out[:fade_in] *= 0.5 - 0.5 * np.cos(np.linspace(0, np.pi, fade_in))
    fade_out = min(int(FADE_OUT_S * RATE), out.size // 2)
    if fade_out > 0:
        out[-fade_out:] *= 0.5 + 0.5 * np.cos(np.linspace(0, np.pi, fade_out))
    return out


def convolve(signal: np.ndarray, response: np.ndarray) -> np.ndarray:
    size = signal.size + response.size - 1
    n = 1 << (size - 1).bit_length()
    return np.fft.irfft(np.fft.rfft(signal, n) * np.fft.rfft(response, n), n)[:size]


def splits(rng: np.random.Generator, count: int) -> list[float]:
    out = [float(rng.uniform(*DOUBLE_S)) if rng.random() < DOUBLE_SHARE
           else float(rng.uniform(*SPLIT_S)) for _ in range(count - 1)]
    if count >= 5 and rng.random() < 0.4:
        out[int(rng.integers(1, count - 2))] = float(rng.uniform(*RELOAD_S))
    return out


def shot_track(rng: np.random.Generator, gun: Gun, count: int) -> tuple[np.ndarray, list, list]:
    """A string of one gun: (samples, shots, others) with times in samples from the track's
    start; shot records carry source, file and shot index, the first onset at PRE."""
    if gun.whole:
        f = gun.files[0]
        start = max(0, f.shots[0] - int(0.3 * RATE))
        end = min(f.samples.size, f.shots[-1] + int(0.8 * RATE))
        track = faded(f.samples[start:end], int(0.02 * RATE))
        shots = [{"at": s - start, "file": f.file, "shot_index": k}
                 for k, s in enumerate(f.shots)]
        others = [(s - start, kind) for s, kind in f.others if start <= s < end]
        return track, shots, others
    cuts = [(f, k) for f in gun.files for k in range(len(f.shots))]
    gaps = splits(rng, count)
    onsets = [int(PRE_S * RATE)]
    for gap in gaps:
        onsets.append(onsets[-1] + int(round(gap * RATE)))
    picks = [cuts[int(rng.integers(len(cuts)))] for _ in range(count)]
    pieces = []
    for (f, k), at in zip(picks, onsets):
        start, onset, end = cut(f, k)
        pieces.append((at - (onset - start), faded(f.samples[start:end], onset - start), f, k,
                       start))
    track = np.zeros(max(p[0] + p[1].size for p in pieces))
    shots, others = [], []
    for offset, piece, f, k, start in pieces:
        track[offset:offset + piece.size] += piece * db(float(rng.uniform(-1.5, 1.5)))
        shots.append({"at": offset + f.shots[k] - start, "file": f.file, "shot_index": k})
        end = start + piece.size
        others += [(offset + s - start, kind) for s, kind in f.others if start <= s < end]
    return track, shots, others


def beep_tone(rng: np.random.Generator) -> tuple[np.ndarray, dict]:
    """A timer's square-ish tone, 1.5-3.3 kHz, 0.25-0.8 s, 2 ms attack, 5 ms release."""
    hz = float(rng.uniform(*BEEP_HZ))
    length = int(rng.uniform(*BEEP_S) * RATE)
    t = np.arange(length) / RATE
    tone = sum(np.sin(2 * np.pi * hz * h * t) / h for h in (1, 3, 5) if hz * h < 20000)
    envelope = np.minimum(1.0, np.minimum(t / 0.002, (length - np.arange(length)) / (0.005 * RATE)))
    return tone * envelope, {"template": "composer-tone", "frequency_hz": round(hz, 1),
                             "duration": round(length / RATE, 4)}


def _place(mix: np.ndarray, at: int, piece: np.ndarray) -> np.ndarray:
    if at + piece.size > mix.size:
        mix = np.concatenate([mix, np.zeros(at + piece.size - mix.size)])
    mix[at:at + piece.size] += piece
    return mix


def _peak(x: np.ndarray) -> float:
    return float(np.abs(x).max()) if x.size else 0.0


def _scaled(piece: np.ndarray, peak: float) -> np.ndarray:
    return piece * (peak / max(_peak(piece), 1e-12))


def _pick(rng, items):
    return items[int(rng.integers(len(items)))]


def compose(rng: np.random.Generator, material: Material) -> tuple[np.ndarray, dict]:
    """One run: (float samples before clipping, truth with times in samples)."""
    roll = rng.random()
    total = 0.0
    for strings, share in STRINGS_PER_VIDEO:
        total += share
        if roll < total:
            break
    mix = np.zeros(0)
    truth = {"strings": [], "neighbour_shots": [], "other": [], "distractors": []}
    t = int(rng.uniform(1.0, 2.0) * RATE)
    for number in range(strings):
        gun = material.guns[int(rng.choice(len(material.guns), p=material.gun_weights))]
        count = int(rng.integers(SHOTS_PER_STRING[0], SHOTS_PER_STRING[1] + 1))
        track, shots, others = shot_track(rng, gun, count)
        clipped = rng.random() < CLIPPED_SHARE
        level = float(rng.uniform(*DRIVE_DB)) if clipped else float(rng.uniform(*STRING_LEVEL_DBFS))
        peak = db(level)
        name, command = _pick(rng, material.commands)
        command = _scaled(command, min(1.0, peak) * db(float(rng.uniform(*COMMAND_RELATIVE_DB))))
        mix = _place(mix, t, command)
        truth["distractors"].append({"kind": "voice", "start": t, "end": t + command.size,
                                     "origin": name, "role": "command"})
        beep_at = t + command.size + int(rng.uniform(*COMMAND_TO_BEEP_S) * RATE)
        beep, beep_info = beep_tone(rng)
        room = None
        if rng.random() < BEEP_ROOM_SHARE:
            room = _pick(rng, sorted(material.rooms))
            beep = convolve(beep, material.rooms[room])
        relative = float(rng.uniform(*BEEP_RELATIVE_DB))
        mix = _place(mix, beep_at, _scaled(beep, min(1.0, peak) * db(relative)))
        first = beep_at + int(rng.uniform(*BEEP_TO_SHOT_S) * RATE)
        start = first - shots[0]["at"]
        mix = _place(mix, start, _scaled(track, peak))
        truth["strings"].append({
            "index": number, "source": gun.source, "gun": gun.name, "whole": gun.whole,
            "level_dbfs": round(level, 2), "clipped": clipped, "peak": peak,
            "beep": {"at": beep_at, "source": beep_info["template"], "room": room or "none",
                     "relative_db": round(relative, 2), **beep_info},
            "shots": [{"at": start + s["at"], "source": gun.source, "file": s["file"],
                       "shot_index": s["shot_index"]} for s in shots],
        })
        truth["other"] += [{"at": start + at, "kind": kind, "origin": gun.source}
                           for at, kind in others]
        t = start + track.size + int(rng.uniform(2.0, 5.0) * RATE)
    end = t
    strings_truth = truth["strings"]

    def nearest_peak(at: int, length: int) -> float:
        """The quietest string that the span overlaps (from its beep to 1 s after its last
        shot), else the nearest one: a distractor's level is relative to what it lies under."""
        under = [s for s in strings_truth
                 if s["beep"]["at"] < at + length and at < s["shots"][-1]["at"] + RATE]
        near = under or [min(strings_truth, key=lambda s: abs(s["shots"][0]["at"] - at))]
        return min(1.0, min(s["peak"] for s in near))

    if rng.random() < NEIGHBOUR_SHARE:
        guns = [g for g in material.guns if not g.whole]
        gun = _pick(rng, guns)
        track, shots, _ = shot_track(rng, gun, int(rng.integers(2, 9)))
        room = _pick(rng, material.large_rooms)
        wet = convolve(track, material.rooms[room])
        at = int(rng.uniform(0.5, max(0.6, end / RATE - 2.0)) * RATE)
        peak = nearest_peak(at, wet.size) * db(float(rng.uniform(*NEIGHBOUR_RELATIVE_DB)))
        mix = _place(mix, at, _scaled(wet, peak))
        truth["neighbour_shots"] += [{"at": at + s["at"], "source": gun.source, "file": s["file"],
                                      "shot_index": s["shot_index"], "room": room} for s in shots]
    for share, pool, rel, kind in ((CROWD_SHARE, material.crowds, CROWD_RELATIVE_DB, "voice"),
                                   (HANDLING_SHARE, material.handling, HANDLING_RELATIVE_DB,
                                    "handling")):
        if pool and rng.random() < share:
            name, piece = _pick(rng, pool)
            if kind == "voice":
                length = int(rng.uniform(2.0, 6.0) * RATE)
                first = int(rng.integers(0, max(1, piece.size - length)))
                piece = faded(piece[first:first + length], int(0.05 * RATE))
            at = int(rng.uniform(0.2, max(0.3, end / RATE - piece.size / RATE)) * RATE)
            piece = _scaled(piece, nearest_peak(at, piece.size) * db(float(rng.uniform(*rel))))
            mix = _place(mix, at, piece)
            truth["distractors"].append({"kind": kind, "start": at, "end": at + piece.size,
                                         "origin": name, "role": "nearby"})
    mix = _place(mix, end + int(1.5 * RATE) - 1, np.zeros(1))
    quietest = min(min(1.0, s["peak"]) for s in strings_truth)
    mix += background(rng, material, mix.size,
                      quietest * db(float(rng.uniform(*BACKGROUND_RMS_RELATIVE_DB))), truth)
    return mix, truth


def background(rng: np.random.Generator, material: Material, length: int, rms: float,
               truth: dict) -> np.ndarray:
    """Real background segments one after another with 50 ms cross-fades, each at the RMS
    level `rms` (a peak would let one crackle set the level of the whole segment)."""
    out = np.zeros(length)
    fade = int(0.05 * RATE)
    at, used = 0, []
    while at < length:
        name, piece = _pick(rng, material.backgrounds)
        piece = faded(piece, fade)
        piece = (piece * (rms / max(float(np.sqrt(np.mean(piece ** 2))), 1e-12)))[:length - at]
        out[at:at + piece.size] += piece
        used.append(name)
        if at + piece.size >= length:
            break
        at += max(1, piece.size - fade)
    truth["background"] = {"segments": used, "rms": rms}
    return out
