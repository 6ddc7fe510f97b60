"""What the two timer models share: the timer dataset, the training of TimerNet, and a replay of
the program's per-stage prediction on the validation scans.

The program scans up to 50 windows (1.2 s, every 0.1 s) over the 5 s before a stage's first shot,
takes the window with the highest probability and, when it reaches the threshold (0.95 for the
timer model, 0.5 for the review model), places the beep at that window's start plus its onset
fraction times 1.2 s. Calibration therefore works on the best window of each stage.
"""

import collections
import os

import numpy as np
import torch
from torch import nn

import common
import networks

TIMER_ARRAYS = ["spectrum", "label", "onset_fraction"]
WINDOW_SECONDS = 1.2
MATCH_SECONDS = 0.05  # a string start within 50 ms of the true beep counts as found


def load_timer(args, split):
    if args.random_data:
        rows = args.random_data
        arrays, label = common.random_arrays({"spectrum": (9, 118)}, rows,
                                             args.seed + (split == "validation"), 0.3)
        rng = np.random.default_rng(args.seed + 7)
        fraction = np.where(label > 0, rng.uniform(0.05, 0.95, rows), 0.0).astype(np.float32)
        frames = (fraction * networks.TIMER_WINDOW_SAMPLES / networks.TIMER_FRAME_HOP).astype(int)
        for i in np.nonzero(label)[0]:
            arrays["spectrum"][i, 0, frames[i]:] += 3.0
        arrays["label"], arrays["onset_fraction"] = label, fraction
        meta = []
        for i in range(rows):
            stage = i // 20
            meta.append({"role": "scan", "seed": stage, "first_shot": 5.0, "time": 0.1 * (i % 20),
                         "group": "random", "kind": "beep" if label[i] else "noise",
                         "beep_onset": 0.1 * (i % 20) + 1.2 * fraction[i] if label[i] else None})
        return arrays, meta, {"rows": rows}
    arrays, meta, info = common.load_split(args.datasets, split, "timer", TIMER_ARRAYS)
    return common.take(arrays, np.arange(len(meta))), meta, info


def onset_frame(fraction):
    """The frame whose start lies nearest the onset."""
    frames = torch.round(fraction * networks.TIMER_WINDOW_SAMPLES / networks.TIMER_FRAME_HOP)
    return torch.clamp(frames, 0, networks.TIMER_FRAMES - 1).long()


def timer_loss(model, batch):
    presence, onset = model(batch["spectrum"])
    label = batch["label"]
    loss = nn.functional.binary_cross_entropy_with_logits(presence, label)
    positive = label > 0.5
    if positive.any():
        fraction = batch["onset_fraction"][positive]
        frame_logits = model.frame_logits(batch["spectrum"][positive])
        loss = loss + 0.3 * nn.functional.cross_entropy(frame_logits, onset_frame(fraction))
        # Onset error in units of 10 ms.
        loss = loss + torch.mean(torch.abs(onset[positive] - fraction)) * WINDOW_SECONDS * 100.0 * 0.1
    return loss


# The program's noise floor (detection/recording_level.hpp) in the level channel's units.
FLOOR_RMS = 10.0 ** (-56.0 / 20.0)


def level_augment(quieter_db, louder_db):
    """Plays each training window up to `quieter_db` decibels quieter or `louder_db` louder than
    it lies below its recording's loudest sound (the program reads every recording at its own
    level, so only that distance varies). Of the nine feature channels only the first,
    ln(1 + 100·RMS), follows the level (the others are ratios within a frame); it moves over the
    same noise floor, in power: RMS'^2 = g^2 RMS^2 + (1 - g^2) floor^2. Quiet beeps are the ones
    the timer model is asked about most."""
    def augment(batch, generator):
        rows = batch["spectrum"].shape[0]
        decibels = torch.rand(rows, 1, generator=generator) * (quieter_db + louder_db) - quieter_db
        gain = torch.pow(10.0, decibels / 20.0)
        level = torch.clamp(batch["spectrum"][:, 0, :], min=0.0)  # ln(1 + 100·RMS) is never negative
        batch["spectrum"] = batch["spectrum"].clone()
        rms = torch.expm1(level) / 100.0
        power = gain * gain * rms * rms + (1.0 - gain * gain) * FLOOR_RMS ** 2
        batch["spectrum"][:, 0, :] = torch.log1p(100.0 * torch.sqrt(power.clamp(min=FLOOR_RMS ** 2)))
    return augment


def train_timer_model(args, train, validation, width, seed_offset):
    common.seed_everything(args.seed + seed_offset)
    model = networks.TimerNet(width=width)
    augment = (level_augment(args.quieter_db, args.louder_db)
               if args.quieter_db > 0 or args.louder_db > 0 else None)
    common.fit(model, train, validation, timer_loss, seed=args.seed + seed_offset,
               epochs=max(args.epochs, 40), batch_size=128, lr=1e-3, patience=12,
               max_seconds=args.max_seconds, augment=augment)
    return model


