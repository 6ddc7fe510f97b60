#!/usr/bin/env bash
# Peak memory and result-manifest size of the default export (every classifier, evidence, hit
# positions) on a one-hour video, against the goal of 2.5 x the decoded sample array + 150 MB.
#
# The video is 360 copies of one generated 10-second run (one string of 8 shots, a plain 640x360
# picture) joined by ffmpeg's concat demuxer without re-encoding: 360 strings and 2880 shots in
# 3600 s. It is made once and cached in the work folder.
#
#   bash bench/long_video_memory.sh             # builds if needed
#   VZ_BENCH_COPIES=36 bash bench/...           # a 6-minute video for a quick look
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
copies=${VZ_BENCH_COPIES:-360}
work=${VZ_BENCH_DIR:-$build_dir/bench}
binary=$build_dir/bin/vuzudera-zodezo
synth=$build_dir/bin/vz-synth-run

# /usr/bin/time (peak memory) comes with the benchmark packages.
if [[ -x /usr/bin/time ]]; then bash "$root/scripts/install-deps.sh"; else WITH_BENCH=1 bash "$root/scripts/install-deps.sh"; fi
[[ -x $binary && -x $synth ]] || bash "$root/scripts/build.sh"
mkdir -p "$work"

video=$work/long-$copies-strings.mp4
if [[ ! -s $video ]]; then
  echo "Generating a $((copies * 10))-second video of $copies strings (once)..." >&2
  "$synth" --seed 7 --output-dir "$work" --name long-unit --strings 1 --shots-per-string 8 \
    --duration 10 --width 640 --height 360 --picture plain
  list=$work/long-unit.ffconcat
  echo "ffconcat version 1.0" >"$list"
  for ((i = 0; i < copies; ++i)); do echo "file 'long-unit.mp4'" >>"$list"; done
  ffmpeg -v error -nostdin -y -f concat -safe 0 -i "$list" -c copy "$video.partial.mp4"
  mv "$video.partial.mp4" "$video"
fi
seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$video")

out=$work/long-export-out
rm -rf "$out"
/usr/bin/time -v -o "$work/long-export-time.txt" \
  "$binary" --run-export "$video" --output-directory "$out" --result-json "$out/result.json" \
  2>"$work/long-export-stderr.txt" || {
  echo "The export failed:" >&2
  tail -n 5 "$work/long-export-stderr.txt" >&2
  exit 1
}

field() { awk -F': ' -v key="$1" '$1 ~ key {print $2}' "$work/long-export-time.txt"; }
max_rss_kb=$(field "Maximum resident set size")
wall=$(field "Elapsed \\(wall clock\\) time")
manifest_bytes=$(stat -c %s "$out/result.json")
side_bytes=0
for side in "$out"/*.f32le; do [[ -e $side ]] && side_bytes=$((side_bytes + $(stat -c %s "$side"))); done

awk -v video="$video" -v seconds="$seconds" -v rss_kb="$max_rss_kb" -v wall="$wall" \
  -v manifest="$manifest_bytes" -v side="$side_bytes" 'BEGIN {
    samples = int(seconds * 48000) * 2
    limit_kb = samples * 2.5 / 1024 + 150 * 1024
    printf "video: %s (%.0f s)\n", video, seconds
    printf "export wall time: %s\n", wall
    printf "peak memory: %.1f MB; goal 2.5 x %.1f MB samples + 150 MB = %.1f MB (%s)\n",
      rss_kb / 1024, samples / 1048576, limit_kb / 1024, rss_kb <= limit_kb ? "within" : "OVER"
    printf "result manifest: %.1f MB; evidence side file: %.1f MB\n", manifest / 1048576, side / 1048576
  }'
echo "last status lines:"
tail -n 2 "$work/long-export-stderr.txt"
