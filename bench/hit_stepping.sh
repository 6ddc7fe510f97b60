#!/usr/bin/env bash
# Hit editor stepping, measured in one run: the time from "Next" to the repainted frame once the
# neighbouring hits' frames have been prefetched (target: under 50 ms), next to a jump to a hit
# whose frame is read on the spot, with the frame workers idle and busy (target: within 100 ms).
# The sources are noisy 1920x1080 H.264 test pictures (noise makes frames as costly to decode and
# store as camera frames), made once. Runs on two cores (VZ_BENCH_CPUS, default 0,1; empty for
# all).
#
#   bash bench/hit_stepping.sh                 # 16 hits, no mirror
#   bash bench/hit_stepping.sh 24 both         # 24 hits, mirrored both ways
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
work=${VZ_BENCH_DIR:-$build_dir/bench}
bench=$build_dir/bench/vz-hit-stepping-bench
hits=${1:-16}
flip=${2:-auto}

if [[ ! -x $bench ]]; then
  cmake -S "$root" -B "$build_dir" -DVZ_BUILD_BENCH=ON >/dev/null
  cmake --build "$build_dir" -j "${VZ_JOBS:-2}" --target vz-hit-stepping-bench
fi
mkdir -p "$work"

cpus=${VZ_BENCH_CPUS-0,1}
pin=()
if [[ -n $cpus ]] && command -v taskset >/dev/null; then pin=(taskset -c "$cpus"); fi
# A frame read on the spot is decoded from the key frame before it: one video with a key frame
# every second, as phones and action cameras record, and one with x264's default of one every
# 250 frames (8.3 s), the worst case.
for gop in 30 250; do
  video=$work/hit-stepping-1080p-g$gop.mp4
  if [[ ! -s $video ]]; then
    echo "Generating a 20-second 1920x1080 source video, key frame every $gop frames (once)..." >&2
    ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=1920x1080:rate=30,noise=alls=6:allf=t" \
      -t 20 -c:v libx264 -preset veryfast -g "$gop" -pix_fmt yuv420p "$video"
  fi
  echo "== key frame every $gop frames"
  "${pin[@]}" "$bench" "$video" "$hits" "$flip"
done
