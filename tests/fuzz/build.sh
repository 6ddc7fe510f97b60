#!/usr/bin/env bash
# Builds the libFuzzer targets of the editing model with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) into ${VZ_FUZZ_DIR:-build-fuzz}. Needs clang (Debian: clang-14) and
# the Qt 6 Core development files.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${VZ_FUZZ_DIR:-$root/build-fuzz}
cxx=${VZ_FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null; then
  echo "Fuzzing needs clang with libFuzzer: WITH_FUZZ=1 bash scripts/install-deps.sh" >&2
  exit 1
fi
mkdir -p "$out/obj"

flags=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -I"$root"
       -fsanitize=address,undefined -fno-sanitize-recover=undefined)
read -r -a qt_cflags <<<"$(pkg-config --cflags Qt6Core)"
read -r -a qt_libs <<<"$(pkg-config --libs Qt6Core)"

# The model sources the targets exercise, instrumented for coverage but without libFuzzer's main.
objects=()
for source in "$root"/reradade_rador_uva/timer_editor*.cpp "$root"/reradade_rador_uva/hit_events*.cpp \
              "$root"/foundation/json_text.cpp; do
  object="$out/obj/$(basename "${source%.cpp}").o"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link "${qt_cflags[@]}" -c "$source" -o "$object"
  objects+=("$object")
done

for target in timer_data_fuzz hit_events_fuzz; do
  "$cxx" "${flags[@]}" -fsanitize=fuzzer "${qt_cflags[@]}" "$root/tests/fuzz/$target.cpp" \
    "${objects[@]}" "${qt_libs[@]}" -o "$out/$target"
  echo "built $out/$target"
done
