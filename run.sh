#!/usr/bin/env bash
# Builds everything and runs the services on the host simulator (host/root).
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
exec "${BUILD_DIR:-build}/host/host_runner" "$@"
