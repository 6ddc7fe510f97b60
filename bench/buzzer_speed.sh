#!/usr/bin/env bash
# Speed of start-beep detection on a generated 10-minute video with 10 strings, measured side by
# side in one run:
#   - ffmpeg decoding the soundtrack alone to s16le (the baseline),
#   - start-beep detection alone (vz-buzzer-bench): its time and ffmpeg children,
#   - the export command with --disable-shot-classifier: wall time, ffmpeg children, and the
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

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }

# Baseline: the better of two decodes.
decode=""
for _ in 1 2; do
  start=$(now)
  "$real_ffmpeg" -v error -i "$video" -vn -ac 1 -ar 48000 -f s16le - > /dev/null
  took=$(elapsed "$start" "$(now)")
  if [[ -z "$decode" ]] || (( $(echo "$took < $decode" | bc -l) )); then decode=$took; fi
done

rm -f "$count"
PATH="$work/shim:$PATH" "$bench" "$video" > "$work/bench.txt"
bench_children=$(children)
buzzer_seconds=$(sed -n 's/^buzzer_seconds=//p' "$work/bench.txt")

truth_onsets=$(python3 -c 'import json,sys; print(" ".join("%.4f" % s["beep"]["onset"] for s in json.load(open(sys.argv[1]))["strings"]))' "$work/bench.json")
found_onsets=$(sed -n 's/^range=\([0-9.]*\) .*/\1/p' "$work/bench.txt" | xargs printf '%.4f ' )

printf 'decode only (ffmpeg to s16le):   %.3f s\n' "$decode"
printf 'buzzer detection:                %.3f s, ffmpeg children %s (%s), incl. 1 decode and 1 option probe\n' \
  "$buzzer_seconds" "$bench_children" "$(grep children= "$work/bench.txt" | tr '\n' ' ')"
echo "beep onsets (truth):             $truth_onsets"
echo "range starts (found):            $found_onsets"

if [[ -x "$app" ]]; then
  rm -f "$count"
  start=$(now)
  if PATH="$work/shim:$PATH" "$app" --run-export "$video" --output-directory "$work/out" \
      --disable-shot-classifier > "$work/export.txt" 2> "$work/export.err"; then
    export_seconds=$(elapsed "$start" "$(now)")
    printf 'export --disable-shot-classifier: %.3f s, ffmpeg children %s\n' "$export_seconds" "$(children)"
    printf 'end-to-end ratio export/decode:  %.2f (target <= 1.5)\n' "$(echo "$export_seconds / $decode" | bc -l)"
    echo "timer data:"
    cat "$work/out/"*.txt 2>/dev/null || true
  else
    echo "export failed:"; tail -3 "$work/export.err"
  fi
else
  echo "no $app: export not measured"
fi
