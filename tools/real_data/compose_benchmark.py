#!/usr/bin/python3
"""Build the benchmark of composed runs from real recordings, deterministically from a seed.

    tools/real_data/compose_benchmark.py OUT_DIR [--seed 41] [--videos 60] [--mirror DIR]
                                         [--plots N]

Every file comes from its repository at the exact commit of tools/real_data/bench_sources.py
and must match the sha256 of its table in tools/real_data/labels/; the ShotSpotter validation
firing positions (FP3, FP7) are assembled by tools/real_data/assemble.py's own code and give a
shot source and the street background. The rules of a run are in compose_plan.py. Writes
OUT_DIR/videos/run-NNN.{mp4,mkv}, OUT_DIR/truth/run-NNN.json and OUT_DIR/info.json (counts by
source); with --plots, OUT_DIR/plots/ holds waveform and spectrogram pictures of the first N
runs. The folder is built as OUT_DIR.partial and renamed when complete; an earlier OUT_DIR stays
until then. The same seed and sources give the same truth and soundtracks.
"""

from __future__ import annotations

import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import assemble  # noqa: E402
import bench_scoring  # noqa: E402
import bench_sources  # noqa: E402
import compose_plan as plan  # noqa: E402
import plots  # noqa: E402
import program_runs  # noqa: E402

RATE = plan.RATE
DEFAULT_SEED = 41
# Strings per source: the rapid pistol string of 9lash is used whole; one gun of each other
# recording (rizki's microphone channels of one shot count as one gun).
GUN_WEIGHTS = {"shots-phoenix": 0.3, "shotspotter-validation": 0.2, "shots-rizki": 0.15,
               "shots-teamdvs": 0.1, "shots-9lash": 0.25}
LARGE_ROOMS = ("room-auralizr:docs/audio/h.wav", "room-auralizr:docs/audio/sb.wav",
               "room-quantumverb:Resources/ImpulseResponses/large_hall.wav",
               "room-quantumverb:Resources/ImpulseResponses/medium_hall.wav")
PCM_SHARE = 0.2
AAC_KBITS = (128, 160, 192, 256)
SHOTSPOTTER_REQUIRED_SNR_DB = 20.0


class ComposeError(Exception):
    pass


def _decoded(table: dict, entry: dict, mirror: str) -> np.ndarray:
    data = bench_sources.checked_file(table, entry, mirror)
    samples, _ = bench_sources.decode(data, entry.get("channel", 0), RATE)
    return samples.astype(np.float64)


def _at48(seconds: float) -> int:
    return int(round(seconds * RATE))


def shot_guns(tables: dict, mirror: str) -> list[plan.Gun]:
    guns = []
    for name, table in tables.items():
        if table["role"] != "shots":
            continue
        files = []
        for entry in table["files"]:
            if not entry["shots"]:
                continue
            others = [(_at48(o["seconds"]), o["kind"]) for o in entry.get("other", [])]
            files.append(plan.ShotFile(
                name, entry["file"], _decoded(table, entry, mirror),
                [_at48(s["onset_seconds"]) for s in entry["shots"]], others,
                [at for at, kind in others if kind != "echo"]))
        if name == "shots-rizki":  # one shot per channel file: a gun is all channels of it
            for stem in sorted({os.path.basename(f.file).split("_ch")[0] for f in files}):
                guns.append(plan.Gun(name, stem, [f for f in files if f"/{stem}_ch" in f.file]))
        else:
            for f in files:
                whole = name == "shots-9lash" and len(f.shots) >= 6
                guns.append(plan.Gun(name, os.path.basename(f.file), [f], whole))
    return guns


