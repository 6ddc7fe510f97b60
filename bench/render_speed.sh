#!/usr/bin/env bash
# Render speed, measured side by side in one run: the wall time of `--render-overlays` for a
# 30-second excerpt of a 1920x1080 video (two strings, 16 shots, a hit marker on every shot, the
# default "compact" size, original frame) against a plain ffmpeg transcode of the same excerpt
# with the same encoder settings:
#   ffmpeg -ss START -t 30 -i SOURCE -c:v libx264 -preset medium -b:v 7000k -c:a aac OUT
# The ratio render / transcode is the cost of the overlays (images, playlists, filter graph).
#
#   bash bench/render_speed.sh                 # builds if needed; the video is cached
#   VZ_BENCH_REPEAT=3 bash bench/render_speed.sh   # alternate both runs, keep each one's best
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
work=${VZ_BENCH_DIR:-$build_dir/bench}
repeat=${VZ_BENCH_REPEAT:-1}
binary=$build_dir/bin/vuzudera-zodezo

bash "$root/scripts/install-deps.sh"
[[ -x $binary ]] || bash "$root/scripts/build.sh"
mkdir -p "$work"

# 40 s of moving test picture with light sensor-like noise and a stereo soundtrack, made once.
video=$work/render-source-1080p.mp4
if [[ ! -s $video ]]; then
  echo "Generating a 40-second 1920x1080 source video (once)..." >&2
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=1920x1080:rate=30,noise=alls=6:allf=t" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:sample_rate=48000" -t 40 \
    -c:v libx264 -preset veryfast -b:v 12000k -pix_fmt yuv420p -c:a aac -ac 2 -b:a 192k "$video"
fi

# Strings at 5 s and 20 s; the last shot at 29 s. With 3 s of padding the excerpt is 2..32 s.
timer_data='S1: 1.50 0.30 0.25 0.40 0.35 0.28 (6) render-source-1080p.mp4
S2: 1.20 0.30 0.30 0.50 2.00 0.30 0.30 0.30 0.40 3.40 (10) render-source-1080p.mp4'
manifest_template=$work/render-speed-template.json
python3 - "$video" "$timer_data" >"$manifest_template" <<'PY'
import json, sys
video, timer_data = sys.argv[1], sys.argv[2]
starts = [5.0, 20.0]
hits = []
for string_index, line in enumerate(timer_data.splitlines()):
    elapsed = 0
    splits = line.split(":", 1)[1].split("(")[0].split()
    for shot_index, split in enumerate(splits):
        elapsed += round(float(split) * 100)
        hits.append({"id": f"s{string_index + 1}-h{shot_index + 1}", "string_index": string_index,
                     "shot_index": shot_index, "timestamp": starts[string_index] + elapsed / 100,
                     "x": 0.3 + 0.02 * shot_index, "y": 0.4, "value": "A", "color": "#2ECF73",
                     "reviewed": True})
job = {"source": video, "output": "", "timer_data": timer_data, "string_starts": starts,
       "hits": hits}
print(json.dumps({"jobs": [job]}, indent=2))
PY

# Wall and processor seconds ("real user+sys", children included) of a command.
TIMEFORMAT='%R %U %S'
measure() {
  local times
  times=$({ time "$@" 2>>"$work/render-speed-stderr.txt"; } 2>&1)
  awk '{printf "%s %s\n", $1, $2 + $3}' <<<"$times"
}
min() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN {print (a < b ? a : b)}'; }
best_render=""
best_plain=""
best_render_cpu=""
best_plain_cpu=""
: >"$work/render-speed-stderr.txt"
for ((i = 1; i <= repeat; i++)); do
  plain_out=$work/render-speed-plain.mp4
  rm -f "$plain_out"
  read -r plain plain_cpu < <(measure ffmpeg -v error -nostdin -ss 2.000000 -t 30.000000 \
    -i "$video" -c:v libx264 -preset medium -b:v 7000k -c:a aac "$plain_out")

  render_out=$work/render-speed-splits.mp4
  manifest=$work/render-speed.json
  rm -f "$render_out"
  python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); m["jobs"][0]["output"]=sys.argv[2]; print(json.dumps(m, indent=2))' \
    "$manifest_template" "$render_out" >"$manifest"
  read -r render render_cpu < <(measure "$binary" --render-overlays "$manifest")
  if [[ ! -s $render_out ]]; then
    echo "The render failed:" >&2
    tail -n 5 "$work/render-speed-stderr.txt" >&2
    exit 1
  fi
  echo "run $i: transcode $plain s (cpu $plain_cpu s), render $render s (cpu $render_cpu s)" >&2
  best_plain=$(min "$plain" "$best_plain")
  best_render=$(min "$render" "$best_render")
  best_plain_cpu=$(min "$plain_cpu" "$best_plain_cpu")
  best_render_cpu=$(min "$render_cpu" "$best_render_cpu")
done

excerpt=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$render_out")
awk -v video="$video" -v excerpt="$excerpt" -v plain="$best_plain" -v render="$best_render" \
  -v plain_cpu="$best_plain_cpu" -v render_cpu="$best_render_cpu" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
    printf "source: %s; rendered excerpt %.2f s; load average %s\n", video, excerpt, load
    printf "plain transcode: %.2f s wall, %.2f s processor\n", plain, plain_cpu
    printf "render command:  %.2f s wall, %.2f s processor\n", render, render_cpu
    printf "ratio render / transcode: %.3f wall (target <= 1.15: %s), %.3f processor\n",
      render / plain, render / plain <= 1.15 ? "met" : "MISSED", render_cpu / plain_cpu
  }'
