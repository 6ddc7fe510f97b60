#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz, CMake option VZ_FUZZ with clang, AddressSanitizer and
# UBSan) and runs every target for a given time, then prints each one's executions and coverage.
#
#   bash bench/fuzz.sh                 # 60 s per target
#   bash bench/fuzz.sh 1800            # half an hour per target
#   bash bench/fuzz.sh 600 arguments_fuzz render_probe_fuzz
#   VZ_FUZZ_RUNS=10000000 bash bench/fuzz.sh 0   # a number of executions instead of a time
#
# Two targets run at a time (VZ_FUZZ_JOBS), each on one core. Each starts from the committed seeds
# in tests/fuzz/seeds/<name> and keeps what it learns in $VZ_FUZZ_DIR/corpus/<name> (so later runs
# go deeper; the seeds stay as they are). A failing input is saved as
# $VZ_FUZZ_DIR/artifacts/<name>/crash-*; reproduce it with `$VZ_FUZZ_DIR/fuzz/<name> FILE`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
out=${VZ_FUZZ_DIR:-$root/build-fuzz}
jobs=${VZ_FUZZ_JOBS:-2}
runs=${VZ_FUZZ_RUNS:--1}

WITH_FUZZ=1 bash "$root/scripts/install-deps.sh"
if [[ ! -f $out/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_FUZZ=ON \
    -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_TOOLS=OFF >/dev/null
fi
all=(timer_data_fuzz hit_events_fuzz render_manifest_fuzz result_manifest_fuzz render_probe_fuzz
     media_probe_fuzz arguments_fuzz)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
cmake --build "$out" -j "${VZ_JOBS:-2}" --target "${targets[@]}"

run_target() {
  local target=$1 name=${1%_fuzz}
  local corpus=$out/corpus/$name artifacts=$out/artifacts/$name/
  mkdir -p "$corpus" "$artifacts"
  local options=(-print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -runs="$runs"
                 -artifact_prefix="$artifacts")
  ((seconds > 0)) && options+=(-max_total_time="$seconds")
  [[ -f $root/tests/fuzz/$name.dict ]] && options+=(-dict="$root/tests/fuzz/$name.dict")
  # Qt's own one-time allocations are no leaks of the code under test.
  ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
    "$out/fuzz/$target" "${options[@]}" "$corpus" "$root/tests/fuzz/seeds/$name" \
    >"$out/$name.log" 2>&1 || echo "$target stopped with a finding: see $out/$name.log" >&2
}

running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  if ((++running >= jobs)); then
    wait -n
    ((running--))
  fi
done
wait

printf '%-24s %14s %10s %8s %8s %s\n' target executions exec/s cov ft result
for target in "${targets[@]}"; do
  log=$out/${target%_fuzz}.log
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 | awk '{print $2, $4}')
  result=ok
  grep -qE 'ERROR: (AddressSanitizer|libFuzzer)|runtime error:|property violated|==ERROR' "$log" &&
    result="FINDING (see $log)"
  printf '%-24s %14s %10s %8s %8s %s\n' "$target" "${executions:-?}" "${speed:-?}" \
    ${coverage:-? ?} "$result"
done
