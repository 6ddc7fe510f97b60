"""Scoring the program's shots on one labelled recording against its pulse labels.

Truths are the file's shot pulses (tools/real_data/shotspotter_labels.py). A shot pulse with an
SNR of at least the required level must be found ("required"); a weaker shot pulse, and a shot
the sensor did not report (at its expected time, with the label's own tolerance), is "ignored":
a detection on it counts neither as a hit nor as a false shot, and missing it costs nothing.
Every other detection is a false shot, including one on an echo the sensor reported.

Times: a label is the pulse's onset (the zero crossing at its start, to the millisecond); the
program's shot time is its candidate's onset (the start of the rise to its peak). A detection
matches a label when they are at most the tolerance apart, with no shift applied.
"""

from __future__ import annotations

from dataclasses import dataclass, field

REQUIRED_SNR_DB = 20.0
TOLERANCE_SECONDS = 0.015


@dataclass
class Truth:
    time: float
    required: bool
    tolerance: float = TOLERANCE_SECONDS


@dataclass
class FileScore:
    required: int = 0
    hits: int = 0
    false_shots: int = 0
    false_on_other_pulse: int = 0
    ignored_detections: int = 0
    required_with_candidate: int = 0
    missed: list = field(default_factory=list)       # (time, nearest candidate record or None)
    false_times: list = field(default_factory=list)
    hit_offsets: list = field(default_factory=list)  # detection minus onset, seconds


def truths_of(labels: dict, required_snr_db: float = REQUIRED_SNR_DB) -> list[Truth]:
    truths = [Truth(p["time"], p["snr_db"] >= required_snr_db)
              for p in labels["pulses"] if p["kind"] == "shot"]
    for gap in labels.get("unreported_shots", []):
        if gap.get("time") is not None:
            tolerance = max(TOLERANCE_SECONDS, gap["tolerance_ms"] / 1000.0)
            truths.append(Truth(gap["time"], False, tolerance))
    return sorted(truths, key=lambda t: t.time)


def training_label(labels: dict, time: float, min_snr_db: float) -> tuple[float, float]:
    """(label, loss weight) of a candidate whose onset lies at `time` in a training recording:
    (1, 1) within the tolerance of a shot pulse at least `min_snr_db` above the noise; (0, 0), left
    out of the loss, near a weaker shot pulse or a round the sensor did not report (it may or may
    not be audible); (0, 1) otherwise (echoes, reflections and the street between the shots)."""
    weight = 1.0
    for pulse in labels["pulses"]:
        if pulse["kind"] != "shot" or abs(pulse["time"] - time) > TOLERANCE_SECONDS:
            continue
        if pulse["snr_db"] >= min_snr_db:
            return 1.0, 1.0
        weight = 0.0
    for gap in labels.get("unreported_shots", []):
        tolerance = max(TOLERANCE_SECONDS, gap["tolerance_ms"] / 1000.0)
        if gap.get("time") is not None and abs(gap["time"] - time) <= tolerance:
            weight = 0.0
    return 0.0, weight


def match(truths: list[Truth], detections: list[float]) -> list[tuple[int, int]]:
    """One-to-one pairs (truth index, detection index) within each truth's tolerance: the most
    required truths matched, then the most truths, then the smallest total error. Both lists
    in ascending time; crossing pairs never help on a line, so they are matched in order."""
    n, m = len(truths), len(detections)
    # best[i][j]: (required pairs, pairs, -error) using the first i truths and j detections
    best = [[(0, 0, 0.0)] * (m + 1) for _ in range(n + 1)]
    move = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        for j in range(m + 1):
            if i == 0 and j == 0:
                continue
            options = []
            if i > 0:
                options.append((best[i - 1][j], 1))
            if j > 0:
                options.append((best[i][j - 1], 2))
            if i > 0 and j > 0:
                truth = truths[i - 1]
                error = abs(detections[j - 1] - truth.time)
                if error <= truth.tolerance + 1e-9:
                    r, c, e = best[i - 1][j - 1]
                    options.append(((r + int(truth.required), c + 1, e - error), 3))
            best[i][j], move[i][j] = max(options, key=lambda o: o[0])
    pairs = []
    i, j = n, m
    while i > 0 or j > 0:
        step = move[i][j]
        if step == 3:
            pairs.append((i - 1, j - 1))
            i, j = i - 1, j - 1
        elif step == 1:
            i -= 1
        else:
            j -= 1
    return pairs[::-1]


def score_file(labels: dict, detections: list[float], candidates: list[dict],
               required_snr_db: float = REQUIRED_SNR_DB) -> FileScore:
    """candidates: the manifest's evidence records ("timestamp", probabilities, "accepted")."""
    truths = truths_of(labels, required_snr_db)
    detections = sorted(detections)
    pairs = match(truths, detections)
    matched_truths = {t for t, _d in pairs}
    matched_detections = {d for _t, d in pairs}
    score = FileScore(required=sum(1 for t in truths if t.required))
    for t, d in pairs:
        if truths[t].required:
            score.hits += 1
            score.hit_offsets.append(detections[d] - truths[t].time)
        else:
            score.ignored_detections += 1
    others = [p["time"] for p in labels["pulses"] if p["kind"] != "shot"]
    for d, time in enumerate(detections):
        if d in matched_detections:
            continue
        score.false_shots += 1
        score.false_times.append(time)
        if any(abs(time - o) <= TOLERANCE_SECONDS for o in others):
            score.false_on_other_pulse += 1
    for t, truth in enumerate(truths):
        if not truth.required:
            continue
        near = [c for c in candidates if abs(c["timestamp"] - truth.time) <= TOLERANCE_SECONDS]
        if near:
            score.required_with_candidate += 1
        if t not in matched_truths:
            nearest = min(near, key=lambda c: abs(c["timestamp"] - truth.time)) if near else None
            score.missed.append((truth.time, nearest))
    return score


def ratio(numerator: float, denominator: float) -> float:
    return numerator / denominator if denominator else float("nan")


def summary(scores: list[FileScore]) -> dict:
    required = sum(s.required for s in scores)
    hits = sum(s.hits for s in scores)
    false_shots = sum(s.false_shots for s in scores)
    recall = ratio(hits, required)
    precision = ratio(hits, hits + false_shots)
    f1 = ratio(2 * precision * recall, precision + recall) if hits else 0.0
    return {
        "files": len(scores), "required_shots": required, "hits": hits,
        "false_shots": false_shots,
        "false_on_other_pulse": sum(s.false_on_other_pulse for s in scores),
        "ignored_detections": sum(s.ignored_detections for s in scores),
        "recall": recall, "precision": precision, "f1": f1,
        "candidate_share": ratio(sum(s.required_with_candidate for s in scores), required),
    }
