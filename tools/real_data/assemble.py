#!/usr/bin/python3
"""Assemble the real recordings into a dataset folder, by exact commit and path.

    tools/real_data/assemble.py DATASET_DIR [--shotspotter GIT_DIR] [--pymixconsole GIT_DIR]
                                [--spatialaudio GIT_DIR] [--street-dir DIR]

Writes DATASET_DIR/real/ (see tools/real_data/README.md): the ShotSpotter sensor recordings with
per-file shot labels and a split that holds out whole firing positions, and the room impulse
responses resampled to 48 kHz mono. Files are taken from the git directories with
`git show <commit>:<path>`, so the result does not depend on what the directories' HEAD is.
The folder is built beside its place and moved in when complete; an earlier complete folder
stays until then.
"""

from __future__ import annotations

import argparse
import fnmatch
import hashlib
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shotspotter_labels  # noqa: E402

MIRROR = "/work/.mirror"
SHOTSPOTTER = {
    "repository": "ShotSpotter/research.accuracy-of-gunshot-location",
    "commit": "b0dc2840cf61c3c532756c01d49f636725c2b9ff",
    "root": "data/PittsburghPA_DQV_2018-12-18",
    "pattern": "data/PittsburghPA_DQV_2018-12-18/*/test_*/test_*.audio.*.wav",
    "files": 765,
    "tests": 162,
    "licence": "CC BY 4.0",
    "attribution": "ShotSpotter, Inc., Sample Live Fire Test Data (Pittsburgh PA, 2018-12-18), "
                   "Tech Note 098",
}
# Whole firing positions held out: every test there (all three guns, strings and singles) is
# validation, so no sensor hears the same spot and the same street echoes in both splits.
VALIDATION_FIRING_POSITIONS = ("FP3", "FP7")
IMPULSE_RESPONSES = [
    {"name": f"pymixconsole-{stem}", "repository": "csteinmetz1/pymixconsole",
     "commit": "49d86aeddfdd0b59c18830b02f63c98f721caf9d", "path": f"pymixconsole/irs/{stem}.wav",
     "licence": "repository MIT; the impulse responses Creative Commons per their original "
                "source (pymixconsole/irs/README.md: OpenAIR, Emmanuel Deruty)",
     "option": "pymixconsole"}
    for stem in ("hall", "large_room", "medium_room", "small_room")
] + [
    {"name": "spatialaudio-rir_clap", "repository":
     "spatialaudio/selected-topics-in-audio-signal-processing-exercises",
     "commit": "ca28a2abb13f0da39949fa2a5e770d2cb662f4b4", "path": "data/rir_clap.wav",
     "licence": "CC0 1.0 (README, Copyright)", "option": "spatialaudio"},
] + [
    {"name": f"jconvolver-street2-{side}", "package": "jconvolver-config-files",
     "path": f"demo-reverbs/street2-{side}.wav", "licence": "GPL-2+ (Debian copyright file)",
     "option": "street"}
    for side in ("L", "R")
]
IMPULSE_RATE = 48000


class AssembleError(Exception):
    pass


def git(git_dir: str, *args: str) -> bytes:
    result = subprocess.run(["git", f"--git-dir={git_dir}", *args], capture_output=True)
    if result.returncode != 0:
        message = result.stderr.decode(errors="replace").strip()
        raise AssembleError(f"git {' '.join(args)} failed in {git_dir}: {message}")
    return result.stdout


def check_commit(git_dir: str, commit: str) -> None:
    if not os.path.isdir(git_dir):
        raise AssembleError(f"No git directory at {git_dir}.")
    probe = subprocess.run(
        ["git", f"--git-dir={git_dir}", "cat-file", "-e", f"{commit}^{{commit}}"],
        capture_output=True)
    if probe.returncode != 0:
        raise AssembleError(f"Commit {commit} is not in {git_dir}.")


def write_atomic(path: str, data: bytes) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temporary = path + ".tmp"
    with open(temporary, "wb") as handle:
        handle.write(data)
    os.replace(temporary, path)


def read_wav_12k(data: bytes, path: str) -> np.ndarray:
    with wave.open(io.BytesIO(data)) as reader:
        if (reader.getframerate(), reader.getnchannels(), reader.getsampwidth()) != (
                shotspotter_labels.FILE_SAMPLE_RATE, 1, 2):
            raise AssembleError(f"{path} is not 12 kHz mono 16-bit audio.")
        return np.frombuffer(reader.readframes(reader.getnframes()), "<i2")


def clipping(samples: np.ndarray) -> dict:
    """The sensors clip at their converter's limit (32124 here, not 32767): a run of at least
    three samples at the file's largest magnitude is taken as clipping."""
    magnitude = np.abs(samples.astype(np.int32))
    peak = int(magnitude.max()) if magnitude.size else 0
    at_peak = magnitude >= max(1, peak - 1)
    edges = np.diff(np.concatenate(([0], at_peak.astype(np.int8), [0])))
    longest = int((np.flatnonzero(edges == -1) - np.flatnonzero(edges == 1)).max(initial=0))
    return {"peak": peak, "peak_dbfs": round(20 * np.log10(max(peak, 1) / 32767), 2),
            "samples_at_peak": int(at_peak.sum()), "clipped": bool(peak > 16384 and longest >= 3)}


