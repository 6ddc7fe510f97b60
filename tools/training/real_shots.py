"""Shot rows from real recordings: the ShotSpotter sensor recordings assembled by
tools/real_data/assemble.py, run through the program's own export (tools/real_data/validate.py
--keep-results), so every row holds exactly the inputs the program gives the shot models.

The export's evidence records carry, per candidate, its onset time, its level, its short
spectrogram and its local prominence features (all candidates of the classifier branch with
finite scores). A candidate is labelled against the recording's pulse labels by
`scoring.training_label` (tools/real_data/README.md, "Training rows").
"""

import base64
import glob
import json
import os
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "real_data"))
import scoring  # noqa: E402  (the label rules of the real recordings)

SPECTRUM_SHAPE = (1, 129, 31)
PROMINENCE_COLUMNS = 21


def rows_folder(datasets, split):
    return os.path.join(datasets, "real-rows", split)


def available(datasets, split):
    return (os.path.isfile(os.path.join(datasets, "real", "shotspotter", "labels.jsonl"))
            and bool(glob.glob(os.path.join(rows_folder(datasets, split), "result-*.json"))))


def _labels_by_file(datasets):
    path = os.path.join(datasets, "real", "shotspotter", "labels.jsonl")
    with open(path, encoding="utf-8") as handle:
        rows = [json.loads(line) for line in handle if line.strip()]
    return {row["file"][len("shotspotter/audio/"):-len(".wav")]: row for row in rows}


def _recording_key(source):
    """real-wrapped/FPn/test_nnn/<name>.<checksum>.mkv -> FPn/test_nnn/<name>"""
    parts = os.path.normpath(source).split(os.sep)
    inner = parts[parts.index("real-wrapped") + 1:]
    inner[-1] = inner[-1].rsplit(".", 2)[0]
    return "/".join(inner)


def _floats(text, count):
    values = np.frombuffer(base64.b64decode(text, validate=True), dtype="<f4")
    if values.size != count:
        raise SystemExit(f"An evidence record holds {values.size} values where {count} belong.")
    return values


def _spectrum(record):
    """A candidate's spectrogram: inline as Base64, or (long recordings) its byte range of the
    manifest's evidence side file."""
    if record.get("spectrum_f32le") is None and record.get("spectrum_f32le_range"):
        offset, size = record["spectrum_f32le_range"]
        with open(record["evidence_file"], "rb") as handle:
            handle.seek(offset)
            values = np.frombuffer(handle.read(size), dtype="<f4")
        if values.size != 129 * 31:
            raise SystemExit(f"An evidence record holds {values.size} values where {129 * 31} belong.")
        return values
    return _floats(record["spectrum_f32le"], 129 * 31)


def load(datasets, split, min_snr_db=15.0, base_level=None):
    """(arrays, meta) of every candidate in the kept result manifests of `split`. `base_level`:
    candidates at least this loud (linear) count as base candidates (plain peaks the primary
    model decides); the evidence does not say which detector found a candidate."""
    labels = _labels_by_file(datasets)
    spectra, levels, prominence, label, weight, meta = [], [], [], [], [], []
    for path in sorted(glob.glob(os.path.join(rows_folder(datasets, split), "result-*.json"))):
        with open(path, encoding="utf-8") as handle:
            videos = json.load(handle)["videos"]
        for video in videos:
            key = _recording_key(video["source"])
            row_labels = labels.get(key)
            if row_labels is None or row_labels["split"] != split:
                raise SystemExit(f"{video['source']} is not a {split} recording of the labels.")
            for record in video["candidate_evidence"]:
                if not record.get("prominence_features_f32le"):
                    continue
                time = float(record["timestamp"])
                value, row_weight = scoring.training_label(row_labels, time, min_snr_db)
                spectra.append(_spectrum(record).reshape(SPECTRUM_SHAPE))
                prominence.append(_floats(record["prominence_features_f32le"], PROMINENCE_COLUMNS))
                levels.append([record["level"]])
                label.append(value)
                weight.append(row_weight)
                base = base_level is None or record["level"] >= base_level
                meta.append({"group": "real", "role": "base" if base else "recovery",
                             "test": row_labels["test"], "file": key, "time": time,
                             "kind": "shot" if value else "real-negative",
                             "clipped": row_labels["clipped"], "seed": 0})
    arrays = {
        "spectrum": np.asarray(spectra, dtype=np.float32).reshape((-1,) + SPECTRUM_SHAPE),
        "level": np.asarray(levels, dtype=np.float32).reshape(-1, 1),
        "prominence_features": np.asarray(prominence, dtype=np.float32).reshape(-1, PROMINENCE_COLUMNS),
        "label": np.asarray(label, dtype=np.float32),
        "weight": np.asarray(weight, dtype=np.float32),
    }
    return arrays, meta


def calibration_tests(meta, share=7):
    """Whole tests of the train split held back for calibration: those whose name hashes to 0
    modulo `share` (about one in seven), so no recording of one round is on both sides."""
    return np.array([zlib.crc32(row["test"].encode()) % share == 0 for row in meta])
