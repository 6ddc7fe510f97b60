"""Scoring one composed run against the program's result manifest, and the leave-one-source-out
guard of the real-sound benchmark.

Shots: a detection (the manifest's `shot_times`) matches an own shot when at most 15 ms away,
one to one (tools/real_data/scoring.py: the most pairs, then the least total error). A detection
left over that lies within 15 ms of a neighbour's shot or an "other" event (an echo, a click, a
weaker shot) is neither a hit nor a false shot but counted apart; every other one is false
(those inside a voice or handling span are counted apart as well, and still false).
Beeps: the manifest's string starts against the true beep onsets, one to one within 50 ms, as
tools/bench_accuracy/scoring.cpp matches them; a start left over is spurious.
Missed shots: no candidate (the manifest's `candidate_evidence`) within 15 ms, of which some
have one 15-50 ms late; or a candidate within 15 ms that the decision rejected, with its best
lane score (largest of the primary, recovery and prominence probabilities).
"""

from __future__ import annotations

import math
import os
import statistics
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scoring  # noqa: E402

SHOT_TOLERANCE_S = 0.015
BEEP_TOLERANCE_S = 0.050
LATE_CANDIDATE_S = 0.050
AFTER_SHOT_S = 1.0
LEVEL_BANDS = ((-10.0, 1.0, "-10..-1 dBFS"), (-20.0, -10.0, "-20..-10 dBFS"),
               (-31.0, -20.0, "-30..-20 dBFS"))
BEEP_BANDS = ((-36.0, -20.0, "beep -35..-20 dB"), (-20.0, -5.0, "beep -20..-5 dB"),
              (-5.0, 7.0, "beep -5..+6 dB"))


class TrainedOnError(Exception):
    pass


def pairs(truth: list[float], detections: list[float], tolerance: float) -> list[tuple[int, int]]:
    """One-to-one pairs (truth index, detection index); both lists ascending."""
    return scoring.match([scoring.Truth(t, True, tolerance) for t in truth], detections)


def lane_score(record: dict) -> float:
    values = [record.get(k) for k in ("original_probability", "enhanced_probability",
                                      "prominence_probability")]
    return max((v for v in values if isinstance(v, (int, float)) and math.isfinite(v)),
               default=0.0)


def score_run(truth: dict, result: dict) -> dict:
    """Per-shot, per-detection and per-string records of one run."""
    own = sorted(truth["own_shots"], key=lambda s: s["onset"])
    detections = sorted(result["shot_times"])
    own_times = [s["onset"] for s in own]
    matched = dict(pairs(own_times, detections, SHOT_TOLERANCE_S))
    used = set(matched.values())
    candidates = sorted(result.get("candidate_evidence", []), key=lambda c: c["timestamp"])
    shots = []
    for i, shot in enumerate(own):
        record = {"source": shot["source"], "string": shot["string"], "onset": shot["onset"]}
        if i in matched:
            record.update(hit=True, error=detections[matched[i]] - shot["onset"])
        else:
            near = [c for c in candidates
                    if abs(c["timestamp"] - shot["onset"]) <= SHOT_TOLERANCE_S + 1e-9]
            late = [c for c in candidates
                    if SHOT_TOLERANCE_S < c["timestamp"] - shot["onset"] <= LATE_CANDIDATE_S]
            if near:
                best = max(near, key=lane_score)
                record.update(hit=False, miss="rejected", lane_score=lane_score(best))
            else:
                record.update(hit=False, miss="late candidate" if late else "no candidate")
        shots.append(record)
    neutral = ([(n["onset"], "neighbour") for n in truth["neighbour_shots"]] +
               [(o["onset"], "other") for o in truth["other"]])
    strings = truth["strings"]
    false = []
    for j, time in enumerate(detections):
        if j in used:
            continue
        near = [kind for at, kind in neutral if abs(at - time) <= SHOT_TOLERANCE_S + 1e-9]
        owner = _nearest_string(strings, time)
        false.append({
            "time": time, "string": owner["index"] if owner else None,
            "kind": "neighbour" if "neighbour" in near else ("other" if near else "false"),
            "in_distractor": next((d["kind"] for d in truth["distractors"]
                                   if d["start"] <= time <= d["end"]), None),
            "after_shot": any(0 < time - t <= AFTER_SHOT_S for t in own_times),
        })
    beeps = [s["beep"]["onset"] for s in strings]
    starts = sorted(result.get("string_starts", []))
    found = {t: d for t, d in pairs(beeps, starts, BEEP_TOLERANCE_S)}
    string_records = []
    for k, s in enumerate(strings):
        hits = sum(1 for r in shots if r["string"] == s["index"] and r["hit"])
        string_records.append({
            "source": s["source"], "beep_source": s["beep"]["source"], "room": s["beep"]["room"],
            "clipped": s["clipped"], "level_dbfs": s["level_dbfs"],
            "beep_relative_db": s["beep"]["relative_db"], "beep_found": k in found,
            "shots": len(s["shots"]), "hits": hits, "lost": hits == 0,
            "level_band": _band(s["level_dbfs"], LEVEL_BANDS) if not s["clipped"] else "clipped",
            "beep_band": _band(s["beep"]["relative_db"], BEEP_BANDS),
        })
    return {"shots": shots, "false": false, "strings": string_records,
            "spurious_starts": len(starts) - len(found)}