def shotspotter(real: str) -> tuple[list[plan.Gun], list[tuple[str, np.ndarray]]]:
    """Validation recordings (FP3, FP7 only): a gun per recording with a required shot, and
    the street between pulses (from 1 s after a pulse to 0.5 s before the next, without
    digital silence, 1.5 s or longer)."""
    with open(os.path.join(real, "shotspotter", "labels.jsonl"), encoding="utf-8") as handle:
        rows = [json.loads(line) for line in handle]
    guns, backgrounds = [], []
    for row in sorted((r for r in rows if r["split"] == "validation"), key=lambda r: r["file"]):
        if row["firing_position"] not in assemble.VALIDATION_FIRING_POSITIONS:
            raise ComposeError(f"{row['file']} is not of a held-out firing position.")
        with open(os.path.join(real, row["file"]), "rb") as handle:
            data = handle.read()
        if bench_sources.sha256(data) != row["sha256"]:
            raise ComposeError(f"{row['file']} differs from its label's sha256.")
        samples = bench_sources.decode(data, 0, RATE)[0].astype(np.float64)
        shots = [p for p in row["pulses"] if p["kind"] == "shot"
                 and p["snr_db"] >= SHOTSPOTTER_REQUIRED_SNR_DB]
        events = sorted([p["time"] for p in row["pulses"]] +
                        [u["time"] for u in row["unreported_shots"] if u.get("time") is not None])
        others = [(_at48(p["time"]), "weak-shot" if p["kind"] == "shot" else "pulse")
                  for p in row["pulses"] if p not in shots]
        others += [(_at48(u["time"]), "unreported-shot") for u in row["unreported_shots"]
                   if u.get("time") is not None]
        if shots:
            f = plan.ShotFile("shotspotter-validation", row["file"], samples,
                              [_at48(p["time"]) for p in shots], sorted(others))
            guns.append(plan.Gun("shotspotter-validation", row["test"] + ":" + row["sensor"], [f]))
        edges = [0.0] + [x for e in events for x in (e - 0.5, e + 1.0)] + [samples.size / RATE]
        for a, b in zip(edges[0::2], edges[1::2]):
            for c, d in live_spans(samples, a, b):
                if d - c >= 1.5:
                    backgrounds.append((f"{row['file']}@{c:.2f}", samples[_at48(c):_at48(d)]))
    return guns, backgrounds


def live_spans(samples: np.ndarray, start: float, end: float) -> list[tuple[float, float]]:
    """The parts of start..end (seconds) without digital silence: many sensor recordings begin
    with a second of zeros, and some hold seconds of them; 50 ms blocks without a sample above
    -80 dBFS (the resampler's ringing at a silence's edge stays below) are silence."""
    block = RATE // 20
    first, last = max(0, _at48(start)) // block, min(samples.size, _at48(end)) // block
    spans, open_at = [], None
    for k in range(first, last + 1):
        live = k < last and bool(np.any(np.abs(samples[k * block:(k + 1) * block]) > 1e-4))
        if live and open_at is None:
            open_at = k
        elif not live and open_at is not None:
            spans.append((max(start, open_at * block / RATE), min(end, k * block / RATE)))
            open_at = None
    return spans


def trimmed_room(samples: np.ndarray) -> np.ndarray:
    """The response from its direct sound (first sample above a tenth of its peak), at most
    3 s, so a sound through it starts where it was placed."""
    start = int(np.argmax(np.abs(samples) > 0.1 * np.abs(samples).max()))
    return samples[start:start + int(plan.ROOM_MAX_S * RATE)]


def source_files(tables: dict, real: str) -> dict[str, str]:
    """sha256 -> name of every recording the benchmark reads."""
    files = {e["sha256"]: f"{t['repository']}:{e['file']}" for t in tables.values()
             for e in t["files"]}
    with open(os.path.join(real, "shotspotter", "labels.jsonl"), encoding="utf-8") as handle:
        rows = [json.loads(line) for line in handle]
    files.update({r["sha256"]: f"ShotSpotter:{r['file']}" for r in rows
                  if r["split"] == "validation"})
    overlap = bench_scoring.training_overlap(files, rows)
    if overlap:
        raise ComposeError("Files of the benchmark are training rows: " + ", ".join(overlap))
    return files


def load_material(mirror: str, real: str) -> plan.Material:
    tables = bench_sources.load_tables()
    guns = shot_guns(tables, mirror)
    ss_guns, backgrounds = shotspotter(real)
    guns += ss_guns
    by_source = collections.Counter(g.source for g in guns)
    weights = [GUN_WEIGHTS[g.source] / by_source[g.source] for g in guns]
    rooms, commands, crowds, handling = {}, [], [], []
    for name, table in tables.items():
        for entry in table["files"] if table["role"] != "shots" else []:
            key = f"{name}:{entry['file']}"
            samples = _decoded(table, entry, mirror)
            if table["role"] == "room":
                rooms[key] = trimmed_room(samples)
            for a, b in entry.get("commands", []):
                commands.append((f"{key}@{a:g}", samples[_at48(a):_at48(b)]))
            for a, b in entry.get("crowd", []):
                crowds.append((f"{key}@{a:g}", samples[_at48(a):_at48(b)]))
            for a, b in entry.get("segments", []):
                handling.append((f"{key}@{a:g}", samples[_at48(a):_at48(b)]))
    missing = [r for r in LARGE_ROOMS if r not in rooms]
    if missing or not commands:
        raise ComposeError(f"The source tables lack rooms {missing} or commands.")
    return plan.Material(guns, list(np.array(weights) / sum(weights)), rooms, list(LARGE_ROOMS),
                         commands, crowds, handling, backgrounds)


