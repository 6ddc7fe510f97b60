#!/usr/bin/env bash
# A first run on a fresh machine: installs what is missing, builds the program and the synthesis
# tool (not the tests), and generates a synthetic shooting run (video, soundtrack and the true beep
# and shot times). With a display (DISPLAY or WAYLAND_DISPLAY set) it opens the desktop
# application with the sample run added, ready for "Analyze"; without one it analyses the run with
# the export command and prints the timer data next to the true times.
#
#   bash scripts/demo.sh            # files go to build/demo
#   VZ_DEMO_SEED=12 bash scripts/demo.sh
#   VZ_DEMO_HEADLESS=1 bash scripts/demo.sh   # print the timer data even with a display
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
demo_dir=${VZ_DEMO_DIR:-$build_dir/demo}
seed=${VZ_DEMO_SEED:-7}
name=sample-run

bash "$root/scripts/install-deps.sh"
mkdir -p "$build_dir"
echo "Building the program (log: $build_dir/demo-build.log) ..."
# Only what the demo runs: the test suite is built by scripts/test.sh.
if ! {
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=${VZ_BUILD_TYPE:-RelWithDebInfo} &&
    cmake --build "$build_dir" -j "${VZ_JOBS:-$(nproc)}" --target vuzudera-zodezo vz-synth-run
} >"$build_dir/demo-build.log" 2>&1; then
  tail -n 30 "$build_dir/demo-build.log" >&2
  echo "The build failed; the whole log is in $build_dir/demo-build.log." >&2
  exit 1
fi

binary=$build_dir/bin/vuzudera-zodezo
synth=$build_dir/bin/vz-synth-run
if [[ ! -x $synth ]]; then
  echo "The synthesis tool vz-synth-run was not built; see tools/synth." >&2
  exit 1
fi

mkdir -p "$demo_dir"
echo "Generating a synthetic run (seed $seed) in $demo_dir ..."
"$synth" --seed "$seed" --output-dir "$demo_dir" --name "$name" --strings 2

if [[ -z ${VZ_DEMO_HEADLESS:-} && ( -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ) ]]; then
  echo "Opening Vuzudera Zodezo with $demo_dir/$name.mp4 ..."
  echo "Press Analyze (or Ctrl+Return) to find the beep and the shots; the true times are in"
  echo "$demo_dir/$name.json."
  exec "$binary" "$demo_dir/$name.mp4"
fi

echo "Analysing $demo_dir/$name.mp4 ..."
# The default export runs the trained classifiers shipped in the model folder. In a tree where a
# model has not been trained yet (tools/training/build_all.sh makes them), the classifier that
# needs it is switched off and the detectors without it do the work.
models=$root/vezureda_dederoza/resources/models
disable=()
for model in shot-audio-classifier shot-audio-recovery-classifier shot-audio-prominence-classifier; do
  if [[ ! -f $models/$model.onnx ]]; then
    disable+=(--disable-shot-classifier)
    break
  fi
done
[[ -f $models/timer-audio-classifier.onnx ]] || disable+=(--disable-timer-classifier)
[[ -f $models/timer-audio-review-classifier.onnx ]] || disable+=(--disable-timer-review-model)
if [[ ${#disable[@]} -gt 0 ]]; then
  echo "Model files missing in $models: running with ${disable[*]}"
fi
"$binary" --run-export "$demo_dir/$name.mp4" \
  --output-directory "$demo_dir" \
  --result-json "$demo_dir/$name-result.json" \
  ${disable[@]+"${disable[@]}"}

echo
echo "Timer data ($demo_dir/vuzudera-timer-data.txt):"
cat "$demo_dir/vuzudera-timer-data.txt"
echo
echo "True timer data (from $name.json, the generator's ground truth):"
# The truth file lists each string's beep onset and its shot onsets, one member per line.
awk -v file="$name.mp4" '
  /"strings": \[/ { in_strings = 1 }
  /"loose_shots": \[/ { in_strings = 0 }
  !in_strings { next }
  /"beep": \{/ { flush(); what = "beep" }
  /"shots": \[/ { what = "shots" }
  /"onset":/ {
    value = $2; sub(/,$/, "", value)
    if (what == "beep") { beep = value; last = value; line = ""; count = 0; what = "" }
    else if (what == "shots") { line = line sprintf(" %.2f", value - last); last = value; count++ }
  }
  function flush() { if (count > 0) printf "S%d:%s (%d) %s\n", ++number, line, count, file; count = 0 }
  END { flush() }
' "$demo_dir/$name.json"
echo
echo "Files:"
echo "  video and soundtrack:  $demo_dir/$name.mp4, $demo_dir/$name.wav"
echo "  true beep/shot times:  $demo_dir/$name.json"
echo "  timer data:            $demo_dir/vuzudera-timer-data.txt"
echo "  result manifest:       $demo_dir/$name-result.json"
