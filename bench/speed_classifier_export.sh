#!/usr/bin/env bash
# Speed of the shot classifier branch, measured side by side in one run:
#  1. the cost per 1000 candidates of the features plus one forward pass per model
#     (vz-shot-classifier-bench, fixture models unless VZ_BENCH_SHOT_MODEL / _PROMINENCE_MODEL),
#     and the whole branch with every stage measuring the candidates itself against the one table
#     of candidate inputs that the pipeline reads (their ratio);
#  2. the wall time of the default export (no --disable flags, so the classifier branch runs with
#     the primary, recovery and prominence models and collects evidence) on a 10-minute
#     1920x1080 H.264/AAC run, with the fixture models staged as the bundled ones, against the
#     time ffmpeg needs to decode the same soundtrack alone. Target: ratio at most 2.0.
#
#   bash bench/speed_classifier_export.sh           # builds if needed; the video is cached
#   VZ_BENCH_SECONDS=120 bash bench/...             # a shorter video for a quick look
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
seconds=${VZ_BENCH_SECONDS:-600}
work=${VZ_BENCH_DIR:-$build_dir/bench}
binary=$build_dir/bin/vuzudera-zodezo
synth=$build_dir/bin/vz-synth-run
bench=$build_dir/bench/vz-shot-classifier-bench

bash "$root/scripts/install-deps.sh"
if [[ ! -x $binary || ! -x $synth || ! -x $bench ]]; then
  bash "$root/scripts/build.sh" -DVZ_BUILD_BENCH=ON
fi
mkdir -p "$work"

echo "== features and forward passes per 1000 candidates" >&2
"$bench" 2000 ${VZ_BENCH_SHOT_MODEL:+"$VZ_BENCH_SHOT_MODEL"} ${VZ_BENCH_PROMINENCE_MODEL:+"$VZ_BENCH_PROMINENCE_MODEL"}

name=speed-${seconds}s-1080p
video=$work/$name.mp4
if [[ ! -s $video ]]; then
  echo "Generating a ${seconds}-second 1920x1080 run with vz-synth-run (once)..." >&2
  # One string per minute of shots and beeps, the rest idle recording, a plain picture (fast).
  strings=$((seconds / 60 > 0 ? seconds / 60 : 1))
  "$synth" --seed 1 --output-dir "$work" --name "$name" --strings "$strings" \
    --duration "$seconds" --width 1920 --height 1080 --picture plain
fi

package=$work/fixture-package
rm -rf "$package"
bash "$root/tests/fixtures/models/stage-model-folder.sh" "$package"

now() { date +%s.%N; }

echo "== default export with the classifier branch" >&2
start=$(now)
ffmpeg -v error -nostdin -i "$video" -vn -ac 1 -ar 48000 -f s16le - >/dev/null
decode_seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')

out=$work/classifier-export-out
rm -rf "$out"
start=$(now)
VZ_PACKAGE_DIRECTORY=$package "$binary" --run-export "$video" --output-directory "$out" \
  --result-json "$out/result.json" 2>"$work/classifier-export-stderr.txt" || {
  echo "The export failed:" >&2
  tail -n 5 "$work/classifier-export-stderr.txt" >&2
  exit 1
}
export_seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')

awk -v video="$video" -v seconds="$seconds" -v decode="$decode_seconds" -v export_s="$export_seconds" 'BEGIN {
    printf "video: %s (%d s)\n", video, seconds
    printf "audio decode alone: %.2f s\n", decode
    printf "export (classifier branch, fixture models): %.2f s\n", export_s
    printf "ratio export / decode: %.2f (target at most 2.0)\n", export_s / decode
  }'
grep -h "Audio classifier kept" "$work/classifier-export-stderr.txt" || true
echo "manifest: $(du -h "$out/result.json" | cut -f1)"