def seconds_truth(truth: dict) -> dict:
    """Sample positions to seconds (and kept as samples) for the written truth."""
    def conv(item):
        if isinstance(item, dict):
            out = {}
            for k, v in item.items():
                if k in ("at", "start", "end") and isinstance(v, (int, np.integer)):
                    out[{"at": "onset"}.get(k, k)] = round(int(v) / RATE, 6)
                    out[{"at": "sample"}.get(k, k + "_sample")] = int(v)
                else:
                    out[k] = conv(v)
            return out
        if isinstance(item, list):
            return [conv(v) for v in item]
        if isinstance(item, float):
            return round(item, 6)
        return item
    out = conv(truth)
    out["beeps"] = [dict(s["beep"], string=s["index"]) for s in out["strings"]]
    out["own_shots"] = [dict(shot, string=s["index"], position=k) for s in out["strings"]
                        for k, shot in enumerate(s["shots"])]
    return out


def encode(pcm: np.ndarray, path: str, container: str, kbits: int | None) -> None:
    audio = ["-c:a", "pcm_s16le"] if container == "mkv" else ["-c:a", "aac", "-b:a", f"{kbits}k"]
    duration = f"{pcm.size / RATE:.6f}"
    command = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
               f"testsrc2=size=96x54:rate=10:duration={duration}", "-f", "s16le", "-ar",
               str(RATE), "-ac", "1", "-i", "pipe:0", "-map", "0:v", "-map", "1:a", "-c:v",
               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", *audio,
               "-fflags", "+bitexact", "-flags:v", "+bitexact", "-shortest", path]
    result = subprocess.run(command, input=pcm.astype("<i2").tobytes(), capture_output=True)
    if result.returncode != 0:
        raise ComposeError(f"ffmpeg could not write {path}: {result.stderr.decode().strip()}")


def decoded_like_the_program(path: str) -> np.ndarray:
    return program_runs.soundtrack(path, ComposeError)


def check_alignment(pcm: np.ndarray, path: str, onset: int) -> int:
    """The lag (samples) of the written soundtrack against the composed one around a shot:
    the truth must hold for what the program decodes, so only 0 passes."""
    back = decoded_like_the_program(path).astype(np.float64)
    a, b = max(0, onset - 2400), onset + 9600
    ref = pcm[a:b].astype(np.float64)
    lags = range(-200, 201)
    scores = [float(np.dot(ref, back[a + lag:a + lag + ref.size]))
              if 0 <= a + lag and a + lag + ref.size <= back.size else -np.inf for lag in lags]
    return list(lags)[int(np.argmax(scores))]


