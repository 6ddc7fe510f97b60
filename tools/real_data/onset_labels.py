#!/usr/bin/python3
"""Shot onsets in real recordings, proposed by a rule independent of the program, for checking
by eye.

    tools/real_data/onset_labels.py propose SOURCE PATH... [--channel N] [--rise-db 12]
                                    [--out TABLE.json]
    tools/real_data/onset_labels.py record SOURCE ROLE PATH... [--out TABLE.json]
    tools/real_data/onset_labels.py plot TABLE.json PNG_DIR

`propose` reads each PATH of the source's repository at its commit (tools/real_data/
bench_sources.py) and writes a draft table: per file its sha256, rate, channel and the proposed
shot onsets. `record` writes the checksums and formats of files used as rooms, voices or
handling sounds. `plot` renders, per file of a table, its whole waveform with the labelled onsets
(red) and "other" events (green), and one zoom per shot from 20 ms before to 60 ms after its
onset, so each label can be checked and corrected by hand in the table.

The rule, on the first difference of the samples: a shot starts where the RMS level of the
next 1 ms rises at least 12 dB (--rise-db) above that of the 30 ms before (ending 1 ms earlier;
before the file's start, its quiet level) and its peak is above 30 dB under the file's loudest
sample; the onset is the first sample of that millisecond above max(2x the preceding 30 ms
peak, 5 % of the peak of the next 5 ms; at most half that peak), the start of the rise. After a
shot the next one is searched 50 ms later.
"""

from __future__ import annotations

import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_sources  # noqa: E402
import plots  # noqa: E402

RISE_DB = 12.0
FLOOR_DB = -30.0
WINDOW_S = 0.001
BEFORE_S = 0.030
GAP_S = 0.001
RETRIGGER_S = 0.050


def sliding_max(values: np.ndarray, width: int) -> np.ndarray:
    """out[n] = max(values[n : n + width]) (shorter at the end)."""
    padded = np.concatenate([values, np.zeros(width - 1, values.dtype)])
    view = np.lib.stride_tricks.sliding_window_view(padded, width)
    return view.max(axis=1)


def _window_rms(power: np.ndarray, width: int) -> np.ndarray:
    """out[n] = RMS of the samples n .. n + width - 1 (zero past the end)."""
    total = np.concatenate([[0.0], np.cumsum(power)])
    ends = np.minimum(np.arange(power.size) + width, power.size)
    return np.sqrt((total[ends] - total[:power.size]) / width)


def propose_onsets(samples: np.ndarray, rate: int, rise_db: float = RISE_DB) -> list[int]:
    # The first difference: a shot's front is broadband, while the hum, music and voices that
    # real recordings carry under the shots lie mostly low.
    magnitude = np.abs(np.diff(samples.astype(np.float64), prepend=0.0))
    if magnitude.size == 0 or magnitude.max() == 0:
        return []
    window = max(1, int(round(WINDOW_S * rate)))
    before = max(1, int(round(BEFORE_S * rate)))
    gap = max(1, int(round(GAP_S * rate)))
    # Energy, not peaks: a noisy recording's spikes raise the peak of the time before a shot
    # far more than its energy.
    ahead = _window_rms(magnitude ** 2, window)
    behind_all = _window_rms(magnitude ** 2, before)
    peak_ahead = sliding_max(magnitude, window)
    peak_behind = sliding_max(magnitude, before)
    floor = magnitude.max() * 10 ** (FLOOR_DB / 20)
    # The quiet part of the file (its 20th percentile of 30 ms levels) stands for the time before
    # the first sample, so a file that starts with a shot still gets its onset.
    quiet = float(np.percentile(behind_all, 20))
    quiet_peak = float(np.percentile(peak_behind, 20))
    rise = 10 ** (rise_db / 20)
    onsets: list[int] = []
    n = 0
    while n < magnitude.size:
        start = n - gap - before
        behind = behind_all[start] if start >= 0 else quiet
        if peak_ahead[n] >= floor and ahead[n] >= rise * max(behind, 1e-12):
            base = peak_behind[start] if start >= 0 else quiet_peak
            peak = magnitude[n:n + int(0.005 * rate)].max()
            threshold = min(max(2 * base, 0.05 * peak), 0.5 * peak)
            onset = n + int(np.argmax(magnitude[n:n + window] > threshold))
            onsets.append(onset)
            n = onset + int(RETRIGGER_S * rate)
        else:
            n += 1
    return onsets


