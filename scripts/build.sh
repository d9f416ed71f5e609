#!/usr/bin/env bash
# Configures and builds the tree into ${BUILD_DIR:-build}, with ${JOBS} jobs or
# else one per core, at most one per GiB of available memory (the largest test
# units need about 1.1 GiB each to compile). ccache is used when the machine
# has it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
build_dir=${BUILD_DIR:-build}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
jobs=${JOBS:-}
if [ -z "$jobs" ]; then
  jobs=$(nproc)
  available_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || true)
  if [ -n "$available_kib" ]; then
    by_memory=$((available_kib / 1048576))
    [ "$by_memory" -lt 2 ] && by_memory=2
    [ "$by_memory" -lt "$jobs" ] && jobs=$by_memory
  fi
fi
cmake --build "$build_dir" -j "$jobs"
