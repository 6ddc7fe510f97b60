"""Shared pieces of the model training scripts: dataset loading, the seeded training loop with
early stopping, calibration to the program's fixed thresholds, ONNX export in the form OpenCV 4.6
reads, and the check that OpenCV reproduces PyTorch's outputs.

Run the scripts with /usr/bin/python3 (Debian's python3-torch, python3-onnx, python3-numpy).
"""

import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import onnx_export
import torch
from torch import nn

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MODEL_FOLDER = os.path.join(REPO, "vezureda_dederoza", "resources", "models")
DEFAULT_DATASETS = os.environ.get("VZ_DATASETS", os.path.join(REPO, "datasets"))
DEFAULT_WORK = os.environ.get("VZ_TRAINING_WORK", os.path.join(REPO, "build", "training"))
MAX_MODEL_BYTES = 2 * 1024 * 1024

# Two threads by default; VZ_TRAINING_THREADS=1 lets two trainings share a 2-core machine.
torch.set_num_threads(int(os.environ.get("VZ_TRAINING_THREADS", "2")))


def log(*parts):
    print(*parts, flush=True)


# ---------------------------------------------------------------------------------------------
# Data


def seed_everything(seed):
    random.seed(seed)
    np.random.seed(seed % (2 ** 32))
    torch.manual_seed(seed)


def dataset_ready(root, split, model):
    return os.path.isfile(os.path.join(root, split, model, "info.json"))


def load_split(root, split, model, names):
    """The arrays `names` of <root>/<split>/<model>/ (memory-mapped) and its meta rows.

    Fails with a sentence when the folder is not complete (no info.json) or the arrays disagree
    on the row count."""
    folder = os.path.join(root, split, model)
    if not dataset_ready(root, split, model):
        raise SystemExit(f"The dataset {folder} is not complete (no info.json).")
    arrays = {name: np.load(os.path.join(folder, name + ".npy"), mmap_mode="r") for name in names}
    with open(os.path.join(folder, "meta.jsonl"), encoding="utf-8") as handle:
        meta = [json.loads(line) for line in handle if line.strip()]
    with open(os.path.join(folder, "info.json"), encoding="utf-8") as handle:
        info = json.load(handle)
    rows = {len(a) for a in arrays.values()} | {len(meta)}
    if len(rows) != 1:
        raise SystemExit(f"The arrays of {folder} do not have one row count: {sorted(rows)}.")
    return arrays, meta, info


def rows_where(meta, predicate):
    return np.array([i for i, row in enumerate(meta) if predicate(row)], dtype=np.int64)


def take(arrays, index):
    """Copies the selected rows of every array into memory as float32."""
    return {name: np.ascontiguousarray(a[index], dtype=np.float32) for name, a in arrays.items()}


def random_arrays(shapes, rows, seed, positive_share=0.3):
    """Small random stand-ins for a dataset (same names and row shapes), with a label that the
    inputs actually predict, so the whole path can be exercised before the data arrive."""
    rng = np.random.default_rng(seed)
    arrays = {name: rng.standard_normal((rows,) + tuple(shape)).astype(np.float32)
              for name, shape in shapes.items()}
    label = (rng.random(rows) < positive_share).astype(np.float32)
    return arrays, label


# ---------------------------------------------------------------------------------------------
# Training


class Batches:
    """Shuffled minibatches of in-memory arrays; the order depends only on the generator."""

    def __init__(self, arrays, batch_size, generator, shuffle=True):
        self.arrays = {k: torch.from_numpy(v) for k, v in arrays.items()}
        self.rows = len(next(iter(self.arrays.values())))
        self.batch_size = batch_size
        self.generator = generator
        self.shuffle = shuffle

    def __iter__(self):
        order = (torch.randperm(self.rows, generator=self.generator) if self.shuffle
                 else torch.arange(self.rows))
        for start in range(0, self.rows, self.batch_size):
            index = order[start:start + self.batch_size]
            yield {k: v[index] for k, v in self.arrays.items()}


