#!/usr/bin/env bash
# Audio timeline repaint time for a one-hour waveform, zoomed out and zoomed in: a full repaint
# (waveform layer rebuilt, as on zoom, scroll or resize) and a playback repaint (playhead only),
# against the 16 ms of one frame at 60 frames per second; plus the column maxima from the
# waveform summary against a plain scan of every value, measured in the same run.
#
#   bash bench/timeline_repaint.sh                 # builds the benchmark if needed
#   bash bench/timeline_repaint.sh --repeat 500 --width 1920
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build_dir" -DVZ_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j2 --target vz-timeline-repaint-bench >/dev/null
bench=$(find "$build_dir" -name vz-timeline-repaint-bench -type f -perm -u+x | head -n 1)
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$bench" "$@"
