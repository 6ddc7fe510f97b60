"""What the three shot models share: the shot dataset, the union the program forms of their
acceptances, and the training of a spectrum model (primary and recovery).

How the program uses them (default export): every candidate gets a primary, a recovery and a
prominence probability; a candidate is a shot when it is a base candidate (a plain peak) with
primary >= 0.1, or any candidate with recovery >= 0.99, or prominence >= 0.97. Candidates with
recovery >= 0.5 that are not shots become review suggestions. So each model is calibrated on the
validation split so that its own operating point lands on the program's threshold.
"""

import os

import numpy as np
import torch
from torch import nn

import common
import networks
import real_shots
import shot_augment

SHOT_ARRAYS = ["spectrum", "level", "prominence_features", "label"]
PRIMARY_THRESHOLD = 0.1
RECOVERY_THRESHOLD = 0.99
SUGGESTION_THRESHOLD = 0.5
PROMINENCE_THRESHOLD = 0.97


def load_shots(args, split):
    """(arrays in memory, meta rows, info) of one split, or random stand-ins with --random-data.

    Every row has a loss weight ("weight"). With real rows (`real_shots`, unless --no-real):
    train adds the real train recordings except the tests held back for calibration; validation
    adds those held-back tests, and a copy of the synthetic validation rows at random gains down
    to --min-gain-db (a quarter band-limited), so that early stopping and calibration see every
    recording level."""
    if args.random_data:
        rows = args.random_data
        arrays, label = common.random_arrays(
            {"spectrum": (1, 129, 31), "level": (1,), "prominence_features": (21,)}, rows,
            args.seed + (split == "validation"))
        # Make the label learnable from the inputs.
        arrays["spectrum"][:, 0, 40:60, 10:20] += 2.0 * label[:, None, None]
        arrays["spectrum"] = np.abs(arrays["spectrum"])
        arrays["level"] = np.clip(0.2 + 0.5 * label[:, None] + 0.1 * arrays["level"], 0.001, 1.0)
        arrays["label"] = label
        arrays["weight"] = np.ones(rows, np.float32)
        rng = np.random.default_rng(args.seed)
        meta = [{"role": "base" if rng.random() < 0.7 else "recovery", "group": "random",
                 "kind": "shot" if l else "noise", "seed": 0, "time": 0.0} for l in label]
        return arrays, meta, {"rows": rows}
    loaded, meta, info = common.load_split(args.datasets, split, "shot", SHOT_ARRAYS)
    arrays = common.take(loaded, np.arange(len(meta)))
    arrays["weight"] = np.ones(len(meta), np.float32)
    info = {"synthetic": info}
    for root in (args.extra_train or []) if split == "train" else []:
        extra_loaded, extra_meta, extra_info = common.load_split(root, "train", "shot", SHOT_ARRAYS)
        extra = common.take(extra_loaded, np.arange(len(extra_meta)))
        extra["weight"] = np.ones(len(extra_meta), np.float32)
        arrays, meta = join(arrays, meta, extra, extra_meta)
        info.setdefault("extra_train", []).append(extra_info)
    if split == "validation" and args.min_gain_db < 0:
        quiet = shot_augment.attenuated_copy(arrays, args.seed + 7, args.min_gain_db)
        # Played quieter, a plain peak may fall below the candidate threshold: then only the
        # adaptive detector would find it.
        quiet_meta = [dict(row, group=row.get("group", "") + " (quieter)",
                           role="base" if row.get("role") == "base" and level >= BASE_LEVEL
                           else "recovery")
                      for row, level in zip(meta, quiet["level"][:, 0])]
        arrays, meta = join(arrays, meta, quiet, quiet_meta)
    if not args.no_real and real_shots.available(args.datasets, "train"):
        real, real_meta = real_shots.load(args.datasets, "train", args.real_min_snr_db,
                                          base_level=BASE_LEVEL)
        held_back = real_shots.calibration_tests(real_meta)
        keep = held_back if split == "validation" else ~held_back
        real = common.take(real, np.nonzero(keep)[0])
        real["weight"] = real["weight"] * (1.0 if split == "validation" else args.real_weight)
        real_meta = [row for row, k in zip(real_meta, keep) if k]
        arrays, meta = join(arrays, meta, real, real_meta)
        info["real"] = {"rows": len(real_meta), "shots": int(real["label"].sum()),
                        "tests": len({row["test"] for row in real_meta})}
    return arrays, meta, info


# Candidates at least this loud (the candidate threshold, -8 dBFS) are plain peaks: the real rows'
# evidence does not say which detector found them.
BASE_LEVEL = 10.0 ** (-8.0 / 20.0)


def join(arrays, meta, more, more_meta):
    names = ["spectrum", "level", "prominence_features", "label", "weight"]
    return ({k: np.concatenate([arrays[k], more[k]]) for k in names}, meta + more_meta)