class WeightAverage:
    """An exponential moving average of a model's parameters and buffers (batch-norm statistics
    included), updated after every optimiser step. Validating the average instead of the raw
    weights smooths the epoch-to-epoch jumps of the validation loss that make the choice of the
    best epoch a lottery."""

    def __init__(self, model, decay):
        self.decay = decay
        self.steps = 0
        self.state = {k: v.detach().clone() for k, v in model.state_dict().items()}

    def update(self, model):
        # The first steps average with a shorter memory, so that the initial weights fade quickly.
        self.steps += 1
        decay = min(self.decay, (1 + self.steps) / (10 + self.steps))
        with torch.no_grad():
            for name, value in model.state_dict().items():
                if value.dtype.is_floating_point:
                    self.state[name].mul_(decay).add_(value.detach(), alpha=1.0 - decay)
                else:
                    self.state[name].copy_(value)

    def swap(self, model):
        """Exchanges the model's weights with the average's (call twice to restore)."""
        current = {k: v.detach().clone() for k, v in model.state_dict().items()}
        model.load_state_dict(self.state)
        self.state = current


def fit(model, train, validation, loss_fn, *, seed, epochs=30, batch_size=128, lr=2e-3,
        weight_decay=1e-4, patience=4, max_seconds=900, augment=None, average_decay=None):
    """Adam with cosine decay; keeps the weights of the epoch with the lowest validation loss and
    stops after `patience` epochs without improvement or when `max_seconds` have passed.

    `loss_fn(model, batch)` returns a scalar tensor; `augment(batch, generator)` may alter a
    training batch in place. With `average_decay`, the validated and kept weights are a moving
    average of the trained ones (`WeightAverage`). Returns the history (one dict per epoch)."""
    generator = torch.Generator().manual_seed(seed)
    optimiser = torch.optim.AdamW(model.parameters(), lr=lr, weight_decay=weight_decay)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, T_max=max(1, epochs))
    train_batches = Batches(train, batch_size, generator)
    validation_batches = Batches(validation, 1024, generator, shuffle=False)
    best_loss, best_state, best_epoch, history = math.inf, None, -1, []
    average = WeightAverage(model, average_decay) if average_decay else None
    started = time.monotonic()
    for epoch in range(epochs):
        model.train()
        total, count = 0.0, 0
        for batch in train_batches:
            if augment is not None:
                augment(batch, generator)
            optimiser.zero_grad()
            loss = loss_fn(model, batch)
            loss.backward()
            optimiser.step()
            if average is not None:
                average.update(model)
            rows = len(next(iter(batch.values())))
            total += loss.item() * rows
            count += rows
        schedule.step()
        if average is not None:
            average.swap(model)
        validation_loss = evaluate_loss(model, validation_batches, loss_fn)
        elapsed = time.monotonic() - started
        history.append({"epoch": epoch, "train_loss": total / max(1, count),
                        "validation_loss": validation_loss, "seconds": round(elapsed, 1)})
        log(f"  epoch {epoch:2d}  train {total / max(1, count):.5f}  "
            f"validation {validation_loss:.5f}  {elapsed:6.0f} s")
        if validation_loss < best_loss:
            best_loss, best_epoch = validation_loss, epoch
            best_state = {k: v.detach().clone() for k, v in model.state_dict().items()}
        if average is not None:
            average.swap(model)
        if epoch - best_epoch >= patience:
            log(f"  early stop: no improvement since epoch {best_epoch}")
            break
        if elapsed > max_seconds:
            log(f"  time limit of {max_seconds} s reached")
            break
    model.load_state_dict(best_state)
    model.eval()
    return history


def evaluate_loss(model, batches, loss_fn):
    model.eval()
    total, count = 0.0, 0
    with torch.no_grad():
        for batch in batches:
            rows = len(next(iter(batch.values())))
            total += loss_fn(model, batch).item() * rows
            count += rows
    return total / max(1, count)


def predict(module, arrays, names, batch_size=1024):
    """Runs `module(*inputs)` over in-memory arrays in eval mode; returns numpy outputs (a tuple
    when the module returns several)."""
    if hasattr(module, "eval"):
        module.eval()
    outputs = []
    rows = len(arrays[names[0]])
    with torch.no_grad():
        for start in range(0, rows, batch_size):
            result = module(*[torch.from_numpy(np.ascontiguousarray(arrays[n][start:start + batch_size],
                                                                    dtype=np.float32))
                              for n in names])
            outputs.append(result if isinstance(result, tuple) else (result,))
    joined = tuple(torch.cat([o[i] for o in outputs]).numpy() for i in range(len(outputs[0])))
    return joined if len(joined) > 1 else joined[0]


# ---------------------------------------------------------------------------------------------
# Calibration: the program compares each probability with a fixed threshold, so the exported
# probability is sigmoid(scale * logit + shift), with scale and shift chosen on the validation
# split so that the chosen operating point of the raw logit lands on the program's threshold.


def logit(p):
    return math.log(p / (1.0 - p))


