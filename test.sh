#!/usr/bin/env bash
# Builds everything and runs every test. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh "$@"
cd "${BUILD_DIR:-build}"
ctest -j "${JOBS:-$(nproc)}" --output-on-failure --timeout 300