def propose(source: str, paths: list[str], channel: int, rise_db: float) -> dict:
    repository = bench_sources.REPOSITORIES[source]
    files = []
    for path in paths:
        data = bench_sources.read_file(source, path)
        samples, rate = bench_sources.decode(data, channel)
        files.append({
            "file": path, "sha256": bench_sources.sha256(data), "sample_rate": rate,
            "channel": channel, "samples": int(samples.size),
            "shots": [{"onset_sample": s, "onset_seconds": round(s / rate, 6)}
                      for s in propose_onsets(samples, rate, rise_db)],
            "other": [],
        })
        print(f"{path}: {len(files[-1]['shots'])} shot(s) proposed.", file=sys.stderr)
    return {"source": source, "repository_key": source, **repository, "role": "shots",
            "files": files}


def record(source: str, role: str, paths: list[str]) -> dict:
    """A table of files used whole or in segments (rooms, voices, handling): checksums and
    formats only; segments are added by hand."""
    files = []
    for path in paths:
        data = bench_sources.read_file(source, path)
        samples, rate = bench_sources.decode(data, 0)
        files.append({"file": path, "sha256": bench_sources.sha256(data), "sample_rate": rate,
                      "channel": 0, "samples": int(samples.size)})
    return {"source": f"{role}-{source}", "repository_key": source,
            **bench_sources.REPOSITORIES[source], "role": role, "files": files}


def plot(table_path: str, out_dir: str) -> None:
    with open(table_path, encoding="utf-8") as handle:
        table = json.load(handle)
    os.makedirs(out_dir, exist_ok=True)
    for number, entry in enumerate(table["files"]):
        data = bench_sources.checked_file(table, entry)
        samples, rate = bench_sources.decode(data, entry["channel"])
        peak = max(float(np.abs(samples).max()), 1e-9)
        scaled = samples / peak
        marks = [(s["onset_seconds"], "shot") for s in entry["shots"]]
        marks += [(o["seconds"], "other") for o in entry.get("other", [])]
        duration = samples.size / rate
        pictures = [plots.waveform(scaled, rate, 0, duration, marks, width=1500, height=260)]
        zooms = [plots.waveform(scaled, rate, s["onset_seconds"] - 0.02, s["onset_seconds"] + 0.06,
                                marks, width=296, height=200) for s in entry["shots"]]
        for row in range(0, len(zooms), 5):
            pictures.append(np.concatenate(
                [np.pad(z, ((0, 0), (0, 4), (0, 0)), constant_values=160)
                 for z in zooms[row:row + 5]], axis=1))
        name = f"{table['source']}-{number:02d}-{os.path.basename(entry['file'])[:40]}.png"
        plots.write_png(os.path.join(out_dir, name), plots.stack(*pictures))
        print(f"{name}: peak {20 * np.log10(peak):.1f} dBFS, {len(entry['shots'])} shot(s).")


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Propose and plot shot onset labels.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("propose")
    p.add_argument("source", choices=sorted(bench_sources.REPOSITORIES))
    p.add_argument("paths", nargs="+")
    p.add_argument("--channel", type=int, default=0)
    p.add_argument("--rise-db", type=float, default=RISE_DB,
                   help="Lower for a noisy recording whose shots rise less above its noise.")
    p.add_argument("--out")
    r = sub.add_parser("record")
    r.add_argument("source", choices=sorted(bench_sources.REPOSITORIES))
    r.add_argument("role", choices=["room", "voice", "handling"])
    r.add_argument("paths", nargs="+")
    r.add_argument("--out")
    q = sub.add_parser("plot")
    q.add_argument("table")
    q.add_argument("png_dir")
    args = parser.parse_args(argv)
    try:
        if args.command in ("propose", "record"):
            table = (propose(args.source, args.paths, args.channel, args.rise_db)
                     if args.command == "propose" else record(args.source, args.role, args.paths))
            text = json.dumps(table, indent=1) + "\n"
            if args.out:
                with open(args.out, "w", encoding="utf-8") as handle:
                    handle.write(text)
            else:
                sys.stdout.write(text)
        else:
            plot(args.table, args.png_dir)
    except bench_sources.SourceError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