def assemble_shotspotter(git_dir: str, out: str) -> dict:
    source = SHOTSPOTTER
    check_commit(git_dir, source["commit"])
    paths = git(git_dir, "ls-tree", "-r", "--name-only", source["commit"], source["root"]
                ).decode().splitlines()
    wavs = sorted(p for p in paths if fnmatch.fnmatch(p, source["pattern"]))
    tests = sorted({p.rsplit("/", 1)[0] for p in wavs})
    if len(wavs) != source["files"] or len(tests) != source["tests"]:
        raise AssembleError(f"Expected {source['files']} audio files in {source['tests']} tests at "
                            f"{source['commit']}, found {len(wavs)} in {len(tests)}.")
    rows = []
    for number, test in enumerate(tests, 1):
        name = test.rsplit("/", 1)[1]
        position = test.split("/")[2]

        def load(suffix: str):
            return json.loads(git(git_dir, "show", f"{source['commit']}:{test}/{name}.{suffix}"))

        survey, pulses, weather = load("survey.json"), load("allpulses.json"), load("weather.json")
        tuples = load("nlos-tuples.json") if f"{test}/{name}.nlos-tuples.json" in paths else []
        files, audio = [], {}
        for path in (p for p in wavs if p.startswith(test + "/")):
            meta = json.loads(git(git_dir, "show", f"{source['commit']}:{path[:-4]}.json"))
            serial = path[:-4].split(".audio.", 1)[1]
            if meta["serial_number"] != serial:
                raise AssembleError(f"{path}: metadata names sensor {meta['serial_number']}.")
            data = git(git_dir, "show", f"{source['commit']}:{path}")
            samples = read_wav_12k(data, path)
            relative = os.path.join("shotspotter", "audio", position, name,
                                    os.path.basename(path))
            write_atomic(os.path.join(out, relative), data)
            audio[path] = (relative, samples, meta, hashlib.sha256(data).hexdigest())
            files.append({"name": path, "serial_number": serial, "timestamp": meta["timestamp"],
                          "samples": int(samples.size), "location": meta.get("location")})
        split = "validation" if position in VALIDATION_FIRING_POSITIONS else "train"
        for labels in shotspotter_labels.label_test(survey, pulses, tuples, weather, files):
            relative, samples, meta, digest = audio[labels["name"]]
            rows.append({
                "file": relative, "source_path": labels["name"], "sha256": digest,
                "test": f"{position}/{name}", "firing_position": position, "split": split,
                "test_id": survey.get("test_id"), "firearm": survey.get("firearm"),
                "num_rounds": survey.get("num_rounds"), "sensor": labels["serial_number"],
                "sample_rate": shotspotter_labels.FILE_SAMPLE_RATE, "samples": int(samples.size),
                "start_utc": meta["timestamp"], **clipping(samples),
                "pulses": labels["pulses"], "unreported_shots": labels["unreported_shots"],
                "pulses_outside_file": labels["pulses_outside_file"],
            })
        print(f"ShotSpotter test {number}/{len(tests)}: {position}/{name}, {len(files)} file(s).",
              file=sys.stderr, flush=True)
    with open(os.path.join(out, "shotspotter", "labels.jsonl"), "w") as handle:
        for row in rows:
            handle.write(json.dumps(row, sort_keys=True) + "\n")
    split = {
        "rule": "whole firing positions held out for validation",
        "validation_firing_positions": list(VALIDATION_FIRING_POSITIONS),
        "validation_tests": sorted({r["test"] for r in rows if r["split"] == "validation"}),
        "train_tests": sorted({r["test"] for r in rows if r["split"] == "train"}),
    }
    with open(os.path.join(out, "shotspotter", "split.json"), "w") as handle:
        json.dump(split, handle, indent=2)
        handle.write("\n")
    return summarise(rows)


def summarise(rows: list[dict]) -> dict:
    summary = {"files": len(rows), "tests": len({r["test"] for r in rows})}
    for split in ("train", "validation"):
        part = [r for r in rows if r["split"] == split]
        shots = [p for r in part for p in r["pulses"] if p["kind"] == "shot"]
        summary[split] = {
            "files": len(part), "tests": len({r["test"] for r in part}),
            "rounds": sum(r["num_rounds"] for r in {r["test"]: r for r in part}.values()),
            "shot_pulses": len(shots),
            "shot_pulses_snr_20db": sum(1 for p in shots if p["snr_db"] >= 20.0),
            "shot_pulses_by_source": {s: sum(1 for p in shots if p["source"] == s)
                                      for s in sorted({p["source"] for p in shots})},
            "other_pulses": sum(1 for r in part for p in r["pulses"] if p["kind"] == "other"),
            "unreported_shots": sum(len(r["unreported_shots"]) for r in part),
            "clipped_files": sum(1 for r in part if r["clipped"]),
        }
    return summary


