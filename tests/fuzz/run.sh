#!/usr/bin/env bash
# Builds and runs both fuzz targets for a fixed number of executions each (default 200000),
# starting from the committed seed inputs. New interesting inputs go to a scratch corpus under the
# build folder, so the committed seeds never change; a crash leaves its input there as crash-*.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${VZ_FUZZ_DIR:-$root/build-fuzz}
runs=${1:-200000}
bash "$root/tests/fuzz/build.sh"
for target in timer_data hit_events; do
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  dict=()
  if [[ -f "$root/tests/fuzz/$target.dict" ]]; then dict=(-dict="$root/tests/fuzz/$target.dict"); fi
  (cd "$out" && "./${target}_fuzz" -runs="$runs" -max_len=4096 -print_final_stats=1 "${dict[@]}" \
     "$corpus" "$root/tests/fuzz/seeds/$target")
done
