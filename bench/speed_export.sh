#!/usr/bin/env bash
# Export speed and memory on a 10-minute 1920x1080 H.264/AAC run, measured side by side in one
# run: the wall time of `--run-export --disable-shot-classifier` against the time ffmpeg needs to
# decode the same soundtrack alone (mono 48 kHz s16le), and the export's peak memory against
# 2.5 x the decoded sample array + 150 MB.
#
#   bash bench/speed_export.sh            # builds if needed; the video is cached in the build folder
#   VZ_BENCH_SECONDS=120 bash bench/...   # a shorter video for a quick look
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
seconds=${VZ_BENCH_SECONDS:-600}
work=${VZ_BENCH_DIR:-$build_dir/bench}
binary=$build_dir/bin/vuzudera-zodezo

# /usr/bin/time (peak memory) comes with the benchmark packages.
if [[ -x /usr/bin/time ]]; then bash "$root/scripts/install-deps.sh"; else WITH_BENCH=1 bash "$root/scripts/install-deps.sh"; fi
[[ -x $binary && -x $build_dir/bin/vz-synth-run ]] || bash "$root/scripts/build.sh"
mkdir -p "$work"

synth=$build_dir/bin/vz-synth-run
name=speed-${seconds}s-1080p
video=$work/$name.mp4
if [[ ! -s $video ]]; then
  echo "Generating a ${seconds}-second 1920x1080 run with vz-synth-run (once)..." >&2
  # One string per minute of shots and beeps, the rest idle recording, a plain picture (fast).
  strings=$((seconds / 60 > 0 ? seconds / 60 : 1))
  "$synth" --seed 1 --output-dir "$work" --name "$name" --strings "$strings" \
    --duration "$seconds" --width 1920 --height 1080 --picture plain
fi

now() { date +%s.%N; }

start=$(now)
ffmpeg -v error -nostdin -i "$video" -vn -ac 1 -ar 48000 -f s16le - >/dev/null
decode_seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')

out=$work/export-out
rm -rf "$out"
start=$(now)
/usr/bin/time -v -o "$work/export-time.txt" \
  "$binary" --run-export "$video" --output-directory "$out" --result-json "$out/result.json" \
  --disable-shot-classifier 2>"$work/export-stderr.txt" || {
  echo "The export failed:" >&2
  tail -n 5 "$work/export-stderr.txt" >&2
  exit 1
}
export_seconds=$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')

max_rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/export-time.txt")
samples_bytes=$((seconds * 48000 * 2))
limit_kb=$(((samples_bytes * 5 / 2) / 1024 + 150 * 1024))

awk -v video="$video" -v seconds="$seconds" -v decode="$decode_seconds" \
  -v export_s="$export_seconds" -v rss_kb="$max_rss_kb" -v samples="$samples_bytes" \
  -v limit_kb="$limit_kb" 'BEGIN {
    printf "video: %s (%d s)\n", video, seconds
    printf "audio decode alone: %.2f s\n", decode
    printf "export (--disable-shot-classifier): %.2f s\n", export_s
    printf "ratio export / decode: %.2f\n", export_s / decode
    printf "peak memory: %.1f MB; limit 2.5 x %.1f MB samples + 150 MB = %.1f MB (%s)\n",
      rss_kb / 1024, samples / 1048576, limit_kb / 1024, rss_kb <= limit_kb ? "within" : "OVER"
  }'
echo "last status line: $(tail -n 1 "$work/export-stderr.txt")"
