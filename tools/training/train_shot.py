#!/usr/bin/python3
"""Trains the primary shot model "shot-audio-classifier.onnx".

The program accepts a base candidate (a plain peak) when its probability is at least 0.1, so the
model is calibrated on the validation split's base candidates: the lowest raw score whose
precision is still at least --min-precision lands on 0.1, and non-shots fall well below it.
"""

import numpy as np

import common
import shot_common as shots

FILE_NAME = "shot-audio-classifier.onnx"


def main():
    parser = common.standard_arguments(__doc__)
    parser.add_argument("--min-precision", type=float, default=0.995)
    shots.spectrum_model_defaults(parser)
    args = parser.parse_args()
    common.log("primary shot model")
    train, train_meta, info = shots.load_shots(args, "train")
    validation, validation_meta, _ = shots.load_shots(args, "validation")
    common.log(f"  rows: train {len(train_meta)} ({int(train['label'].sum())} shots), "
               f"validation {len(validation_meta)} ({int(validation['label'].sum())} shots)")

    model = shots.spectrum_model(args, "shot-primary", train, train_meta, validation, seed_offset=1)
    # Rows left out of the loss (an uncertain real label) are left out of the calibration too.
    base = shots.is_base(validation_meta) & (validation["weight"] > 0)
    labels = validation["label"]
    raw = shots.raw_logits(model, validation)
    raw_threshold = common.threshold_for_precision(raw[base], labels[base], args.min_precision)
    scale, shift = common.one_point_calibration(raw_threshold, shots.PRIMARY_THRESHOLD)
    calibrated = common.Calibrated(model, scale, shift)
    common.log(f"  calibration: raw logit {raw_threshold:.3f} -> {shots.PRIMARY_THRESHOLD}")

    probability = common.predict(calibrated, validation, ["spectrum", "level"])
    accepted = base & (probability >= shots.PRIMARY_THRESHOLD)
    metrics = shots.group_metrics([m for m, b in zip(validation_meta, base) if b], accepted[base],
                                  labels[base])
    shots.print_metrics("validation, base candidates at 0.1", metrics)
    negatives = probability[base & (labels < 0.5)]
    common.log(f"  base non-shots: median {np.median(negatives):.2e}, "
               f"99th percentile {np.quantile(negatives, 0.99):.3f}")

    common.save_module(calibrated, args.work, "shot-primary")
    path, size, worst = shots.export_spectrum_model(args, calibrated, validation, FILE_NAME)
    if not args.no_install:
        common.install(path, FILE_NAME)
    common.write_report(args.work, "shot-primary", {
        "file": FILE_NAME, "bytes": size, "opencv_max_abs_difference": worst,
        "calibration": {"raw_threshold": raw_threshold, "scale": scale, "shift": shift,
                        "min_precision": args.min_precision},
        "rows": {"train": len(train_meta), "validation": len(validation_meta),
                 "validation_base": int(base.sum())},
        "validation_base_at_threshold": metrics,
        "non_shot_probability": {"median": float(np.median(negatives)),
                                 "p99": float(np.quantile(negatives, 0.99))},
        "dataset_info": info})


if __name__ == "__main__":
    common.main_guard(main)
