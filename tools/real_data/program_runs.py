"""What the real-data tools ask of the program and of ffmpeg: one export run with its result
manifest, and a soundtrack decoded as the program decodes it."""

from __future__ import annotations

import json
import os
import subprocess
import tempfile

RATE = 48000


def export_manifest(program: str, videos: list[str], prefix: str,
                    error: type[Exception] = RuntimeError) -> dict:
    """The result manifest of one `--run-export` of `videos` with the default settings (no
    timer-data file). Raises `error` with the run's last line when it ends with a status."""
    with tempfile.TemporaryDirectory(prefix=prefix) as scratch:
        manifest = os.path.join(scratch, "result.json")
        result = subprocess.run([program, "--run-export", *videos, "--output-directory", scratch,
                                 "--no-output-file", "--result-json", manifest],
                                capture_output=True, text=True)
        if result.returncode != 0:
            last = result.stderr.strip().splitlines()[-1:] or ["(no message)"]
            raise error(f"The export failed with status {result.returncode}: {last[0]}")
        with open(manifest) as handle:
            return json.load(handle)


def kept_videos(data: dict, videos: list[str], keep: str | None, number: int) -> list[dict]:
    """The manifest's videos, which must be `videos` in order; with `keep`, the manifest is also
    written there as result-{number:03d}.json."""
    if keep:
        os.makedirs(keep, exist_ok=True)
        with open(os.path.join(keep, f"result-{number:03d}.json"), "w") as handle:
            json.dump(data, handle)
    if [v["source"] for v in data["videos"]] != videos:
        raise RuntimeError("The result manifest does not list the videos in the order given.")
    return data["videos"]


def soundtrack(path: str, error: type[Exception] = RuntimeError):
    """The soundtrack of `path` as mono 16-bit samples at 48 kHz, as the program decodes it."""
    import numpy as np  # only the tools that compose or compare sound need numpy

    result = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vn", "-ac", "1", "-ar",
                             str(RATE), "-f", "s16le", "-"], capture_output=True)
    if result.returncode != 0:
        raise error(f"ffmpeg cannot decode {path}: {result.stderr.decode().strip()}")
    return np.frombuffer(result.stdout, "<i2")
