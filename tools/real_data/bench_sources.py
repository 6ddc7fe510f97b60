"""The real recordings of the benchmark of composed runs: which repository, commit and path each
comes from, what it is used for, its licence, and reading it by exact commit.

Every file is read with `git --git-dir=DIR show COMMIT:PATH`, whatever the directory's HEAD, and
its sha256 is checked against the committed table in tools/real_data/labels/ before use. Sound
is decoded with ffmpeg to one channel of 32-bit float samples (full scale 1.0).
"""

from __future__ import annotations

import hashlib
import json
import os
import subprocess

import numpy as np

MIRROR = "/work/.mirror"
LABELS_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "labels")

# Repositories. `train`: whether a model may train on the files under their licence (the
# answer recorded in tools/training/MODELS.md); every one of them is held out today.
REPOSITORIES = {
    "phoenix": {
        "repository": "ASUCICREPO/phoenix-pd-gunshot-detection",
        "commit": "4d94623f3884f756509190b92159969d45d56760",
        "licence": "repository Apache-2.0; the recordings are freesound uploads (the number and "
                   "uploader in each file name; freesound licences are CC0, CC BY or CC BY-NC "
                   "per upload, not stated in the repository)",
        "train": "no, until each upload's freesound licence is checked (CC BY-NC forbids "
                 "commercial use)",
    },
    "9lash": {
        "repository": "9lash/spotting_gunshots",
        "commit": "9656f4f094203d0b089e921eade063aa3b993d78",
        "licence": "repository MIT; the clips are AudioSet (YouTube) excerpts whose own rights "
                   "are not granted",
        "train": "no: evaluation only",
    },
    "rizki": {
        "repository": "rizki-ap/Gunshot-Locator",
        "commit": "4f5cd01f0536fb6ab5679e619b3d9c5e0d4359f2",
        "licence": "no licence file; sound/readme.md names the Zenodo record 7004819 (a "
                   "published gunshot data set) as their origin",
        "train": "no: no licence in the repository",
    },
    "teamdvs": {
        "repository": "Team-DVS/gun-shot-detection",
        "commit": "50d7ccb31d56bc0784d4a5a721e07ae9d575c5f0",
        "licence": "no licence file",
        "train": "no: no licence in the repository",
    },
    "auralizr": {
        "repository": "notthetup/auralizr",
        "commit": "edd00d07dbb72f70f67e662aa993dfabc2f48ac9",
        "licence": "repository MIT; README: the impulse responses were taken from OpenAIR "
                   "(per-response licence not stated)",
        "train": "no, until each response's OpenAIR licence is checked",
    },
    "quantumverb": {
        "repository": "QVbDev/quantumVerb",
        "commit": "6801e015091c182a70e26471d3b58ee736eac2b9",
        "licence": "repository GPL-3.0; the responses per Resources/ImpulseResponses/CREDITS.md "
                   "(OpenAIR): CC BY 3.0, CC BY-SA 3.0, open_air.wav CC BY-NC-SA 3.0",
        "train": "yes for the CC BY and CC BY-SA responses (with attribution); not open_air.wav "
                 "for a commercial model",
    },
    "shotspotter": {
        "repository": "ShotSpotter/research.accuracy-of-gunshot-location",
        "commit": "b0dc2840cf61c3c532756c01d49f636725c2b9ff",
        "licence": "CC BY 4.0",
        "train": "yes (its train split trained the current models); the validation firing "
                 "positions FP3 and FP7 are never trained on",
    },
}

# Sources that trained the shipped models: never scored. Names are shot, beep or room sources
# of the benchmark's truth; the synthetic generator and the three response sets of training
# are listed so that a benchmark built from them is refused too.
DEFAULT_TRAINED_ON = ("shotspotter-train", "synthetic-generator", "pymixconsole",
                      "spatialaudio", "jconvolver-config-files")


class SourceError(Exception):
    pass


def git_dir(name: str, mirror: str = MIRROR) -> str:
    owner_repo = REPOSITORIES[name]["repository"].replace("/", "+")
    return os.path.join(mirror, owner_repo, "repo")


def read_file(name: str, path: str, mirror: str = MIRROR) -> bytes:
    directory = git_dir(name, mirror)
    commit = REPOSITORIES[name]["commit"]
    if not os.path.isdir(directory):
        raise SourceError(f"No git directory at {directory}.")
    probe = subprocess.run(["git", f"--git-dir={directory}", "cat-file", "-e",
                            f"{commit}^{{commit}}"], capture_output=True)
    if probe.returncode != 0:
        raise SourceError(f"Commit {commit} is not in {directory}.")
    result = subprocess.run(["git", f"--git-dir={directory}", "show", f"{commit}:{path}"],
                            capture_output=True)
    if result.returncode != 0:
        raise SourceError(f"{path} is not at {commit} in {directory}.")
    return result.stdout


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def decode(data: bytes, channel: int = 0, rate: int | None = None) -> tuple[np.ndarray, int]:
    """One channel as float32 at the file's own rate (or `rate`), and that rate."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=sample_rate,channels", "-of", "json", "-i", "pipe:0"],
                           input=data, capture_output=True)
    if probe.returncode != 0:
        raise SourceError(f"ffprobe cannot read the file: {probe.stderr.decode().strip()}")
    stream = json.loads(probe.stdout)["streams"][0]
    if channel >= int(stream["channels"]):
        raise SourceError(f"The file has no channel {channel}.")
    out_rate = rate or int(stream["sample_rate"])
    # pan picks the channel without mixing; the default resampler only where a rate is asked for.
    command = ["ffmpeg", "-nostdin", "-v", "error", "-i", "pipe:0", "-af",
               f"pan=mono|c0=c{channel}", "-ar", str(out_rate), "-f", "f32le", "pipe:1"]
    result = subprocess.run(command, input=data, capture_output=True)
    if result.returncode != 0:
        raise SourceError(f"ffmpeg cannot decode the file: {result.stderr.decode().strip()}")
    return np.frombuffer(result.stdout, "<f4").astype(np.float32), out_rate


def load_tables(directory: str = LABELS_DIR) -> dict[str, dict]:
    """Every committed table, by its source name (the file name without .json)."""
    tables = {}
    for name in sorted(os.listdir(directory)):
        if name.endswith(".json"):
            with open(os.path.join(directory, name), encoding="utf-8") as handle:
                tables[name[:-5]] = json.load(handle)
    return tables


def checked_file(table: dict, entry: dict, mirror: str = MIRROR) -> bytes:
    """The bytes of one table entry, refused when they differ from the committed checksum."""
    data = read_file(table["repository_key"], entry["file"], mirror)
    digest = sha256(data)
    if digest != entry["sha256"]:
        raise SourceError(f"{table['repository']} {entry['file']}: sha256 {digest} differs from "
                          f"the committed {entry['sha256']}.")
    return data