def augment(args):
    """The training-batch augmentation of the shot models (none with --min-gain-db 0)."""
    if args.min_gain_db >= 0:
        return None
    return lambda batch, generator: shot_augment.augment_rows(
        batch, generator, min_gain_db=args.min_gain_db, level_share=args.level_share,
        input_noise=args.input_noise)


def spectrum_model_defaults(parser):
    """Training length of the primary and recovery models: 100 000 rows take about 1.5-2 minutes
    per epoch on an idle 2-core machine (about 5 with the two trained side by side); the cosine
    schedule runs over 14 epochs, and the time limit may end it earlier."""
    parser.set_defaults(epochs=14, max_seconds=3000)
    shot_data_arguments(parser)


def shot_data_arguments(parser):
    parser.add_argument("--min-gain-db", type=float, default=-24.0,
                        help="train at random levels down to this far below the recording's own "
                             "(0: no level augmentation)")
    parser.add_argument("--level-share", type=float, default=0.0,
                        help="share of training rows played at a random level whatever their class")
    parser.add_argument("--input-noise", type=float, default=0.02,
                        help="standard deviation of random noise added to the training spectrograms")
    parser.add_argument("--extra-train", action="append", metavar="ROOT",
                        help="also train on <ROOT>/train/shot (e.g. the scenes in measured rooms; "
                             "repeatable)")
    parser.add_argument("--no-real", action="store_true",
                        help="leave the real recordings (<datasets>/real-rows) out")
    parser.add_argument("--real-weight", type=float, default=6.0,
                        help="loss weight of the real train rows")
    parser.add_argument("--real-min-snr-db", type=float, default=15.0,
                        help="real shot pulses at least this far above the noise are shots; "
                             "weaker ones are left out of the loss")


def is_base(meta):
    return np.array([row.get("role") == "base" for row in meta])


def spectrum_loss(model, batch):
    logits = model(batch["spectrum"], batch["level"])
    return nn.functional.binary_cross_entropy_with_logits(logits, batch["label"],
                                                          weight=batch.get("weight"))


def train_spectrum_model(args, train, train_meta, validation, widths, seed_offset,
                         recovery_weight=1.0):
    """Trains a ShotNet on every candidate; rows found only by the adaptive detector weigh
    `recovery_weight` times as much as base rows in the loss."""
    common.seed_everything(args.seed + seed_offset)
    model = networks.ShotNet(widths=widths)
    inputs = ["spectrum", "level", "label", "weight"]
    weighted = {k: train[k] for k in inputs}
    weighted["weight"] = (train["weight"] * np.where(is_base(train_meta), 1.0, recovery_weight)
                          ).astype(np.float32)
    common.fit(model, weighted, {k: validation[k] for k in inputs},
               spectrum_loss, seed=args.seed + seed_offset, epochs=args.epochs, batch_size=128,
               lr=2e-3, patience=4, max_seconds=args.max_seconds, average_decay=0.998,
               augment=augment(args))
    return model


def spectrum_model(args, checkpoint, train, train_meta, validation, **options):
    """The network of a spectrum model: trained now, or with --from-checkpoint the uncalibrated
    network inside the calibrated module an earlier run saved as `checkpoint` (so that a changed
    primary model can be followed by recalibrating the recovery model without training it)."""
    if args.from_checkpoint:
        return common.load_module(args.work, checkpoint).network
    return train_spectrum_model(args, train, train_meta, validation, (12, 24, 32), **options)


def raw_logits(model, arrays):
    return common.predict(model, arrays, ["spectrum", "level"])


def group_metrics(meta, accepted, labels):
    """Precision and recall per generator condition group and overall."""
    groups = sorted({row.get("group", "") for row in meta})
    names = np.array([row.get("group", "") for row in meta])
    result = {}
    for group in groups + ["overall"]:
        mask = np.ones(len(meta), bool) if group == "overall" else names == group
        result[group] = common.precision_recall(accepted[mask].astype(float), labels[mask], 0.5)
    return result


def print_metrics(title, metrics):
    common.log(f"  {title}")
    for group, m in metrics.items():
        common.log(f"    {group:16s} precision {m['precision']:.4f}  recall {m['recall']:.4f}  "
                   f"(tp {m['tp']}, fp {m['fp']}, fn {m['fn']})")


def export_spectrum_model(args, calibrated, validation, file_name):
    path = os.path.join(args.work, file_name)
    example = (torch.from_numpy(validation["spectrum"][:4]), torch.from_numpy(validation["level"][:4]))
    size = common.export_onnx(calibrated, example, ["spectrum", "level"], ["shot_probability"], path)
    worst = common.verify_with_opencv(path, calibrated,
                                      {"spectrum": validation["spectrum"], "level": validation["level"]},
                                      ["shot_probability"])
    return path, size, worst
