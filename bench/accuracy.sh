#!/usr/bin/env bash
# Accuracy benchmark: builds the program and the benchmark tool, generates (once) a held-out
# corpus of synthetic runs in nine condition groups, runs `vuzudera-zodezo --run-export` on every
# video (also with its soundtrack 6, 12, 18 and 24 dB down) and the peer baseline `aubioonset`
# on the same audio, and prints the tables.
#
#   bench/accuracy.sh                          # 20 videos per group (180) at 0, -6, -12, -18, -24 dB
#   bench/accuracy.sh --mode both              # also with --disable-shot-classifier
#   bench/accuracy.sh --videos-per-group 5 --fast-video   # a quicker look
#
# Work files (corpus, decoded audio, summary.json) go to bench/out/accuracy unless
# VZ_BENCH_WORK_DIR says otherwise. Other options: see `vz-bench-accuracy --help`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
work_dir=${VZ_BENCH_WORK_DIR:-$root/bench/out/accuracy}
for tool in ffmpeg ffprobe aubioonset espeak-ng; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is missing: run WITH_BENCH=1 scripts/install-deps.sh" >&2
    exit 1
  fi
done
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=${VZ_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" -j "${VZ_JOBS:-2}" --target vuzudera-zodezo vz-bench-accuracy >/dev/null
exec "$build_dir/bin/vz-bench-accuracy" --work-dir "$work_dir" --program "$build_dir/bin/vuzudera-zodezo" "$@"
