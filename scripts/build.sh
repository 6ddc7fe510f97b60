#!/usr/bin/env bash
# Configures and builds the project into ./build (ccache keeps rebuilds fast).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
jobs=${VZ_JOBS:-$(nproc)}
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=${VZ_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
