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

SHOT_ARRAYS = ["spectrum", "level", "prominence_features", "label"]
PRIMARY_THRESHOLD = 0.1
RECOVERY_THRESHOLD = 0.99
SUGGESTION_THRESHOLD = 0.5
PROMINENCE_THRESHOLD = 0.97


def load_shots(args, split):
    """(arrays in memory, meta rows, info) of one split, or random stand-ins with --random-data."""
    if args.random_data:
        rows = args.random_data
        arrays, label = common.random_arrays(
            {"spectrum": (1, 129, 31), "level": (1,), "prominence_features": (21,)}, rows,
            args.seed + (split == "validation"))
        # Make the label learnable from the inputs.
        arrays["spectrum"][:, 0, 40:60, 10:20] += 2.0 * label[:, None, None]
        arrays["level"] = np.clip(0.2 + 0.5 * label[:, None] + 0.1 * arrays["level"], 0.001, 1.0)
        arrays["label"] = label
        rng = np.random.default_rng(args.seed)
        meta = [{"role": "base" if rng.random() < 0.7 else "recovery", "group": "random",
                 "kind": "shot" if l else "noise", "seed": 0, "time": 0.0} for l in label]
        return arrays, meta, {"rows": rows}
    arrays, meta, info = common.load_split(args.datasets, split, "shot", SHOT_ARRAYS)
    return common.take(arrays, np.arange(len(meta))), meta, info


def spectrum_model_defaults(parser):
    """Training length of the primary and recovery models: 100 000 rows take about 1.5-2 minutes
    per epoch, and the cosine schedule runs over 14 epochs."""
    parser.set_defaults(epochs=14, max_seconds=2700)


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
    inputs = ["spectrum", "level", "label"]
    weighted = {k: train[k] for k in inputs}
    weighted["weight"] = np.where(is_base(train_meta), 1.0, recovery_weight).astype(np.float32)
    common.fit(model, weighted, {k: validation[k] for k in inputs},
               spectrum_loss, seed=args.seed + seed_offset, epochs=args.epochs, batch_size=128,
               lr=2e-3, patience=4, max_seconds=args.max_seconds, average_decay=0.998)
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