class Calibrated(nn.Module):
    """Wraps a network that returns logits (one per row, or a tuple whose first item is the
    logit) and turns the logit into sigmoid(scale * logit + shift)."""

    def __init__(self, network, scale, shift):
        super().__init__()
        self.network = network
        self.scale = float(scale)
        self.shift = float(shift)

    def forward(self, *inputs):
        result = self.network(*inputs)
        if isinstance(result, tuple):
            return (torch.sigmoid(result[0] * self.scale + self.shift),) + tuple(result[1:])
        return torch.sigmoid(result * self.scale + self.shift)


def one_point_calibration(raw_threshold, program_threshold, scale=1.0):
    """scale and shift that map the raw logit `raw_threshold` to `program_threshold`."""
    return scale, logit(program_threshold) - scale * raw_threshold


def two_point_calibration(raw_high, program_high, raw_low, program_low):
    """scale and shift mapping two raw logits onto two program thresholds (raw_high > raw_low)."""
    if raw_high <= raw_low:
        raw_low = raw_high - 1.0
    scale = (logit(program_high) - logit(program_low)) / (raw_high - raw_low)
    return scale, logit(program_high) - scale * raw_high


def precision_recall(scores, labels, threshold):
    chosen = scores >= threshold
    positives = labels > 0.5
    tp = int(np.sum(chosen & positives))
    fp = int(np.sum(chosen & ~positives))
    fn = int(np.sum(~chosen & positives))
    precision = tp / (tp + fp) if tp + fp else 1.0
    recall = tp / (tp + fn) if tp + fn else 1.0
    return {"precision": precision, "recall": recall, "tp": tp, "fp": fp, "fn": fn,
            "f1": 2 * precision * recall / (precision + recall) if precision + recall else 0.0}


def threshold_for_precision(scores, labels, min_precision):
    """The lowest threshold (a score value) at which precision on (scores, labels) is still at
    least `min_precision`: the largest recall under that bound. Above every score (nothing
    accepted) when no threshold reaches it."""
    order = np.argsort(-scores, kind="stable")
    ordered = scores[order]
    positive = labels[order] > 0.5
    tp = np.cumsum(positive)
    precision = tp / np.arange(1, len(ordered) + 1)
    # A cut can only fall between two different scores.
    boundary = np.append(ordered[:-1] != ordered[1:], True)
    valid = np.nonzero((precision >= min_precision) & boundary)[0]
    if len(valid) == 0:
        return float(np.nextafter(np.float32(ordered[0]), np.float32(np.inf))) if len(ordered) else 0.0
    return float(ordered[valid[-1]])


def best_f1_threshold(scores, labels, beta=1.0):
    """The threshold (a score value) with the best F-beta on (scores, labels)."""
    order = np.argsort(-scores, kind="stable")
    ordered = scores[order]
    positive = labels[order] > 0.5
    tp = np.cumsum(positive)
    total = max(1, int(positive.sum()))
    precision = tp / np.arange(1, len(ordered) + 1)
    recall = tp / total
    b2 = beta * beta
    f = (1 + b2) * precision * recall / np.maximum(1e-12, b2 * precision + recall)
    boundary = np.append(ordered[:-1] != ordered[1:], True)
    f = np.where(boundary, f, -1.0)
    return float(ordered[int(np.argmax(f))])


# ---------------------------------------------------------------------------------------------
# Export and verification


