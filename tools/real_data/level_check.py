#!/usr/bin/python3
"""Does the analysis read the recording's level? The same soundtrack at 0, -12, -24 and -30 dB,
exactly, through the export, and every difference.

    tools/real_data/level_check.py VIDEO... [--gains 0,-12,-24,-30] [--program PATH]
        [--work DIR] [--jobs 2] [--within-db 40] [--json OUT]

Each video's soundtrack is decoded as the program decodes it (ffmpeg to mono signed 16-bit at
48 kHz), each sample multiplied by the gain and rounded (clipped at the 16-bit range, which a
gain of at most 0 dB never reaches), and wrapped losslessly into Matroska with the video's own
picture stream copied; the copies of one gain share a folder and keep the video's name, so the
timer-data text is comparable as it is. Each gain's copies go through one export run with the
default settings. Against the 0 dB copy it compares the timer-data text, the accepted shot
times, the string starts (the beeps the strings start from) and every candidate (matched by
onset within 1 ms) whose peak stands within --within-db of the recording's loudest sample: its
onset, its acceptance and its primary, recovery and prominence scores. It prints the worst
score difference and every decision that changed.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_runs  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RATE = 48000
SCORES = ("original_probability", "enhanced_probability", "prominence_probability")
MATCH_S = 0.001
PEAK_WINDOW_S = (0.001, 0.010)


class CheckError(Exception):
    pass


def decode(path: str) -> np.ndarray:
    return program_runs.soundtrack(path, CheckError)


def scaled(samples: np.ndarray, gain_db: float) -> np.ndarray:
    """Each sample times the gain, rounded half to even, within the 16-bit range."""
    if gain_db == 0:
        return samples.copy()
    out = np.round(samples.astype(np.float64) * 10 ** (gain_db / 20))
    return np.clip(out, -32768, 32767).astype(np.int16)


def wrap(video: str, pcm: np.ndarray, out: str) -> None:
    os.makedirs(os.path.dirname(out), exist_ok=True)
    result = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", video, "-f", "s16le", "-ar", str(RATE),
         "-ac", "1", "-i", "pipe:0", "-map", "0:v:0", "-map", "1:a", "-c:v", "copy", "-c:a",
         "pcm_s16le", out], input=pcm.astype("<i2").tobytes(), capture_output=True)
    if result.returncode != 0:
        raise CheckError(f"ffmpeg could not write {out}: {result.stderr.decode().strip()}")
    if not np.array_equal(decode(out), pcm):
        raise CheckError(f"{out} does not hold the scaled samples exactly.")


def export(program: str, videos: list[str]) -> list[dict]:
    return program_runs.export_manifest(program, videos, "vz-level-check-", CheckError)["videos"]


def candidate_peaks(pcm: np.ndarray, times: list[float]) -> list[float]:
    """Each candidate's own peak in dB relative to the recording's loudest sample."""
    loudest = max(1, int(np.abs(pcm.astype(np.int32)).max()))
    out = []
    for t in times:
        a = max(0, int((t - PEAK_WINDOW_S[0]) * RATE))
        b = max(a + 1, int((t + PEAK_WINDOW_S[1]) * RATE))
        peak = int(np.abs(pcm[a:b].astype(np.int32)).max(initial=0))
        out.append(20 * math.log10(max(peak, 1) / loudest))
    return out


def _score(record: dict, key: str) -> float | None:
    value = record.get(key)
    return float(value) if isinstance(value, (int, float)) and math.isfinite(value) else None


def compare(reference: dict, other: dict, peaks_db: list[float], within_db: float) -> dict:
    """Differences of one scaled copy against the 0 dB copy of the same video."""
    changes = []
    if reference["timer_data"] != other["timer_data"]:
        changes.append({"what": "timer data", "at_0db": reference["timer_data"],
                        "scaled": other["timer_data"]})
    for key, what in (("shot_times", "accepted shots"), ("string_starts", "string starts")):
        a, b = reference[key], other[key]
        if a != b:
            changes.append({"what": what, "only_at_0db": sorted(set(a) - set(b)),
                            "only_scaled": sorted(set(b) - set(a))})
    worst = {"difference": 0.0}
    compared = 0
    theirs = sorted(other["candidate_evidence"], key=lambda c: c["timestamp"])
    times = [c["timestamp"] for c in theirs]
    for record, peak_db in zip(reference["candidate_evidence"], peaks_db):
        if peak_db < -within_db:
            continue
        t = record["timestamp"]
        k = int(np.searchsorted(times, t))
        near = [theirs[i] for i in (k - 1, k) if 0 <= i < len(theirs)
                and abs(theirs[i]["timestamp"] - t) <= MATCH_S + 1e-9]
        if not near:
            changes.append({"what": "candidate missing", "time": t, "peak_db": round(peak_db, 1)})
            continue
        match = min(near, key=lambda c: abs(c["timestamp"] - t))
        compared += 1
        if match["timestamp"] != t:
            changes.append({"what": "candidate onset", "time": t, "scaled": match["timestamp"]})
        if bool(match["accepted"]) != bool(record["accepted"]):
            changes.append({"what": "candidate accepted" if match["accepted"]
                            else "candidate rejected", "time": t, "peak_db": round(peak_db, 1)})
        for key in SCORES:
            a, b = _score(record, key), _score(match, key)
            if (a is None) != (b is None):
                changes.append({"what": f"{key} present", "time": t})
            elif a is not None and abs(a - b) > worst["difference"]:
                worst = {"difference": abs(a - b), "time": t, "score": key, "at_0db": a,
                         "scaled": b, "peak_db": round(peak_db, 1)}
    return {"changes": changes, "worst": worst, "candidates_compared": compared}


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Check that the analysis does not depend on "
                                                 "the recording's gain.")
    parser.add_argument("videos", nargs="+")
    parser.add_argument("--gains", default="0,-12,-24,-30", help="Gains in dB, 0 first.")
    parser.add_argument("--program", default=os.path.join(REPO, "build", "bin", "vuzudera-zodezo"))
    parser.add_argument("--work", help="Keep the scaled copies in this folder.")
    parser.add_argument("--jobs", type=int, default=2, help="Export runs at a time.")
    parser.add_argument("--within-db", type=float, default=40.0)
    parser.add_argument("--json", help="Also write every difference to this file.")
    args = parser.parse_args(argv)
    gains = [float(g) for g in args.gains.split(",")]
    if gains[0] != 0 or any(g > 0 for g in gains):
        print("--gains must start with 0 and hold no gain above 0 dB.", file=sys.stderr)
        return 2
    names = [os.path.basename(v).rsplit(".", 1)[0] + ".mkv" for v in args.videos]
    if len(set(names)) != len(names):
        print("Two videos share a name; give each video once.", file=sys.stderr)
        return 2
    scratch = None if args.work else tempfile.TemporaryDirectory(prefix="vz-level-copies-")
    work = os.path.abspath(args.work or scratch.name)
    try:
        pcms = [decode(v) for v in args.videos]
        folders = {g: os.path.join(work, f"gain{g:+g}dB") for g in gains}
        for video, pcm, name in zip(args.videos, pcms, names):
            for g in gains:
                wrap(video, scaled(pcm, g), os.path.join(folders[g], name))
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            runs = dict(zip(gains, pool.map(
                lambda g: export(args.program, [os.path.join(folders[g], n) for n in names]),
                gains)))
    except CheckError as error:
        print(error, file=sys.stderr)
        return 1
    finally:
        if scratch:
            scratch.cleanup()
    report = {"gains_db": gains, "within_db": args.within_db, "videos": []}
    worst = {"difference": 0.0}
    changed = 0
    for i, (video, pcm) in enumerate(zip(args.videos, pcms)):
        reference = runs[0.0][i]
        peaks = candidate_peaks(pcm, [c["timestamp"] for c in reference["candidate_evidence"]])
        entry = {"video": video, "by_gain": {}}
        for g in gains[1:]:
            result = compare(reference, runs[g][i], peaks, args.within_db)
            entry["by_gain"][f"{g:+g}"] = result
            changed += len(result["changes"])
            if result["worst"]["difference"] > worst["difference"]:
                worst = dict(result["worst"], video=video, gain_db=g)
            for change in result["changes"]:
                print(f"{os.path.basename(video)} at {g:+g} dB: {json.dumps(change)}")
        report["videos"].append(entry)
    kinds: dict[str, int] = {}
    for entry in report["videos"]:
        for result in entry["by_gain"].values():
            for change in result["changes"]:
                kinds[change["what"]] = kinds.get(change["what"], 0) + 1
    report.update(worst=worst, decisions_changed=changed, changes_by_kind=kinds)
    if kinds:
        print("Changes by kind: " + ", ".join(f"{k}: {n}" for k, n in sorted(kinds.items())) + ".")
    print(f"Level check: {len(args.videos)} video(s) at {', '.join(f'{g:+g}' for g in gains)} dB; "
          f"{changed} decision(s) changed; worst score difference within {args.within_db:g} dB "
          f"of the loudest sample: {worst['difference']:.4f}"
          + (f" ({os.path.basename(worst['video'])} at {worst['gain_db']:+g} dB, "
             f"{worst['score']} at {worst['time']:.4f} s: {worst['at_0db']:.4f} -> "
             f"{worst['scaled']:.4f})" if worst["difference"] > 0 else "") + ".")
    if args.json:
        with open(args.json, "w") as handle:
            json.dump(report, handle, indent=1)
            handle.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
