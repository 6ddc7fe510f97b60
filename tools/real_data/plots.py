"""Small PNG pictures of sound for checking labels and composed soundtracks by eye, with numpy
only: a waveform (min/max per column) with its envelope in dB and marked times, and a
spectrogram. Pixels are RGB uint8 arrays; `write_png` stores one as an 8-bit RGB PNG."""

from __future__ import annotations

import struct
import zlib

import numpy as np

BACKGROUND = (255, 255, 255)
WAVE = (40, 70, 160)
ENVELOPE = (220, 120, 20)
GRID = (225, 225, 225)
COLOURS = {"shot": (200, 0, 0), "other": (0, 150, 0), "beep": (150, 0, 200),
           "neighbour": (0, 170, 200), "voice": (120, 120, 120), "mark": (0, 0, 0)}


def write_png(path: str, pixels: np.ndarray) -> None:
    height, width, _ = pixels.shape
    raw = b"".join(b"\x00" + pixels[y].astype(np.uint8).tobytes() for y in range(height))

    def chunk(kind: bytes, data: bytes) -> bytes:
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as handle:
        handle.write(b"\x89PNG\r\n\x1a\n")
        handle.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        handle.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        handle.write(chunk(b"IEND", b""))


def _canvas(width: int, height: int) -> np.ndarray:
    pixels = np.empty((height, width, 3), np.uint8)
    pixels[:] = BACKGROUND
    return pixels


def waveform(samples: np.ndarray, rate: float, start: float, end: float, marks=(),
             width: int = 1400, height: int = 300, floor_db: float = -60.0) -> np.ndarray:
    """Top half: the samples from `start` to `end` seconds (full scale = 1.0); bottom half: the
    peak envelope in dB from `floor_db` to 0 with a line every 10 dB. `marks`: (seconds, kind)
    pairs drawn as vertical lines in the kind's colour across both halves."""
    pixels = _canvas(width, height)
    half = height // 2
    first, last = int(np.floor(start * rate)), int(np.ceil(end * rate))
    span = max(1, last - first)
    edges = first + (np.arange(width + 1) * span) // width  # may start before the first sample
    for db in range(int(floor_db), 1, 10):
        y = half + int((db / floor_db) * (half - 1))
        pixels[y, :] = GRID
    pixels[half // 2, :] = GRID
    for x in range(width):
        a, b = edges[x], max(edges[x] + 1, edges[x + 1])
        piece = samples[max(0, a):max(0, b)]
        if piece.size == 0:
            continue
        lo, hi = float(piece.min()), float(piece.max())
        y0 = int((1 - min(1.0, hi)) * (half // 2 - 1))
        y1 = int((1 - max(-1.0, lo)) * (half // 2 - 1))
        pixels[max(0, y0):min(half, y1 + 1), x] = WAVE
        peak = max(abs(lo), abs(hi), 1e-9)
        db = max(floor_db, 20 * np.log10(peak))
        y = half + int((db / floor_db) * (half - 1))
        pixels[min(height - 1, y):min(height, y + 2), x] = ENVELOPE
    for seconds, kind in marks:
        x = int((seconds - start) / max(1e-9, end - start) * width)
        if 0 <= x < width:
            pixels[:, x] = COLOURS.get(kind, COLOURS["mark"])
    return pixels


def spectrogram(samples: np.ndarray, rate: float, start: float, end: float, marks=(),
                width: int = 1400, height: int = 256, fft: int = 1024,
                top_hz: float = 12000.0, range_db: float = 80.0) -> np.ndarray:
    """Log-magnitude spectrogram from 0 to `top_hz` (low frequencies at the bottom), each
    picture relative to its own loudest bin, over `range_db`."""
    first, last = int(max(0, start * rate)), int(min(len(samples), end * rate))
    piece = samples[first:last].astype(np.float64)
    hops = np.linspace(0, max(0, len(piece) - fft), width).astype(int)
    window = np.hanning(fft)
    frames = np.stack([np.pad(piece[h:h + fft], (0, max(0, fft - len(piece[h:h + fft]))))
                       for h in hops]) * window
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    bins = int(min(power.shape[1], top_hz / (rate / fft)))
    db = 10 * np.log10(power[:, :bins] + 1e-20)
    db = np.clip((db - (db.max() - range_db)) / range_db, 0, 1)
    rows = np.linspace(bins - 1, 0, height).astype(int)
    grey = (255 * (1 - db[:, rows].T)).astype(np.uint8)
    pixels = np.repeat(grey[:, :, None], 3, axis=2)
    for seconds, kind in marks:
        x = int((seconds - start) / max(1e-9, end - start) * width)
        if 0 <= x < width:
            pixels[:8, x] = COLOURS.get(kind, COLOURS["mark"])
            pixels[-8:, x] = COLOURS.get(kind, COLOURS["mark"])
    return pixels


def stack(*pictures: np.ndarray, gap: int = 6) -> np.ndarray:
    width = max(p.shape[1] for p in pictures)
    parts = []
    for picture in pictures:
        padded = _canvas(width, picture.shape[0])
        padded[:, :picture.shape[1]] = picture
        parts += [padded, np.full((gap, width, 3), 160, np.uint8)]
    return np.concatenate(parts[:-1], axis=0)
