#!/usr/bin/env bash
# Export speed and memory on a 10-minute 1920x1080 H.264/AAC run with 10 strings, measured side by
# side in one run on two cores (taskset -c 0,1 where taskset exists):
#   - the decoding floor: ffmpeg decoding the soundtrack alone (mono 48 kHz s16le to /dev/null),
#   - the plain export (--disable-shot-classifier) and the default export (every classifier and
#     the hit positions),
# each as wall seconds, the ratio to the floor, CPU seconds (user + system, children included) and
# peak memory, the latter against 2.5 x the decoded sample array + 150 MB.
# Targets: default <= 2.0 x the floor, plain <= 1.3 x, memory within the limit.
#
#   bash bench/speed_export.sh              # builds if needed; the video is cached in the build folder
#   VZ_BENCH_SECONDS=3600 bash bench/...    # the one-hour video, for the memory limit
#   VZ_BENCH_CPUS=0-3 bash bench/...        # other cores (empty: no taskset)
#   VZ_BENCH_PROGRAM=/path/to/vuzudera-zodezo bash bench/...   # another build, for a before/after
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
seconds=${VZ_BENCH_SECONDS:-600}
cpus=${VZ_BENCH_CPUS-0,1}
work=${VZ_BENCH_DIR:-$build_dir/bench}
binary=${VZ_BENCH_PROGRAM:-$build_dir/bin/vuzudera-zodezo}

# /usr/bin/time (CPU and peak memory) comes with the benchmark packages.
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

pin=()
if [[ -n $cpus ]] && command -v taskset >/dev/null; then pin=(taskset -c "$cpus"); fi

# measure LABEL COMMAND...: wall seconds, CPU seconds and peak kB into $work/LABEL.measure
measure() {
  local label=$1
  shift
  local start end
  start=$(date +%s.%N)
  if ! "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$work/$label.time" "$@" 2>"$work/$label.stderr" >/dev/null; then
    echo "$label failed:" >&2
    tail -n 5 "$work/$label.stderr" >&2
    exit 1
  fi
  end=$(date +%s.%N)
  read -r user system peak_kb <"$work/$label.time"
  awk -v a="$end" -v b="$start" -v u="$user" -v s="$system" -v m="$peak_kb" \
    'BEGIN {printf "%.3f %.2f %d\n", a - b, u + s, m}' >"$work/$label.measure"
}

out=$work/export-out
rm -rf "$out"
measure floor ffmpeg -v error -nostdin -i "$video" -vn -ac 1 -ar 48000 -f s16le -y /dev/null
measure plain "$binary" --run-export "$video" --output-directory "$out/plain" \
  --result-json "$out/plain.json" --disable-shot-classifier
measure default "$binary" --run-export "$video" --output-directory "$out/default" \
  --result-json "$out/default.json"

samples_bytes=$((seconds * 48000 * 2))
limit_kb=$(((samples_bytes * 5 / 2) / 1024 + 150 * 1024))
echo "video: $video ($seconds s), cores: ${cpus:-all}"
printf '%-34s %8s %8s %8s %10s\n' "" "wall s" "x floor" "CPU s" "peak MB"
for label in floor plain default; do
  read -r wall cpu peak_kb <"$work/$label.measure"
  read -r floor_wall _ <"$work/floor.measure"
  case $label in
    floor) title="decoding floor (ffmpeg, audio only)" ;;
    plain) title="plain export" ;;
    default) title="default export" ;;
  esac
  awk -v t="$title" -v w="$wall" -v f="$floor_wall" -v c="$cpu" -v m="$peak_kb" \
    'BEGIN {printf "%-34s %8.2f %8.2f %8.2f %10.1f\n", t, w, w / f, c, m / 1024}'
done
for label in plain default; do
  read -r _ _ peak_kb <"$work/$label.measure"
  awk -v l="$label" -v m="$peak_kb" -v limit="$limit_kb" -v s="$samples_bytes" 'BEGIN {
    printf "%s export peak memory %.1f MB; limit 2.5 x %.1f MB samples + 150 MB = %.1f MB (%s)\n",
      l, m / 1024, s / 1048576, limit / 1024, m <= limit ? "within" : "OVER"
  }'
done
echo "last status line of the default export: $(tail -n 1 "$work/default.stderr")"