def export_onnx(model, example_inputs, names_in, names_out, path):
    """Exports by the recipe OpenCV 4.6 reads (opset 11, Identity nodes over initialisers replaced
    by copies, batch dimension 1 on every input) and checks the size limit."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    partial = path + ".partial"
    onnx_export.export_for_opencv(model, example_inputs, names_in, names_out, partial)
    size = os.path.getsize(partial)
    if size >= MAX_MODEL_BYTES:
        os.remove(partial)
        raise SystemExit(f"{os.path.basename(path)} would be {size} bytes, over the 2 MB limit.")
    os.replace(partial, path)
    return size


def model_check_tool():
    candidates = [os.environ.get("VZ_MODEL_CHECK", ""),
                  os.path.join(REPO, "build", "bin", "vz-model-check")]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise SystemExit("vz-model-check is not built: run cmake --build build --target vz-model-check "
                     "(or set VZ_MODEL_CHECK).")


def run_with_opencv(path, inputs, output_names):
    """Runs the ONNX file through the engine's model runner (vz-model-check) on `inputs`
    ({name: array}, "" for a single unnamed input); returns {output name: flat float32 array}."""
    with tempfile.TemporaryDirectory(prefix="vz-model-check-") as folder:
        arguments = [model_check_tool(), "--model", path, "--output-dir", os.path.join(folder, "out")]
        for index, (name, array) in enumerate(inputs.items()):
            file = os.path.join(folder, f"input{index}.npy")
            np.save(file, np.ascontiguousarray(array, dtype="<f4"))
            arguments += ["--input", f"{name}={file}"]
        for name in output_names:
            arguments += ["--output", name]
        result = subprocess.run(arguments, capture_output=True, text=True)
        if result.returncode != 0:
            raise SystemExit(f"OpenCV could not run {path}: {result.stderr.strip()}")
        return {name: np.load(os.path.join(folder, "out", name + ".npy")).reshape(-1)
                for name in output_names}


def verify_with_opencv(path, module, inputs, output_names, torch_input_names=None, rows=64,
                       tolerance=1e-4):
    """Compares OpenCV's outputs with PyTorch's on the first `rows` rows as one batch and on the
    first row alone (batch sizes N and 1). Returns the largest difference (absolute, or relative
    for values above 1); fails when it exceeds `tolerance`."""
    names = list(inputs)
    torch_names = torch_input_names or names
    worst = 0.0
    for count in sorted({min(rows, len(inputs[names[0]])), 1}, reverse=True):
        batch = {n: np.ascontiguousarray(inputs[n][:count], dtype=np.float32) for n in names}
        expected = predict(module, dict(zip(torch_names, batch.values())), torch_names)
        expected = expected if isinstance(expected, tuple) else (expected,)
        actual = run_with_opencv(path, batch, output_names)
        for name, want in zip(output_names, expected):
            got = actual[name]
            want = want.reshape(-1)
            if got.shape != want.shape:
                raise SystemExit(f"{os.path.basename(path)}: output {name} has {got.size} values "
                                 f"under OpenCV, {want.size} under PyTorch (batch {count}).")
            # Absolute for probabilities, relative for large values (hit positions in units).
            worst = max(worst, float(np.max(np.abs(got - want) / np.maximum(1.0, np.abs(want)))))
    if not worst <= tolerance:
        raise SystemExit(f"{os.path.basename(path)}: OpenCV differs from PyTorch by {worst:g}.")
    log(f"  OpenCV reproduces PyTorch: max difference {worst:.2e} (batches {rows} and 1)")
    return worst


def write_atomically(path, write):
    """Calls `write(partial)` on a file beside `path` and then moves it into place, so an
    interrupted run never leaves a half-written file under the final name."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    partial = path + ".partial"
    write(partial)
    os.replace(partial, path)
    return path


def install(path, file_name):
    """Copies a verified model into the program's model folder under its fixed file name."""
    target = write_atomically(os.path.join(MODEL_FOLDER, file_name),
                              lambda partial: shutil.copyfile(path, partial))
    log(f"  installed {target} ({os.path.getsize(target)} bytes)")
    return target


def write_report(work, name, report):
    def write(partial):
        with open(partial, "w", encoding="utf-8") as handle:
            json.dump(report, handle, indent=2, sort_keys=True)
            handle.write("\n")

    path = write_atomically(os.path.join(work, name + "-report.json"), write)
    log(f"  report: {path}")
    return path


def save_module(module, work, name):
    return write_atomically(os.path.join(work, name + ".pt"),
                            lambda partial: torch.save(module, partial))


def load_module(work, name):
    path = os.path.join(work, name + ".pt")
    if not os.path.isfile(path):
        raise SystemExit(f"{path} is missing: train that model first.")
    module = torch.load(path)
    module.eval()
    return module


def standard_arguments(description):
    import argparse

    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--datasets", default=DEFAULT_DATASETS,
                        help="dataset root with train/ and validation/ (default: %(default)s)")
    parser.add_argument("--work", default=DEFAULT_WORK,
                        help="folder for exported files and reports (default: %(default)s)")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--max-seconds", type=float, default=900,
                        help="training time limit per model in seconds")
    parser.add_argument("--epochs", type=int, default=30)
    parser.add_argument("--no-install", action="store_true",
                        help="do not copy the verified model into the model folder")
    parser.add_argument("--from-checkpoint", action="store_true",
                        help="skip training and recalibrate the network saved in --work by an earlier "
                             "run (models that keep a checkpoint)")
    parser.add_argument("--random-data", type=int, default=0, metavar="ROWS",
                        help="train on ROWS random rows instead of the datasets (a dry run)")
    return parser


def main_guard(function):
    try:
        function()
    except KeyboardInterrupt:
        sys.exit(130)
