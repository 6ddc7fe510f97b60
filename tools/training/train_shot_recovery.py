#!/usr/bin/python3
"""Trains the recovery shot model "shot-audio-recovery-classifier.onnx".

The program scores every candidate with it (adaptive, quieter candidates included): at 0.99 a
candidate becomes a shot whatever the primary model said, at 0.5 it becomes a review suggestion.
So the two operating points are chosen on the validation candidates the primary model leaves
out: acceptance where the added shots keep --min-precision, suggestion where they keep
--suggestion-precision; both are mapped onto 0.99 and 0.5.
"""

import os

import numpy as np

import common
import shot_common as shots

FILE_NAME = "shot-audio-recovery-classifier.onnx"


def main():
    parser = common.standard_arguments(__doc__)
    parser.add_argument("--min-precision", type=float, default=0.97)
    parser.add_argument("--suggestion-precision", type=float, default=0.5)
    shots.spectrum_model_defaults(parser)
    args = parser.parse_args()
    common.log("recovery shot model")
    train, train_meta, info = shots.load_shots(args, "train")
    validation, validation_meta, _ = shots.load_shots(args, "validation")
    model = shots.spectrum_model(args, "shot-recovery", train, train_meta, validation, seed_offset=2,
                                 recovery_weight=3.0)
    if not args.from_checkpoint:
        # Kept uncalibrated first: trained beside the primary model, this one may finish before
        # it, and is then recalibrated with --from-checkpoint.
        common.save_module(common.Calibrated(model, 1.0, 0.0), args.work, "shot-recovery")
    if not os.path.isfile(os.path.join(args.work, "shot-primary.pt")):
        raise SystemExit("The primary shot model is not trained yet: run this again with "
                         "--from-checkpoint when it is.")
    primary = common.load_module(args.work, "shot-primary")
    labels = validation["label"]
    base = shots.is_base(validation_meta)
    primary_accepted = base & (common.predict(primary, validation, ["spectrum", "level"])
                               >= shots.PRIMARY_THRESHOLD)
    raw = shots.raw_logits(model, validation)
    rest = ~primary_accepted & (validation["weight"] > 0)
    accept_raw = common.threshold_for_precision(raw[rest], labels[rest], args.min_precision)
    suggest_raw = common.threshold_for_precision(raw[rest], labels[rest], args.suggestion_precision)
    scale, shift = common.two_point_calibration(accept_raw, shots.RECOVERY_THRESHOLD, suggest_raw,
                                                shots.SUGGESTION_THRESHOLD)
    calibrated = common.Calibrated(model, scale, shift)
    common.log(f"  calibration: raw logit {accept_raw:.3f} -> 0.99, {suggest_raw:.3f} -> 0.5")

    probability = common.predict(calibrated, validation, ["spectrum", "level"])
    recovered = probability >= shots.RECOVERY_THRESHOLD
    union = primary_accepted | recovered
    added = common.precision_recall(recovered[rest].astype(float), labels[rest], 0.5)
    suggested = rest & ~recovered & (probability >= shots.SUGGESTION_THRESHOLD)
    metrics = shots.group_metrics(validation_meta, union, labels)
    shots.print_metrics("validation, primary or recovery accepted", metrics)
    common.log(f"  added by recovery: {added['tp']} shots, {added['fp']} non-shots; "
               f"suggestions: {int(suggested.sum())} ({int(labels[suggested].sum())} shots)")

    common.save_module(calibrated, args.work, "shot-recovery")
    path, size, worst = shots.export_spectrum_model(args, calibrated, validation, FILE_NAME)
    if not args.no_install:
        common.install(path, FILE_NAME)
    common.write_report(args.work, "shot-recovery", {
        "file": FILE_NAME, "bytes": size, "opencv_max_abs_difference": worst,
        "calibration": {"accept_raw": accept_raw, "suggest_raw": suggest_raw, "scale": scale,
                        "shift": shift, "min_precision": args.min_precision,
                        "suggestion_precision": args.suggestion_precision},
        "validation_recovery_alone_at_0_99": common.precision_recall(probability, labels, 0.99),
        "validation_added_over_primary": added,
        "validation_union_primary_recovery": metrics,
        "validation_suggestions": {"count": int(suggested.sum()),
                                   "shots": int(labels[suggested].sum())},
        "dataset_info": info})


if __name__ == "__main__":
    common.main_guard(main)
