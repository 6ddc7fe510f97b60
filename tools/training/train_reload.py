#!/usr/bin/python3
"""Trains the reload model "reload-audio-classifier.onnx".

The program scores every window of a gap between two shots of a string and marks a reload when
the gap's best window reaches 0.6. The dataset labels every window of a true reload gap 1; here a
window counts as a positive training example only when a magazine sound starts inside it (the
other windows of a reload gap are left out of training: they may hold nothing to hear), and the
threshold is calibrated per gap: the lowest best-window score whose gaps keep --min-precision
becomes 0.6.
"""

import collections
import os

import numpy as np
import torch
from torch import nn

import common
import networks

FILE_NAME = "reload-audio-classifier.onnx"
PROGRAM_THRESHOLD = 0.6


def load(args, split):
    if args.random_data:
        rows = args.random_data
        arrays, label = common.random_arrays({"spectrum": (1, 127, 126)}, rows,
                                             args.seed + (split == "validation"), 0.3)
        arrays["spectrum"][:, 0, 30:50, 40:60] += 2.0 * label[:, None, None]
        arrays["label"] = label
        meta = [{"seed": i // 4, "interval_start": float(i // 4), "interval_end": i // 4 + 1.5,
                 "reload_sound_in_window": bool(l), "group": "random"} for i, l in enumerate(label)]
        # One label per gap, as in the real data.
        for i in range(0, rows, 4):
            gap = label[i:i + 4].max()
            arrays["label"][i:i + 4] = gap
        return arrays, meta, {"rows": rows}
    arrays, meta, info = common.load_split(args.datasets, split, "reload", ["spectrum", "label"])
    return common.take(arrays, np.arange(len(meta))), meta, info


def gaps(meta):
    result = collections.OrderedDict()
    for i, row in enumerate(meta):
        result.setdefault((row["seed"], row["interval_start"], row["interval_end"]), []).append(i)
    return list(result.values())


def gap_scores(score, labels, meta):
    best, truth, groups = [], [], []
    for rows in gaps(meta):
        best.append(float(np.max(score[rows])))
        truth.append(float(labels[rows[0]]))
        groups.append(meta[rows[0]].get("group", ""))
    return np.array(best), np.array(truth), groups


def loss(model, batch):
    return nn.functional.binary_cross_entropy_with_logits(model(batch["spectrum"]), batch["label"])


def main():
    parser = common.standard_arguments(__doc__)
    parser.add_argument("--min-precision", type=float, default=0.95)
    args = parser.parse_args()
    common.log("reload model")
    train, train_meta, info = load(args, "train")
    validation, validation_meta, _ = load(args, "validation")

    def training_rows(arrays, meta):
        sound = np.array([bool(row.get("reload_sound_in_window")) for row in meta])
        keep = (arrays["label"] < 0.5) | sound
        return {"spectrum": arrays["spectrum"][keep], "label": arrays["label"][keep]}

    fit_train = training_rows(train, train_meta)
    fit_validation = training_rows(validation, validation_meta)
    common.log(f"  windows: train {len(train_meta)} ({len(fit_train['label'])} used, "
               f"{int(fit_train['label'].sum())} positive), validation {len(validation_meta)}")
    common.seed_everything(args.seed + 6)
    model = networks.ReloadNet()
    common.fit(model, fit_train, fit_validation, loss, seed=args.seed + 6, epochs=args.epochs,
               batch_size=64, lr=2e-3, patience=4, max_seconds=args.max_seconds)
    del fit_train

    raw = common.predict(model, validation, ["spectrum"], batch_size=256)
    best, truth, groups = gap_scores(raw, validation["label"], validation_meta)
    raw_threshold = common.threshold_for_precision(best, truth, args.min_precision)
    scale, shift = common.one_point_calibration(raw_threshold, PROGRAM_THRESHOLD)
    calibrated = common.Calibrated(model, scale, shift)
    common.log(f"  calibration: raw logit {raw_threshold:.3f} -> {PROGRAM_THRESHOLD}")

    probability = common.predict(calibrated, validation, ["spectrum"], batch_size=256)
    best, truth, groups = gap_scores(probability, validation["label"], validation_meta)
    gap_metrics = common.precision_recall(best, truth, PROGRAM_THRESHOLD)
    window_metrics = common.precision_recall(probability, validation["label"], PROGRAM_THRESHOLD)
    common.log(f"  gaps: {len(best)} ({int(truth.sum())} reloads): precision "
               f"{gap_metrics['precision']:.4f} recall {gap_metrics['recall']:.4f}")

    path = os.path.join(args.work, FILE_NAME)
    example = (torch.from_numpy(validation["spectrum"][:4]),)
    size = common.export_onnx(calibrated, example, ["spectrum"], ["reload_probability"], path)
    worst = common.verify_with_opencv(path, calibrated, {"spectrum": validation["spectrum"]},
                                      ["reload_probability"], rows=32)
    if not args.no_install:
        common.install(path, FILE_NAME)
    common.write_report(args.work, "reload", {
        "file": FILE_NAME, "bytes": size, "opencv_max_abs_difference": worst,
        "calibration": {"raw_threshold": raw_threshold, "scale": scale, "shift": shift,
                        "min_gap_precision": args.min_precision},
        "validation_gaps_at_threshold": gap_metrics, "validation_windows_at_threshold": window_metrics,
        "dataset_info": info})


if __name__ == "__main__":
    common.main_guard(main)