def build(out: str, seed: int, videos: int, mirror: str, plot_count: int, work: str) -> dict:
    real = os.path.join(work, "real")
    os.makedirs(real)
    try:
        assemble.assemble_shotspotter(
            bench_sources.git_dir("shotspotter", mirror), real)
    except assemble.AssembleError as error:
        raise ComposeError(str(error)) from error
    material = load_material(mirror, real)
    files = source_files(bench_sources.load_tables(), real)
    for sub in ("videos", "truth", "plots"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    counts = collections.defaultdict(collections.Counter)
    for index in range(videos):
        rng = np.random.default_rng([seed, index])
        mix, truth = plan.compose(rng, material)
        pcm = np.round(np.clip(mix, -1.0, 1.0) * 32767).astype(np.int16)
        container = "mkv" if rng.random() < PCM_SHARE else "mp4"
        kbits = None if container == "mkv" else int(rng.choice(AAC_KBITS))
        name = f"run-{index:03d}.{container}"
        path = os.path.join(out, "videos", name)
        encode(pcm, path, container, kbits)
        first = truth["strings"][0]["shots"][0]["at"]
        lag = check_alignment(pcm, path, first)
        if lag != 0:
            raise ComposeError(f"{name}: the decoded soundtrack is {lag} samples off.")
        written = seconds_truth(truth)
        written.update(video=name, seed=seed, index=index, sample_rate=RATE,
                       duration=round(pcm.size / RATE, 6),
                       audio="pcm_s16le" if kbits is None else f"aac {kbits} kbit/s")
        with open(os.path.join(out, "truth", name.rsplit(".", 1)[0] + ".json"), "w") as handle:
            json.dump(written, handle, indent=1)
            handle.write("\n")
        for s in written["strings"]:
            counts["strings"][s["source"]] += 1
            counts["shots"][s["source"]] += len(s["shots"])
            counts["beep rooms"][s["beep"]["room"]] += 1
        counts["neighbour shots"]["all"] += len(written["neighbour_shots"])
        counts["other events"]["all"] += len(written["other"])
        counts["audio"][container] += 1
        if index < plot_count:
            render_plot(pcm, written, os.path.join(out, "plots", name + ".png"))
        print(f"{name}: {len(written['strings'])} string(s), {len(written['own_shots'])} own "
              f"shot(s), {written['audio']}.", file=sys.stderr, flush=True)
    return {"counts": {k: dict(v) for k, v in counts.items()},
            "files_sha256": dict(sorted((v, k) for k, v in files.items())),
            "held_out": "no file's sha256 is in a ShotSpotter train-split row"}


def render_plot(pcm: np.ndarray, truth: dict, path: str) -> None:
    x = pcm.astype(np.float64) / 32767
    marks = [(s["onset"], "shot") for s in truth["own_shots"]]
    marks += [(b["onset"], "beep") for b in truth["beeps"]]
    marks += [(n["onset"], "neighbour") for n in truth["neighbour_shots"]]
    marks += [(o["onset"], "other") for o in truth["other"]]
    marks += [(d["start"], "voice") for d in truth["distractors"]]
    pictures = [plots.waveform(x, RATE, 0, x.size / RATE, marks, height=260),
                plots.spectrogram(x, RATE, 0, x.size / RATE, marks, height=200)]
    for s in truth["strings"]:
        a = s["beep"]["onset"] - 0.5
        b = s["shots"][-1]["onset"] + 0.8
        pictures.append(plots.waveform(x, RATE, a, b, marks, height=200))
    plots.write_png(path, plots.stack(*pictures))


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Compose the real-sound benchmark runs.")
    parser.add_argument("out_dir", help="Folder of your choice for the videos and truth.")
    parser.add_argument("--seed", type=int, default=DEFAULT_SEED)
    parser.add_argument("--videos", type=int, default=60)
    parser.add_argument("--mirror", default=bench_sources.MIRROR,
                        help="Folder of the repositories' git directories (owner+name/repo).")
    parser.add_argument("--plots", type=int, default=0, metavar="N",
                        help="Also draw the first N runs' soundtracks into OUT_DIR/plots/.")
    args = parser.parse_args(argv)
    final = os.path.abspath(os.path.expanduser(args.out_dir))
    partial = final + ".partial"
    shutil.rmtree(partial, ignore_errors=True)
    os.makedirs(partial)
    try:
        with tempfile.TemporaryDirectory(prefix="vz-real-bench-") as work:
            built = build(partial, args.seed, args.videos, args.mirror, args.plots, work)
        counts = built["counts"]
        info = {"seed": args.seed, "videos": args.videos, **built,
                "sources": {k: {"repository": v["repository"], "commit": v["commit"],
                                "licence": v["licence"]}
                            for k, v in bench_sources.REPOSITORIES.items()},
                "rules": plan.__doc__.strip()}
        with open(os.path.join(partial, "info.json"), "w") as handle:
            json.dump(info, handle, indent=1)
            handle.write("\n")
        previous = final + ".previous"
        shutil.rmtree(previous, ignore_errors=True)
        if os.path.exists(final):
            os.replace(final, previous)
        os.replace(partial, final)
        shutil.rmtree(previous, ignore_errors=True)
    except (ComposeError, bench_sources.SourceError) as error:
        shutil.rmtree(partial, ignore_errors=True)
        print(error, file=sys.stderr)
        return 1
    print(json.dumps(counts, indent=1), file=sys.stderr)
    print(f"Wrote {final}.", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
