#!/usr/bin/env bash
# Speed of start-beep detection on a generated 10-minute video with 10 strings, measured side by
# side in one run:
#   - ffmpeg decoding the soundtrack alone to s16le (the baseline),
#   - start-beep detection alone (vz-buzzer-bench): its time and measurements (computed on the
#     samples; the ffmpeg children counted are none since the analysis reads media itself),
#   - the export command with --disable-shot-classifier: wall time, ffmpeg children (0), and the
#     end-to-end ratio export / decoding (target at most 1.5).
# Usage: bench/buzzer_speed.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
synth="$build/bin/vz-synth-run"
bench="$build/bin/vz-buzzer-bench"
app="$build/bin/vuzudera-zodezo"
for program in "$synth" "$bench"; do
  [[ -x "$program" ]] || { echo "missing $program: build the project first" >&2; exit 1; }
done
real_ffmpeg=$(command -v ffmpeg) || { echo "ffmpeg is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Generating a 10-minute video with 10 strings..."
"$synth" --seed 7 --strings 10 --long-minutes 10 --picture plain --output-dir "$work" --name bench
video="$work/bench.mp4"

# Every ffmpeg child started through the search path leaves a line in the count file.
mkdir "$work/shim"
count="$work/children"
cat > "$work/shim/ffmpeg" <<SHIM
#!/bin/sh
echo started >> "$count"
exec "$real_ffmpeg" "\$@"
SHIM
chmod +x "$work/shim/ffmpeg"
children() { if [[ -f "$count" ]]; then wc -l < "$count" | tr -d ' '; else echo 0; fi; }

# Runs a command and sets wall and cpu (user + system of it and its children) in seconds. The CPU
# figures do not depend on what else the machine is doing; the wall times do.
measure() {
  local TIMEFORMAT='%R %U %S' report
  report=$( { time "$@" > "$work/out.last" 2> "$work/err.last"; } 2>&1 ) || return 1
  read -r wall user system <<< "$report"
  cpu=$(echo "$user + $system" | bc -l)
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }

# Baseline: the better of two decodes.
decode=""; decode_cpu=""
for _ in 1 2; do
  measure "$real_ffmpeg" -v error -i "$video" -vn -ac 1 -ar 48000 -f s16le -
  if [[ -z "$decode" ]] || (( $(echo "$wall < $decode" | bc -l) )); then decode=$wall; fi
  if [[ -z "$decode_cpu" ]] || (( $(echo "$cpu < $decode_cpu" | bc -l) )); then decode_cpu=$cpu; fi
done

rm -f "$count"
PATH="$work/shim:$PATH" measure "$bench" "$video"
cp "$work/out.last" "$work/bench.txt"
bench_children=$(children)
bench_cpu=$cpu
buzzer_seconds=$(sed -n 's/^buzzer_seconds=//p' "$work/bench.txt")

truth_onsets=$(python3 -c 'import json,sys; print(" ".join("%.4f" % s["beep"]["onset"] for s in json.load(open(sys.argv[1]))["strings"]))' "$work/bench.json")
found_onsets=$(sed -n 's/^range=\([0-9.]*\) .*/\1/p' "$work/bench.txt" | xargs printf '%.4f ' )

printf 'decode only (ffmpeg to s16le):    wall %.3f s, cpu %.3f s\n' "$decode" "$decode_cpu"
printf 'buzzer detection:                 wall %.3f s; ffmpeg children %s; %s\n' \
  "$buzzer_seconds" "$bench_children" "$(grep measurements= "$work/bench.txt" | tr '\n' ' ')"
printf 'decode + peaks + buzzer (bench):  cpu %.3f s, %s x the decode cpu\n' "$bench_cpu" "$(ratio "$bench_cpu" "$decode_cpu")"
echo "beep onsets (truth):             $truth_onsets"
echo "range starts (found):            $found_onsets"

if [[ -x "$app" ]]; then
  rm -f "$count"
  if PATH="$work/shim:$PATH" measure "$app" --run-export "$video" --output-directory "$work/out" \
      --disable-shot-classifier; then
    printf 'export --disable-shot-classifier: wall %.3f s, cpu %.3f s, ffmpeg children %s\n' \
      "$wall" "$cpu" "$(children)"
    printf 'end-to-end ratio export/decode:   wall %s (target <= 1.5), cpu %s\n' \
      "$(ratio "$wall" "$decode")" "$(ratio "$cpu" "$decode_cpu")"
    echo "timer data:"
    cat "$work/out/"*.txt 2>/dev/null || true
  else
    echo "export failed:"; tail -3 "$work/err.last"
  fi
else
  echo "no $app: export not measured"
fi
