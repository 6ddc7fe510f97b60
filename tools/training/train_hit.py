#!/usr/bin/python3
"""Trains the hit model "hit-target-heatmap.onnx".

Input: the shot frame as the program normalises it (1,3,180,320); outputs "position" (x, y in
detector hit units) and "confidence". The program uses the position when the confidence is at
least 0.015 and falls back to the colour-and-shape search otherwise, so the confidence (the
largest heatmap cell probability) gets a temperature chosen on the validation frames: frames whose
position error is worse than the search's should fall below 0.015.
"""

import math
import os

import numpy as np
import torch
from torch import nn

import common
import networks

FILE_NAME = "hit-target-heatmap.onnx"
PROGRAM_CONFIDENCE = 0.015
FALLBACK = np.array([64.0, 160.0], dtype=np.float32)  # what the search gives when it finds nothing
UNIT_SCALE = 100.0  # position loss in units of 100 detector units


def load(args, split):
    if args.random_data:
        rows = args.random_data
        rng = np.random.default_rng(args.seed + (split == "validation"))
        image = rng.standard_normal((rows, 3, 180, 320)).astype(np.float32) * 0.3
        position = np.stack([rng.uniform(-600, 600, rows), rng.uniform(-300, 500, rows)], 1).astype(np.float32)
        for i, (x, y) in enumerate(position):
            col, row = int((x + 1920) / 12), int((1080 - y) / 12)
            image[i, :, max(0, row - 6):row + 6, max(0, col - 4):col + 4] += 2.0
        search = np.where(rng.random((rows, 1)) < 0.2, np.nan, position + rng.normal(0, 80, (rows, 2))).astype(np.float32)
        arrays = {"image": image, "position": position, "search_position": search}
        meta = [{"group": "random", "seed": i} for i in range(rows)]
        return arrays, meta, {"rows": rows}
    arrays, meta, info = common.load_split(args.datasets, split, "hit",
                                           ["image", "position", "search_position"])
    return common.take(arrays, np.arange(len(meta))), meta, info


def target_cell(position):
    col = torch.clamp(((position[:, 0] + 1920.0) / networks.HIT_UNITS_PER_PIXEL / networks.HIT_GRID_STRIDE).long(),
                      0, networks.HIT_WIDTH // networks.HIT_GRID_STRIDE - 1)
    row = torch.clamp(((1080.0 - position[:, 1]) / networks.HIT_UNITS_PER_PIXEL / networks.HIT_GRID_STRIDE).long(),
                      0, networks.HIT_HEIGHT // networks.HIT_GRID_STRIDE - 1)
    return row * (networks.HIT_WIDTH // networks.HIT_GRID_STRIDE) + col


def loss(model, batch):
    logits = model.heatmap_logits(batch["image"])
    weights = torch.softmax(logits, 1)
    predicted = model.coordinates(weights)
    target = batch["position"]
    cell = nn.functional.cross_entropy(logits, target_cell(target))
    distance = torch.mean(torch.sqrt(torch.sum((predicted - target) ** 2, 1) + 1.0)) / UNIT_SCALE
    return 0.2 * cell + distance


def augment(batch, generator):
    """Brightness and contrast jitter per frame (the picture is already normalised)."""
    rows = batch["image"].shape[0]
    gain = 1.0 + 0.15 * (torch.rand(rows, 1, 1, 1, generator=generator) - 0.5) * 2
    offset = 0.2 * (torch.rand(rows, 1, 1, 1, generator=generator) - 0.5) * 2
    batch["image"] = batch["image"] * gain + offset


def errors(predicted, truth):
    return np.sqrt(np.sum((predicted - truth) ** 2, 1))


def summary(values):
    return {"median": float(np.median(values)), "mean": float(np.mean(values)),
            "p90": float(np.quantile(values, 0.9))}


def main():
    parser = common.standard_arguments(__doc__)
    args = parser.parse_args()
    common.log("hit model")
    train, train_meta, info = load(args, "train")
    validation, validation_meta, _ = load(args, "validation")
    common.log(f"  frames: train {len(train_meta)}, validation {len(validation_meta)}")
    common.seed_everything(args.seed + 7)
    model = networks.HitNet()
    names = ["image", "position"]
    common.fit(model, {k: train[k] for k in names}, {k: validation[k] for k in names}, loss,
               seed=args.seed + 7, epochs=args.epochs, batch_size=32, lr=2e-3, patience=5,
               max_seconds=args.max_seconds, augment=augment)
    del train

    position, confidence = common.predict(model, validation, ["image"], batch_size=64)
    truth = validation["position"]
    search = validation["search_position"]
    search_found = np.all(np.isfinite(search), 1)
    search_effective = np.where(search_found[:, None], search, FALLBACK)
    model_error = errors(position, truth)
    search_error = errors(search_effective, truth)

    # Temperature on the confidence only: the largest one at which the frames the model gets
    # worse than the search mostly fall below the program's confidence, searched on a grid.
    worse = model_error > search_error
    logits = common.predict(lambda image: model.heatmap_logits(image), validation, ["image"], batch_size=64)
    temperature, best_error = 1.0, math.inf
    for candidate in [0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0]:
        shifted = logits * candidate
        shifted = shifted - shifted.max(1, keepdims=True)
        conf = 1.0 / np.sum(np.exp(shifted), 1)
        used = conf >= PROGRAM_CONFIDENCE
        combined = np.where(used, model_error, search_error)
        if np.median(combined) < best_error - 1e-6:
            temperature, best_error = candidate, float(np.median(combined))
    model.temperature = temperature
    position, confidence = common.predict(model, validation, ["image"], batch_size=64)
    used = confidence >= PROGRAM_CONFIDENCE
    combined = np.where(used, model_error, search_error)
    common.log(f"  confidence temperature {temperature}: model used on {used.mean():.1%} of frames")
    common.log(f"  position error (detector units): model median {np.median(model_error):.1f}, "
               f"as the program combines them {np.median(combined):.1f}, colour search median "
               f"{np.median(search_error):.1f} (found something on {search_found.mean():.1%})")

    path = os.path.join(args.work, FILE_NAME)
    example = (torch.from_numpy(validation["image"][:2]),)
    size = common.export_onnx(model, example, ["image"], ["position", "confidence"], path)
    # The program sets the single input without a name and runs one frame at a time.
    worst = common.verify_with_opencv(path, model, {"": validation["image"]}, ["position", "confidence"],
                                      torch_input_names=["image"], rows=4)
    if not args.no_install:
        common.install(path, FILE_NAME)
    common.write_report(args.work, "hit", {
        "file": FILE_NAME, "bytes": size, "opencv_max_abs_difference": worst,
        "confidence_temperature": temperature,
        "validation_frames": len(validation_meta),
        "validation_model_used_share": float(used.mean()),
        "validation_error_model": summary(model_error),
        "validation_error_program": summary(combined),
        "validation_error_colour_search": summary(search_error),
        "validation_error_colour_search_when_found": summary(search_error[search_found]) if search_found.any() else None,
        "validation_colour_search_found_share": float(search_found.mean()),
        "dataset_info": info})


if __name__ == "__main__":
    common.main_guard(main)
