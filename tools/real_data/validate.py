#!/usr/bin/python3
"""Real validation: the program's export on held-out ShotSpotter recordings, scored by shot.

    tools/real_data/validate.py DATASET_DIR [--program build/bin/vuzudera-zodezo]
        [--split validation] [--limit N] [--batch 40] [--snr-db 20] [--json OUT]
        [--keep-results DIR]

DATASET_DIR holds real/ as tools/real_data/assemble.py writes it. The export command takes
video files only, so each 12 kHz WAV is wrapped once, losslessly, into a Matroska file with a
16x16 black picture (cached in DATASET_DIR/real-wrapped/, named by content). Batches of files go through one
export run each, one run at a time, with the program's default settings, so the figures are
those of the program's thresholds. Scoring rules: tools/real_data/scoring.py.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_runs  # noqa: E402
import scoring  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def wrap(wav: str, mkv: str) -> None:
    """A video the export command accepts, with the recording's samples unchanged."""
    if os.path.exists(mkv):  # the name carries the recording's checksum
        return
    os.makedirs(os.path.dirname(mkv), exist_ok=True)
    temporary = mkv[:-4] + ".partial.mkv"
    result = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=black:s=16x16:r=25",
         "-i", wav, "-map", "0:v", "-map", "1:a", "-shortest", "-c:v", "libx264", "-preset",
         "ultrafast", "-tune", "stillimage", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", temporary],
        capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"ffmpeg could not wrap {wav}: {result.stderr.strip()}")
    os.replace(temporary, mkv)


def run_export(program: str, videos: list[str], keep: str | None, batch_number: int) -> list[dict]:
    data = program_runs.export_manifest(program, videos, "vz-real-validate-")
    return program_runs.kept_videos(data, videos, keep, batch_number)


def select(rows: list[dict], split: str, limit: int | None) -> list[dict]:
    chosen = sorted((r for r in rows if r["split"] == split), key=lambda r: r["file"])
    if limit and limit < len(chosen):
        step = len(chosen) / limit  # spread over every test instead of the first few
        chosen = [chosen[int(i * step)] for i in range(limit)]
    return chosen


def lane_score(record: dict) -> float:
    values = [record.get("original_probability"), record.get("enhanced_probability"),
              record.get("prominence_probability")]
    return max((v for v in values if isinstance(v, (int, float)) and math.isfinite(v)),
               default=0.0)


def report(rows: list[dict], scores: list[scoring.FileScore], seconds: float, args) -> dict:
    overall = scoring.summary(scores)
    groups = {}
    def part(keep) -> dict:
        return scoring.summary([s for r, s in zip(rows, scores) if keep(r)])

    groups["clipped"] = part(lambda r: r["clipped"])
    groups["not clipped"] = part(lambda r: not r["clipped"])
    for firearm in sorted({r["firearm"] for r in rows}):
        groups[firearm] = part(lambda r, firearm=firearm: r["firearm"] == firearm)
    offsets = [o for s in scores for o in s.hit_offsets]
    misses = [m for s in scores for m in s.missed]
    no_candidate = sum(1 for _t, c in misses if c is None)
    rejected = [lane_score(c) for _t, c in misses if c is not None]
    print(f"Real validation: {args.split} split, {overall['files']} recording(s), shots with pulse "
          f"SNR >= {args.snr_db:g} dB required, one-to-one within "
          f"{scoring.TOLERANCE_SECONDS * 1000:g} ms, {seconds:.0f} s.")
    print(f"{'group':<32}{'files':>6}{'shots':>7}{'hits':>6}{'false':>7}"
          f"{'R':>8}{'P':>8}{'F1':>8}{'cand':>8}")
    for name, s in [("overall", overall)] + list(groups.items()):
        print(f"{name:<32}{s['files']:>6}{s['required_shots']:>7}{s['hits']:>6}"
              f"{s['false_shots']:>7}{s['recall']:>8.3f}{s['precision']:>8.3f}{s['f1']:>8.3f}"
              f"{s['candidate_share']:>8.3f}")
    print("R/P/F1: required shots found / detections that are required shots; detections on "
          "weaker or unreported shots are left out. cand: share of required shots with any "
          "candidate within the tolerance (the manifest's evidence records).")
    print(f"False shots on a reported non-shot pulse (echo, reflection, other impulse): "
          f"{overall['false_on_other_pulse']} of {overall['false_shots']}; detections on weaker "
          f"or unreported shots (ignored): {overall['ignored_detections']}.")
    if offsets:
        print(f"Detection minus pulse onset on hits: median "
              f"{statistics.median(offsets) * 1000:.1f} ms, range {min(offsets) * 1000:.1f} "
              f"to {max(offsets) * 1000:.1f} ms.")
    if misses:
        bands = [(0.0, 0.01), (0.01, 0.1), (0.1, 0.5), (0.5, 0.99), (0.99, 1.01)]
        counts = ", ".join(f"{lo:g}-{min(hi, 1):g}: {sum(1 for v in rejected if lo <= v < hi)}"
                           for lo, hi in bands)
        print(f"Missed required shots: {len(misses)}; without a candidate within the tolerance: "
              f"{no_candidate}; with one the models rejected: {len(rejected)} (best lane score "
              f"{counts}).")
    return {"overall": overall, "groups": groups, "seconds": seconds,
            "median_hit_offset_ms": statistics.median(offsets) * 1000 if offsets else None,
            "missed": len(misses), "missed_without_candidate": no_candidate,
            "missed_rejected_lane_scores": rejected}


