#!/usr/bin/python3
"""Run the program's export on the real-sound benchmark and score it by source.

    tools/real_data/run_benchmark.py BENCH_DIR [--program build/bin/vuzudera-zodezo]
        [--jobs 2] [--per-run 4] [--limit N] [--json OUT] [--keep-results DIR]
        [--trained-on NAME,...]

BENCH_DIR is what tools/real_data/compose_benchmark.py wrote. Every `--per-run` videos go
through one `--run-export` run with the program's default settings (`--result-json`, no
timer-data file), `--jobs` runs at a time. Scoring rules: tools/real_data/bench_scoring.py.
Figures by shot source, string level, beep source, beep level (relative to its string) and the
beep's room go to standard output, and
with --json to a file. A benchmark that scores a source listed in --trained-on (default: the
ShotSpotter train split, the synthetic generator and the three response sets the models were
trained with) is refused.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import glob
import json
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_scoring  # noqa: E402
import bench_sources  # noqa: E402
import program_runs  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def export(program: str, videos: list[str], keep: str | None, number: int) -> list[dict]:
    data = program_runs.export_manifest(program, videos, "vz-real-bench-run-")
    return program_runs.kept_videos(data, videos, keep, number)


def _cell(value) -> str:
    if isinstance(value, float):
        return "-" if math.isnan(value) else f"{value:.3f}"
    return str(value)


def table(title: str, groups: dict[str, dict], columns: list[tuple[str, str]]) -> list[str]:
    width = max([len(title)] + [len(n) for n in groups]) + 2
    lines = [f"{title:<{width}}" + "".join(f"{h:>9}" for h, _ in columns)]
    for name, figures in groups.items():
        lines.append(f"{name:<{width}}" + "".join(f"{_cell(figures[k]):>9}" for _, k in columns))
    return lines


SHOT_COLUMNS = [("shots", "own_shots"), ("hits", "hits"), ("false", "false_shots"),
                ("P", "precision"), ("R", "recall"), ("F1", "f1"), ("strings", "strings"),
                ("beeps", "beep_share"), ("lost+b", "lost_beep_found"),
                ("lost-b", "lost_no_beep"), ("med ms", "onset_error_median_ms"),
                ("p95 ms", "onset_error_p95_ms")]
BEEP_COLUMNS = [("strings", "strings"), ("found", "beeps_found"), ("share", "beep_share")]


def report(runs: list[dict], seconds: float) -> dict:
    figures = {"overall": bench_scoring.summarise(runs)["overall"],
               "by_source": bench_scoring.summarise(runs, "source"),
               "by_beep_source": bench_scoring.summarise(runs, "beep_source"),
               "by_room": bench_scoring.summarise(runs, "room"),
               "by_level": bench_scoring.summarise(runs, "level_band"),
               "by_beep_level": bench_scoring.summarise(runs, "beep_band"),
               "seconds": round(seconds, 1)}
    o = figures["overall"]
    lines = [f"Real-sound benchmark: {o['videos']} video(s), {o['own_shots']} own shot(s), "
             f"{o['strings']} string(s), {seconds:.0f} s."]
    lines += table("shot source", {"overall": o, **figures["by_source"]}, SHOT_COLUMNS)
    lines += [""] + table("string level", figures["by_level"], SHOT_COLUMNS)
    lines += [""] + table("beep source", figures["by_beep_source"], BEEP_COLUMNS)
    lines += [""] + table("beep to string", figures["by_beep_level"], BEEP_COLUMNS)
    lines += [""] + table("beep room", figures["by_room"], BEEP_COLUMNS)
    lines += ["", "P/R/F1: own shots, one to one within 15 ms. lost+b / lost-b: strings with no "
              "shot found, whose beep was / was not found. beeps: strings whose start beep was "
              "found (a string start within 50 ms).",
              f"Spurious string starts per video: {o['spurious_starts_per_video']:.3f}.",
              f"Detections on a neighbour's shot: {o['on_neighbour']}; on an echo or other "
              f"event: {o['on_other']} (neither hits nor false shots).",
              f"False shots: {o['false_shots']}; within 1 s after an own shot: "
              f"{o['false_within_1s_after_shot']}; inside a voice or handling sound: "
              f"{o['false_in_distractor']}."]
    missed = o["own_shots"] - o["hits"]
    scores = o["rejected_lane_scores"]
    bands = [(0.0, 0.01), (0.01, 0.1), (0.1, 0.5), (0.5, 0.99), (0.99, 1.01)]
    counts = ", ".join(f"{lo:g}-{min(hi, 1):g}: {sum(1 for v in scores if lo <= v < hi)}"
                       for lo, hi in bands)
    lines.append(f"Missed own shots: {missed}; no candidate within 15 ms: "
                 f"{o['missed_no_candidate'] + o['missed_late_candidate']} (of which a candidate "
                 f"15-50 ms late: {o['missed_late_candidate']}); a candidate the decision "
                 f"rejected: {o['missed_rejected']} (best lane score {counts}).")
    print("\n".join(lines))
    return figures


def _finite(value):
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {k: _finite(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_finite(v) for v in value]
    return value


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Score the program on the real-sound benchmark.")
    parser.add_argument("bench_dir")
    parser.add_argument("--program", default=os.path.join(REPO, "build", "bin", "vuzudera-zodezo"))
    parser.add_argument("--jobs", type=int, default=2, help="Export runs at a time.")
    parser.add_argument("--per-run", type=int, default=4, help="Videos per export run.")
    parser.add_argument("--limit", type=int, help="Score only the first N videos.")
    parser.add_argument("--json", help="Also write the figures to this file.")
    parser.add_argument("--keep-results", help="Keep the result manifests in this folder.")
    parser.add_argument("--trained-on", default=",".join(bench_sources.DEFAULT_TRAINED_ON),
                        help="Comma-separated sources that trained a model (never scored).")
    args = parser.parse_args(argv)
    root = os.path.abspath(os.path.expanduser(args.bench_dir))
    paths = sorted(glob.glob(os.path.join(root, "truth", "run-*.json")))[:args.limit]
    if not paths:
        print(f"No benchmark at {root}: run tools/real_data/compose_benchmark.py first.",
              file=sys.stderr)
        return 1
    if not os.access(args.program, os.X_OK):
        print(f"The program {args.program} is missing: build the vuzudera-zodezo target.",
              file=sys.stderr)
        return 1
    truths = []
    for path in paths:
        with open(path, encoding="utf-8") as handle:
            truths.append(json.load(handle))
    try:
        bench_scoring.refuse_trained(truths, [n for n in args.trained_on.split(",") if n])
    except bench_scoring.TrainedOnError as error:
        print(error, file=sys.stderr)
        return 1
    videos = [os.path.join(root, "videos", t["video"]) for t in truths]
    per_run = max(1, args.per_run)
    batches = [videos[i:i + per_run] for i in range(0, len(videos), per_run)]
    started = time.monotonic()
    results: dict[str, dict] = {}
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(export, args.program, batch, args.keep_results, number)
                       for number, batch in enumerate(batches)]
            for future in concurrent.futures.as_completed(futures):
                for video in future.result():
                    results[video["source"]] = video
                print(f"Analysed {len(results)} of {len(videos)} video(s).", file=sys.stderr,
                      flush=True)
    except RuntimeError as error:
        print(error, file=sys.stderr)
        return 1
    runs = [bench_scoring.score_run(t, results[v]) for t, v in zip(truths, videos)]
    figures = report(runs, time.monotonic() - started)
    if args.json:
        figures["per_video"] = [{"video": t["video"], **r} for t, r in zip(truths, runs)]
        with open(args.json, "w") as handle:
            json.dump(_finite(figures), handle, indent=1)
            handle.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