def probe(path: str) -> dict:
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
         "stream=sample_rate,channels,codec_name,duration", "-of", "json", path],
        capture_output=True, text=True)
    if result.returncode != 0:
        raise AssembleError(f"ffprobe cannot read {path}: {result.stderr.strip()}")
    return json.loads(result.stdout)["streams"][0]


def assemble_impulse_responses(git_dirs: dict, street_dir: str, out: str) -> list[dict]:
    records = []
    folder = os.path.join(out, "impulse_responses")
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vz-real-ir-") as scratch:
        for item in IMPULSE_RESPONSES:
            if item["option"] == "street":
                original = os.path.join(street_dir, os.path.basename(item["path"]))
                if not os.path.isfile(original):
                    raise AssembleError(f"{original} is missing: install the Debian package "
                                        "jconvolver-config-files or pass --street-dir.")
                with open(original, "rb") as handle:
                    data = handle.read()
            else:
                check_commit(git_dirs[item["option"]], item["commit"])
                data = git(git_dirs[item["option"]], "show", f"{item['commit']}:{item['path']}")
                original = os.path.join(scratch, item["name"] + ".wav")
                write_atomic(original, data)
            info = probe(original)
            target = os.path.join(folder, item["name"] + ".wav")
            # Averaging the channels keeps a stereo response's energy decay; 32-bit float keeps
            # the quiet tail that 16 bits would round away.
            result = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", original,
                                     "-ac", "1", "-ar", str(IMPULSE_RATE), "-c:a", "pcm_f32le",
                                     target + ".tmp.wav"], capture_output=True, text=True)
            if result.returncode != 0:
                raise AssembleError(f"ffmpeg could not convert {original}: {result.stderr.strip()}")
            os.replace(target + ".tmp.wav", target)
            converted = probe(target)
            records.append({**{k: v for k, v in item.items() if k != "option"},
                            "file": os.path.join("impulse_responses", item["name"] + ".wav"),
                            "source_sha256": hashlib.sha256(data).hexdigest(),
                            "original_sample_rate": int(info["sample_rate"]),
                            "original_channels": int(info["channels"]),
                            "original_codec": info["codec_name"],
                            "sample_rate": IMPULSE_RATE, "channels": 1, "codec": "pcm_f32le",
                            "duration": float(converted.get("duration", 0.0))})
            print(f"Impulse response {item['name']}: {info['channels']} channel(s) at "
                  f"{info['sample_rate']} Hz.", file=sys.stderr, flush=True)
    with open(os.path.join(folder, "impulse_responses.json"), "w") as handle:
        json.dump(records, handle, indent=2)
        handle.write("\n")
    return records


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Assemble the real recordings and impulse "
                                                 "responses into DATASET_DIR/real.")
    parser.add_argument("dataset_dir", help="Dataset folder of your choice; real/ is made in it.")
    parser.add_argument("--shotspotter", default=f"{MIRROR}/ShotSpotter+research.accuracy-of-"
                                                 "gunshot-location/repo")
    parser.add_argument("--pymixconsole", default=f"{MIRROR}/csteinmetz1+pymixconsole/repo")
    parser.add_argument("--spatialaudio", default=f"{MIRROR}/spatialaudio+selected-topics-in-"
                                                  "audio-signal-processing-exercises/repo")
    parser.add_argument("--street-dir", default="/usr/share/jconvolver/config-files/demo-reverbs")
    args = parser.parse_args(argv)
    root = os.path.abspath(os.path.expanduser(args.dataset_dir))
    final = os.path.join(root, "real")
    partial = os.path.join(root, ".real.partial")
    try:
        shutil.rmtree(partial, ignore_errors=True)
        os.makedirs(partial)
        summary = assemble_shotspotter(args.shotspotter, partial)
        irs = assemble_impulse_responses({"pymixconsole": args.pymixconsole,
                                          "spatialaudio": args.spatialaudio},
                                         args.street_dir, partial)
        info = {"shotspotter": {k: v for k, v in SHOTSPOTTER.items()} | {"summary": summary},
                "impulse_responses": [r["name"] for r in irs],
                "label_rules": shotspotter_labels.__doc__.strip()}
        with open(os.path.join(partial, "info.json"), "w") as handle:
            json.dump(info, handle, indent=2)
            handle.write("\n")
        previous = os.path.join(root, ".real.previous")
        shutil.rmtree(previous, ignore_errors=True)
        if os.path.exists(final):
            os.replace(final, previous)
        os.replace(partial, final)
        shutil.rmtree(previous, ignore_errors=True)
    except AssembleError as error:
        shutil.rmtree(partial, ignore_errors=True)
        print(error, file=sys.stderr)
        return 1
    print(json.dumps(summary, indent=2), file=sys.stderr)
    print(f"Wrote {final}.", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