def _finite(value):
    """Undefined ratios (no shot to find, nothing detected) as null: JSON has no NaN."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {k: _finite(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_finite(v) for v in value]
    return value


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Score the program's shots on held-out real "
                                                 "recordings.")
    parser.add_argument("dataset_dir")
    parser.add_argument("--program", default=os.path.join(REPO, "build", "bin", "vuzudera-zodezo"))
    parser.add_argument("--split", default="validation", choices=["validation", "train"])
    parser.add_argument("--limit", type=int, help="Score this many recordings, spread evenly.")
    parser.add_argument("--batch", type=int, default=40, help="Recordings per export run.")
    parser.add_argument("--snr-db", type=float, default=scoring.REQUIRED_SNR_DB)
    parser.add_argument("--json", help="Also write the figures to this file.")
    parser.add_argument("--keep-results", help="Keep the result manifests in this folder.")
    args = parser.parse_args(argv)
    root = os.path.join(os.path.abspath(os.path.expanduser(args.dataset_dir)), "real",
                        "shotspotter")
    labels_path = os.path.join(root, "labels.jsonl")
    if not os.path.isfile(labels_path):
        print(f"No labels at {labels_path}: run tools/real_data/assemble.py first.",
              file=sys.stderr)
        return 1
    if not os.access(args.program, os.X_OK):
        print(f"The program {args.program} is missing: build the vuzudera-zodezo target.",
              file=sys.stderr)
        return 1
    with open(labels_path) as handle:
        rows = select([json.loads(line) for line in handle], args.split, args.limit)
    started = time.monotonic()
    scores: list[scoring.FileScore] = []
    try:
        for first in range(0, len(rows), max(1, args.batch)):
            batch = rows[first:first + max(1, args.batch)]
            videos = []
            for row in batch:
                inner = row["file"][len("shotspotter/audio/"):-len(".wav")]
                mkv = os.path.normpath(os.path.join(root, "..", "..", "real-wrapped",
                                                    f"{inner}.{row['sha256'][:12]}.mkv"))
                wrap(os.path.join(root, "..", row["file"]), mkv)
                videos.append(mkv)
            results = run_export(args.program, videos, args.keep_results, first // args.batch)
            for row, video in zip(batch, results):
                scores.append(scoring.score_file(row, video["shot_times"],
                                                 video["candidate_evidence"], args.snr_db))
            print(f"Scored {len(scores)} of {len(rows)} recording(s).", file=sys.stderr, flush=True)
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    figures = report(rows, scores, time.monotonic() - started, args)
    if args.json:
        with open(args.json, "w") as handle:
            json.dump(_finite(figures), handle, indent=2)
            handle.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
