#!/usr/bin/python3
"""Trains the prominence shot model "shot-audio-prominence-classifier.onnx".

Its inputs are the 21 local-prominence features and the audio scores (primary probability,
recovery probability, level) that the program computes for every candidate; the two
probabilities come from running the trained primary and recovery models, so this model is
trained after them. At 0.97 it adds shots to what the other two accepted.

The spectrum models score the rows they were trained on far more confidently than new audio, so
with --stack-datasets this model learns from scenes they never saw: the shot rows of
<stack>/train/shot, without every scene that the main train split also holds. Every sixth of
those scenes (by seed) is held back and joins the validation candidates that the other two
models leave out, on which the acceptance point is chosen (--min-precision).
"""

import os

import numpy as np
import torch
from torch import nn

import common
import networks
import shot_augment
import shot_common as shots

FILE_NAME = "shot-audio-prominence-classifier.onnx"


def audio_scores(arrays, primary, recovery):
    p = common.predict(primary, arrays, ["spectrum", "level"])
    r = common.predict(recovery, arrays, ["spectrum", "level"])
    return np.stack([p, r, arrays["level"][:, 0]], 1).astype(np.float32)


def stacking_rows(args, main_meta):
    """(train arrays, calibration arrays, calibration meta, info) of the stacking scenes: those
    of --stack-datasets that the spectrum models were not trained on."""
    arrays, meta, info = common.load_split(args.stack_datasets, "train", "shot", shots.SHOT_ARRAYS)
    seen = {row["seed"] for row in main_meta}
    seeds = np.array([row["seed"] for row in meta])
    fresh = ~np.isin(seeds, list(seen))
    held = fresh & (seeds % 6 == 0)
    train_index = np.nonzero(fresh & ~held)[0]
    held_index = np.nonzero(held)[0]
    common.log(f"  stacking scenes: {len(set(seeds[fresh & ~held]))} for training "
               f"({len(train_index)} rows), {len(set(seeds[held]))} held back for calibration "
               f"({len(held_index)} rows); {len(set(seeds[~fresh]))} left out (main train split)")
    train, held = common.take(arrays, train_index), common.take(arrays, held_index)
    held_meta = [meta[i] for i in held_index]
    if args.min_gain_db < 0:
        # Every row once more at a random gain: the scores of the spectrum models and the level
        # column change with the recording level, the differences of levels do not.
        train = {k: np.concatenate([v, shot_augment.attenuated_copy(train, args.seed + 8,
                                                                     args.min_gain_db)[k]])
                 for k, v in train.items()}
        quiet = shot_augment.attenuated_copy(held, args.seed + 9, args.min_gain_db)
        held = {k: np.concatenate([v, quiet[k]]) for k, v in held.items()}
        held_meta = held_meta + held_meta
    for part in (train, held):
        part["weight"] = np.ones(len(part["label"]), np.float32)
    # The neighbours' shots are the false shots this lane adds most: they weigh more in the loss.
    neighbour = np.array([meta[i].get("kind") == "other_bay_shot" for i in train_index])
    if args.min_gain_db < 0:
        neighbour = np.concatenate([neighbour, neighbour])
    train["weight"][neighbour] = args.neighbour_weight
    return train, held, held_meta, info


def earlier_acceptance(arrays, meta):
    """What the primary and the recovery models accept on their own."""
    scores = arrays["audio_scores"]
    return ((shots.is_base(meta) & (scores[:, 0] >= shots.PRIMARY_THRESHOLD))
            | (scores[:, 1] >= shots.RECOVERY_THRESHOLD))


def loss(model, batch):
    logits = model(batch["prominence_features"], batch["audio_scores"])
    return nn.functional.binary_cross_entropy_with_logits(logits, batch["label"],
                                                          weight=batch.get("weight"))


