#!/usr/bin/env bash
# Cost of hit positioning per shot (frame decode plus search) on a generated 1080p video with 50
# shots, measured side by side in one run:
#   - the bare start of an ffmpeg child (ffmpeg -version), what each per-shot decode cost when
#     every frame had its own child,
#   - the frame decodes alone (one reader, the shots in time order), the colour search alone, and
#     the whole detector as the pipeline runs it (vz-hit-bench),
# for the video as generated (H.264, a key frame every 250 frames = 8.3 s) and re-encoded with a
# key frame every second, as phones and action cameras record. Target: 50 shots add at most 10 s.
# Wall times depend on what else the machine is doing; CPU times (user + system of the bench and
# its children) do not.
# Usage: bench/hit_positions.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
synth="$build/bin/vz-synth-run"
bench="$build/bin/vz-hit-bench"
for program in "$synth" "$bench"; do
  [[ -x "$program" ]] || { echo "missing $program: build the project first" >&2; exit 1; }
done
command -v ffmpeg > /dev/null || { echo "ffmpeg is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Generating a 1920x1080 video with 5 strings of 10 shots..."
"$synth" --seed 3 --strings 5 --shots-per-string 10 --picture target --width 1920 --height 1080 \
  --output-dir "$work" --name hits
ffmpeg -v error -nostdin -i "$work/hits.mp4" -c:v libx264 -preset ultrafast -crf 28 -g 30 \
  -pix_fmt yuv420p -c:a copy "$work/hits-gop30.mp4"
mapfile -t shots < <(python3 -c 'import json,sys
for h in json.load(open(sys.argv[1]))["hits"]: print("%.6f" % h["time"])' "$work/hits.json")
count=${#shots[@]}
cores=$(nproc)
lanes=1

measure() {
  local TIMEFORMAT='%R %U %S' report
  report=$( { time "$@" > "$work/out.last" 2> "$work/err.last"; } 2>&1 ) || { cat "$work/err.last" >&2; return 1; }
  read -r wall user system <<< "$report"
  cpu=$(echo "$user + $system" | bc -l)
}
value() { sed -n "s/^$1=//p" "$work/out.last"; }

measure bash -c 'for i in 1 2 3 4 5; do ffmpeg -version > /dev/null; done'
start_wall=$(echo "$wall / 5" | bc -l); start_cpu=$(echo "$cpu / 5" | bc -l)
printf 'ffmpeg start (ffmpeg -version):   wall %.3f s, cpu %.3f s per child\n' "$start_wall" "$start_cpu"
printf 'machine load:                     %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"

for video in hits.mp4 hits-gop30.mp4; do
  measure "$bench" "$work/$video" "${shots[@]}"
  # The bench decodes every frame twice (decodes alone, then the whole detector).
  total=$(value hit_positioning_seconds)
  per_shot_cpu=$(echo "$cpu / (2 * $count)" | bc -l)
  echo "--- $video ($(value video), $count shots, $(value frames_decoded) frames decoded, $(value seeks) seeks)"
  printf 'frame decodes alone:              wall %.3f s\n' "$(value decode_seconds)"
  printf 'colour search alone:              wall %.4f s (%.2f ms per frame)\n' \
    "$(value search_seconds)" "$(echo "1000 * $(value search_seconds) / $count" | bc -l)"
  printf 'hit positioning (decode+search):  wall %.3f s = %.0f ms per shot; target 50 shots <= 10 s: %s\n' \
    "$total" "$(echo "1000 * $total / $count" | bc -l)" \
    "$( (( $(echo "$total * 50 / $count <= 10" | bc -l) )) && echo met || echo missed)"
  printf 'cpu per shot:                     %.3f s = %.1f x the bare ffmpeg start\n' \
    "$per_shot_cpu" "$(echo "$per_shot_cpu / $start_cpu" | bc -l)"
  # One reader decodes the frames one after the other; on an otherwise idle machine the wall time
  # is about its CPU time.
  printf 'idle-machine estimate, 50 shots:  %.1f s on %d cores (cpu %.1f s)\n' \
    "$(echo "50 * $per_shot_cpu / $lanes" | bc -l)" "$cores" "$(echo "50 * $per_shot_cpu" | bc -l)"
done
