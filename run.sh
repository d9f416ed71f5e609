#!/usr/bin/env bash
# Builds everything and runs the services on the host simulator (host/root):
# audio-hal-service's start-up and a playback and capture session driven as
# the audio framework would, then bluetooth-hal-service driven as the
# Bluetooth stack would: once with the launcher's default (legacy) stack,
# then with the HAL framework.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/build.sh
build_dir=${BUILD_DIR:-build}
"$build_dir/host/host_runner"
# The launcher's default: the legacy HCI stack brings the controller up.
echo "host_bt_runner --stack legacy:"
"$build_dir/host/bluetooth/host_bt_runner" --stack legacy --sessions 1 --snoop-out /dev/null 2>/dev/null |
  grep -E "^(host_bt_runner|stack: (initializationComplete|controller)|received by|kernel log monitor)"
# The legacy stack's channel-sounding service, reached during a session.
echo "host_bt_runner --stack legacy (channel sounding):"
"$build_dir/host/bluetooth/host_bt_runner" --stack legacy --sessions 1 --snoop-out /dev/null 2>/dev/null |
  grep -E "^legacy channel sounding"
# Then the HAL framework stack, as the framework would drive it.
snoop_log="$build_dir/host/bluetooth/btsnoop_hci_vnd.log"
"$build_dir/host/bluetooth/host_bt_runner" --snoop-out "$snoop_log" "$@"
# The last session's vendor snoop log, as btmon decodes it.
if command -v btmon >/dev/null; then
  echo "btmon -r $snoop_log:"
  btmon -r "$snoop_log" | grep -E "HCI (Command|Event):" | head -n 4
  echo "... $(btmon -r "$snoop_log" | grep -cE "HCI (Command|Event):") HCI packets in the session"
fi
# The second scenario: the same stack session over the co-processor link
# (transport 100), the simulated UKT carrying the HCI traffic over its ring.
echo "host_bt_runner --transport ukt:"
"$build_dir/host/bluetooth/host_bt_runner" --transport ukt --sessions 1 --snoop-out /dev/null 2>/dev/null |
  grep -E "^(host_bt_runner|stack: controller|co-processor link)"
# A voice call through ITelephony: placed on the handset with HAC on, moved
# to the speaker with HAC off, ended; the mixer paths and PCM devices of each
# step.
echo "host_runner --voice-call:"
"$build_dir/host/host_runner" --voice-call | grep -E "^(voice call|  (paths|PCM))"
# The spatializer: 5.1 with a tone per channel through the spatializer effect
# on the spatializer output; the binaural result is saved as a stereo WAV and
# each tone's level in each ear is printed.
echo "host_runner --spatializer:"
"$build_dir/host/host_runner" --spatializer | grep -E "^(spatializer|  ([0-9]+ (ms|binaural)|front|centre|LFE|surround))"