def main():
    parser = common.standard_arguments(__doc__)
    parser.add_argument("--min-precision", type=float, default=0.8)
    parser.add_argument("--neighbour-weight", type=float, default=4.0,
                        help="loss weight of the neighbouring bays' shots in the stacking scenes")
    shots.shot_data_arguments(parser)
    parser.add_argument("--stack-datasets", default=None,
                        help="dataset root whose train/shot scenes the spectrum models never saw "
                             "(default: train on the main train split)")
    args = parser.parse_args()
    common.log("prominence shot model")
    validation, validation_meta, _ = shots.load_shots(args, "validation")
    calibration = None
    if args.stack_datasets and not args.random_data:
        # Only the main split's scene seeds are needed: its arrays stay memory-mapped, unread.
        _, main_meta, _ = common.load_split(args.datasets, "train", "shot", ["label"])
        train, calibration, calibration_meta, info = stacking_rows(args, main_meta)
    else:
        train, _, info = shots.load_shots(args, "train")
    primary = common.load_module(args.work, "shot-primary")
    recovery = common.load_module(args.work, "shot-recovery")
    for arrays in (train, validation, calibration):
        if arrays is None:
            continue
        arrays["audio_scores"] = audio_scores(arrays, primary, recovery)
        del arrays["spectrum"]  # not an input of this model; frees memory

    common.seed_everything(args.seed + 3)
    model = networks.ProminenceNet()
    names = ["prominence_features", "audio_scores", "label", "weight"]
    common.fit(model, {k: train[k] for k in names}, {k: validation[k] for k in names}, loss,
               seed=args.seed + 3, epochs=max(args.epochs, 40), batch_size=256, lr=3e-3,
               patience=6, max_seconds=args.max_seconds)

    labels = validation["label"]
    earlier = earlier_acceptance(validation, validation_meta)
    raw = common.predict(model, validation, ["prominence_features", "audio_scores"])
    rest = ~earlier & (validation["weight"] > 0)
    pool_raw, pool_labels = raw[rest], labels[rest]
    if calibration is not None:
        held_rest = ~earlier_acceptance(calibration, calibration_meta)
        held_raw = common.predict(model, calibration, ["prominence_features", "audio_scores"])
        pool_raw = np.concatenate([pool_raw, held_raw[held_rest]])
        pool_labels = np.concatenate([pool_labels, calibration["label"][held_rest]])
    common.log(f"  calibration pool: {int(pool_labels.sum())} shots, "
               f"{int((pool_labels < 0.5).sum())} non-shots left out by the other two models")
    accept_raw = common.threshold_for_precision(pool_raw, pool_labels, args.min_precision)
    scale, shift = common.one_point_calibration(accept_raw, shots.PROMINENCE_THRESHOLD)
    calibrated = common.Calibrated(model, scale, shift)
    common.log(f"  calibration: raw logit {accept_raw:.3f} -> 0.97")

    probability = common.predict(calibrated, validation, ["prominence_features", "audio_scores"])
    added_mask = probability >= shots.PROMINENCE_THRESHOLD
    union = earlier | added_mask
    before = shots.group_metrics(validation_meta, earlier, labels)
    metrics = shots.group_metrics(validation_meta, union, labels)
    added = common.precision_recall(added_mask[rest].astype(float), labels[rest], 0.5)
    shots.print_metrics("validation, all three shot models (the program's union)", metrics)
    common.log(f"  added by prominence: {added['tp']} shots, {added['fp']} non-shots")

    path = os.path.join(args.work, FILE_NAME)
    example = (torch.from_numpy(validation["prominence_features"][:4]),
               torch.from_numpy(validation["audio_scores"][:4]))
    size = common.export_onnx(calibrated, example, ["prominence_features", "audio_scores"],
                              ["shot_probability"], path)
    worst = common.verify_with_opencv(
        path, calibrated, {"prominence_features": validation["prominence_features"],
                           "audio_scores": validation["audio_scores"]}, ["shot_probability"])
    if not args.no_install:
        common.install(path, FILE_NAME)
    common.write_report(args.work, "shot-prominence", {
        "file": FILE_NAME, "bytes": size, "opencv_max_abs_difference": worst,
        "calibration": {"accept_raw": accept_raw, "scale": scale, "shift": shift,
                        "min_precision": args.min_precision,
                        "pool_shots": int(pool_labels.sum()),
                        "pool_non_shots": int((pool_labels < 0.5).sum())},
        "validation_added_over_primary_and_recovery": added,
        "validation_union_primary_recovery": before,
        "validation_union_all_three": metrics,
        "dataset_info": info})


if __name__ == "__main__":
    common.main_guard(main)