def add_timer_arguments(parser):
    parser.add_argument("--quieter-db", type=float, default=12.0,
                        help="play training windows up to this many dB quieter (0 and --louder-db 0: "
                             "no level augmentation)")
    parser.add_argument("--louder-db", type=float, default=6.0,
                        help="play training windows up to this many dB louder")


def stages(meta):
    """Row indices of each scan the program would run before a stage (own or a neighbour's),
    in window order."""
    groups = collections.OrderedDict()
    for i, row in enumerate(meta):
        if row.get("role") in ("scan", "other_bay_scan") and row.get("first_shot") is not None:
            groups.setdefault((row["seed"], row["role"], row["first_shot"]), []).append(i)
    for key in groups:
        groups[key].sort(key=lambda i: meta[i]["time"])
    return groups


def replay_stages(meta, score, fraction, threshold):
    """Replays the program's prediction per stage. `score` may be raw logits or probabilities as
    long as `threshold` is on the same scale. Returns the outcome per stage: best score, predicted
    onset (or None), true onset (or None)."""
    outcomes = []
    for (seed, role, first_shot), rows in stages(meta).items():
        rows = np.array(rows)
        best = rows[int(np.argmax(score[rows]))]
        truth = next((meta[i]["beep_onset"] for i in rows if meta[i].get("beep_onset") is not None), None)
        scan_start = meta[rows[0]]["time"]
        predicted = None
        if score[best] >= threshold and np.isfinite(score[best]) and np.isfinite(fraction[best]):
            onset = meta[best]["time"] + float(np.clip(fraction[best], 0.0, 1.0)) * WINDOW_SECONDS
            if scan_start - 1e-9 <= onset <= first_shot - 0.05:
                predicted = onset
        outcomes.append({"role": role, "group": meta[best].get("group", ""), "best": float(score[best]),
                         "predicted": predicted, "truth": truth})
    return outcomes


def stage_metrics(outcomes):
    """Precision (predictions within 50 ms of a true beep), recall (beeps found) and onset errors."""
    predicted = [o for o in outcomes if o["predicted"] is not None]
    correct = [o for o in predicted if o["truth"] is not None
               and abs(o["predicted"] - o["truth"]) <= MATCH_SECONDS]
    with_beep = [o for o in outcomes if o["truth"] is not None]
    errors = np.array([abs(o["predicted"] - o["truth"]) for o in predicted if o["truth"] is not None])
    return {
        "stages": len(outcomes), "stages_with_beep": len(with_beep), "predictions": len(predicted),
        "correct": len(correct),
        "precision": len(correct) / len(predicted) if predicted else 1.0,
        "recall": len(correct) / len(with_beep) if with_beep else 1.0,
        "onset_error_median_ms": float(np.median(errors) * 1000) if len(errors) else None,
        "onset_error_p95_ms": float(np.quantile(errors, 0.95) * 1000) if len(errors) else None,
    }


def threshold_for_stage_precision(meta, raw, fraction, min_precision):
    """The lowest raw threshold whose replayed stage precision is at least `min_precision`."""
    outcomes = replay_stages(meta, raw, fraction, -np.inf)
    best = np.array([o["best"] for o in outcomes])
    good = np.array([o["predicted"] is not None and o["truth"] is not None
                     and abs(o["predicted"] - o["truth"]) <= MATCH_SECONDS for o in outcomes])
    return common.threshold_for_precision(best, good.astype(float), min_precision)


def log_stage_curve(meta, raw, fraction):
    """Stage precision and recall at the raw thresholds where the replayed outcome changes, so the
    trade-off behind the chosen precision can be read from the log."""
    outcomes = replay_stages(meta, raw, fraction, -np.inf)
    best = np.sort(np.unique([o["best"] for o in outcomes]))[::-1]
    common.log("  stage curve (raw threshold: predictions, precision, recall)")
    for threshold in best[np.linspace(0, len(best) - 1, min(len(best), 16)).astype(int)]:
        m = stage_metrics(replay_stages(meta, raw, fraction, threshold))
        common.log(f"    {threshold:8.3f}: {m['predictions']:4d}  {m['precision']:.3f}  {m['recall']:.3f}")