def _band(value: float, bands: tuple) -> str:
    return next((name for lo, hi, name in bands if lo <= value < hi), "other")


def _nearest_string(strings: list[dict], time: float) -> dict | None:
    def distance(s):
        a, b = s["beep"]["onset"], s["shots"][-1]["onset"]
        return 0.0 if a <= time <= b else min(abs(time - a), abs(time - b))
    return min(strings, key=distance) if strings else None


def _ratio(a: float, b: float) -> float:
    return a / b if b else float("nan")


def _percentile(values: list[float], q: float) -> float:
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.ceil(q * len(ordered))) - 1)]


def summarise(runs: list[dict], key: str | None = None) -> dict[str, dict]:
    """Figures per value of a string field (`source`, `beep_source`, `room`, `level_band`,
    `beep_band`; None: overall)."""
    groups: dict[str, dict] = defaultdict(lambda: defaultdict(list))
    for run in runs:
        names = {s_index: s for s_index, s in enumerate(run["strings"])}
        label = (lambda s: "overall") if key is None else (lambda s: str(s[key]))
        for record in run["shots"]:
            groups[label(names[record["string"]])]["shots"].append(record)
        for record in run["false"]:
            if record["string"] is not None:
                groups[label(names[record["string"]])]["false"].append(record)
        for s in run["strings"]:
            groups[label(s)]["strings"].append(s)
    out = {}
    for name, g in sorted(groups.items()):
        shots, false, strings = g["shots"], g["false"], g["strings"]
        hits = sum(1 for r in shots if r["hit"])
        fp = sum(1 for r in false if r["kind"] == "false")
        precision, recall = _ratio(hits, hits + fp), _ratio(hits, len(shots))
        errors = [abs(r["error"]) * 1000 for r in shots if r["hit"]]
        misses = [r for r in shots if not r["hit"]]
        out[name] = {
            "own_shots": len(shots), "hits": hits, "false_shots": fp,
            "precision": precision, "recall": recall,
            "f1": _ratio(2 * precision * recall, precision + recall) if hits else 0.0,
            "on_neighbour": sum(1 for r in false if r["kind"] == "neighbour"),
            "on_other": sum(1 for r in false if r["kind"] == "other"),
            "false_in_distractor": sum(1 for r in false if r["kind"] == "false"
                                       and r["in_distractor"]),
            "false_within_1s_after_shot": sum(1 for r in false if r["kind"] == "false"
                                              and r["after_shot"]),
            "strings": len(strings), "beeps_found": sum(1 for s in strings if s["beep_found"]),
            "beep_share": _ratio(sum(1 for s in strings if s["beep_found"]), len(strings)),
            "lost_beep_found": sum(1 for s in strings if s["lost"] and s["beep_found"]),
            "lost_no_beep": sum(1 for s in strings if s["lost"] and not s["beep_found"]),
            "onset_error_median_ms": statistics.median(errors) if errors else float("nan"),
            "onset_error_p95_ms": _percentile(errors, 0.95),
            "missed_no_candidate": sum(1 for r in misses if r["miss"] == "no candidate"),
            "missed_late_candidate": sum(1 for r in misses if r["miss"] == "late candidate"),
            "missed_rejected": sum(1 for r in misses if r["miss"] == "rejected"),
            "rejected_lane_scores": sorted(round(r["lane_score"], 3) for r in misses
                                           if r["miss"] == "rejected"),
        }
        if key is None:
            out[name]["videos"] = len(runs)
            out[name]["spurious_starts_per_video"] = _ratio(
                sum(r["spurious_starts"] for r in runs), len(runs))
    return out


def source_keys(name: str) -> set[str]:
    """The names a trained-on entry may use for a source: its full name, the part before a
    file (room-auralizr:docs/audio/h.wav -> room-auralizr) and its repository key."""
    base = name.split(":", 1)[0]
    return {name, base, base.split("-", 1)[1] if "-" in base else base}


def refuse_trained(truths: list[dict], trained_on: list[str]) -> None:
    """Leave one source out: a benchmark whose scored sources (shot, beep, room) include one
    that trained a model is refused."""
    banned = set(trained_on)
    hits = set()
    for truth in truths:
        for s in truth["strings"]:
            for name in (s["source"], s["beep"]["source"], s["beep"]["room"]):
                if name != "none" and source_keys(name) & banned:
                    hits.add(name)
    if hits:
        raise TrainedOnError("Sources listed as training data cannot be scored: "
                             + ", ".join(sorted(hits)) + ".")


def training_overlap(files: dict[str, str], rows: list[dict]) -> list[str]:
    """Benchmark files (sha256 -> name) that are also a training row: the training's real rows
    are the ShotSpotter train split of labels.jsonl (tools/training/real_shots.py)."""
    trained = {r["sha256"] for r in rows if r.get("split") == "train"}
    return sorted(name for digest, name in files.items() if digest in trained)
