#!/usr/bin/env bash
# Hit editor stepping, measured in one run: the time from "Next" to the repainted frame once the
# neighbouring hits' frames have been prefetched (target: under 50 ms), next to a step whose frame
# is extracted on the spot. The source is a noisy 1920x1080 test picture (noise makes the PNG
# frames as costly to read as camera frames), made once.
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

video=$work/hit-stepping-1080p.mp4
if [[ ! -s $video ]]; then
  echo "Generating a 20-second 1920x1080 source video (once)..." >&2
  ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=1920x1080:rate=30,noise=alls=6:allf=t" \
    -t 20 -c:v libx264 -preset veryfast -pix_fmt yuv420p "$video"
fi
"$bench" "$video" "$hits" "$flip"