def threshold_for_own_stages(meta, raw, fraction, min_precision, own_recall):
    """The raw threshold for the timer model, set on the stages of our own shots: low enough that
    the best window of `own_recall` of the stages with a beep reaches it, but never below the lowest
    threshold at which those stages' predictions are still right for `min_precision` of them.

    The neighbours' stages are left out on purpose: their best windows are mostly the neighbour's
    own (quieter) beep, which no feature of a 1.2 s window tells apart from ours, and the program
    only scans before them when the shot models took the neighbour's shots for ours."""
    own = [i for i, row in enumerate(meta) if row.get("role") == "scan"]
    own_meta, own_raw, own_fraction = [meta[i] for i in own], raw[own], fraction[own]
    outcomes = replay_stages(own_meta, own_raw, own_fraction, -np.inf)
    with_beep = np.array([o["best"] for o in outcomes if o["truth"] is not None])
    by_recall = float(np.quantile(with_beep, 1.0 - own_recall)) if len(with_beep) else np.inf
    by_precision = threshold_for_stage_precision(own_meta, own_raw, own_fraction, min_precision)
    return max(by_recall, by_precision)


def window_metrics(probability, fraction, arrays, threshold):
    metrics = common.precision_recall(probability, arrays["label"], threshold)
    positive = arrays["label"] > 0.5
    errors = np.abs(np.clip(fraction[positive], 0, 1) - arrays["onset_fraction"][positive]) * WINDOW_SECONDS
    metrics["onset_error_median_ms"] = float(np.median(errors) * 1000) if len(errors) else None
    metrics["onset_error_p95_ms"] = float(np.quantile(errors, 0.95) * 1000) if len(errors) else None
    return metrics


def train_and_ship(args, file_name, program_threshold, min_precision, width, seed_offset, report_name,
                   own_recall=None):
    """Trains (or reloads with --from-checkpoint), calibrates, exports, checks and installs one timer
    model. Without `own_recall` the threshold is the lowest best-window score whose predictions are
    right for `min_precision` of all replayed stages (neighbours' included); with it, the rule of
    `threshold_for_own_stages`."""
    train, train_meta, info = load_timer(args, "train")
    validation, validation_meta, _ = load_timer(args, "validation")
    common.log(f"  rows: train {len(train_meta)} ({int(train['label'].sum())} with an onset), "
               f"validation {len(validation_meta)} ({int(validation['label'].sum())})")
    if args.from_checkpoint:
        model = common.load_module(args.work, report_name + "-raw")
    else:
        model = train_timer_model(args, train, validation, width, seed_offset)
        common.save_module(model, args.work, report_name + "-raw")
    raw, fraction = common.predict(model, validation, ["spectrum"])
    log_stage_curve(validation_meta, raw, fraction)
    if own_recall is None:
        raw_threshold = threshold_for_stage_precision(validation_meta, raw, fraction, min_precision)
    else:
        raw_threshold = threshold_for_own_stages(validation_meta, raw, fraction, min_precision, own_recall)
    scale, shift = common.one_point_calibration(raw_threshold, program_threshold)
    calibrated = common.Calibrated(model, scale, shift)
    common.log(f"  calibration: raw logit {raw_threshold:.3f} -> {program_threshold}")

    probability, fraction = common.predict(calibrated, validation, ["spectrum"])
    outcomes = replay_stages(validation_meta, probability, fraction, program_threshold)
    stage = stage_metrics(outcomes)
    own = stage_metrics([o for o in outcomes if o["role"] == "scan"])
    other = [o for o in outcomes if o["role"] == "other_bay_scan"]
    windows = window_metrics(probability, fraction, validation, program_threshold)
    common.log(f"  stages: precision {stage['precision']:.4f}  recall {stage['recall']:.4f}  "
               f"onset error median {stage['onset_error_median_ms']} ms, p95 "
               f"{stage['onset_error_p95_ms']} ms; neighbours' stages given a beep: "
               f"{sum(o['predicted'] is not None for o in other)} of {len(other)}")
    common.log(f"  windows: precision {windows['precision']:.4f}  recall {windows['recall']:.4f}")

    path = os.path.join(args.work, file_name)
    example = (torch.from_numpy(validation["spectrum"][:4]),)
    size = common.export_onnx(calibrated, example, ["spectrum"], ["timer_probability", "onset_fraction"], path)
    worst = common.verify_with_opencv(path, calibrated, {"spectrum": validation["spectrum"]},
                                      ["timer_probability", "onset_fraction"], rows=50)
    if not args.no_install:
        common.install(path, file_name)
    common.write_report(args.work, report_name, {
        "file": file_name, "bytes": size, "opencv_max_abs_difference": worst,
        "calibration": {"raw_threshold": raw_threshold, "scale": scale, "shift": shift,
                        "min_stage_precision": min_precision, "own_stage_recall": own_recall},
        "validation_stages": stage, "validation_own_stages": own,
        "validation_neighbour_stages_with_prediction": sum(o["predicted"] is not None for o in other),
        "validation_neighbour_stages": len(other),
        "validation_windows": windows, "dataset_info": info})
