#!/usr/bin/env bash
# Builds everything and runs the services on the host simulator (host/root):
# audio-hal-service's start-up and a playback and capture session driven as
# the audio framework would, then bluetooth-hal-service driven as the
# Bluetooth stack would.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
"$build_dir/host/host_runner"
"$build_dir/host/bluetooth/host_bt_runner" "$@"
