#!/usr/bin/env bash
# Configures and builds the project into ./build (ccache keeps rebuilds fast).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${VZ_BUILD_DIR:-$root/build}
jobs=${VZ_JOBS:-$(nproc)}
# ccache reuses objects across clones and build folders: paths are hashed relative to the
# repository, and the build folder's own path is left out.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=${VZ_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build_dir" -j "$jobs"
