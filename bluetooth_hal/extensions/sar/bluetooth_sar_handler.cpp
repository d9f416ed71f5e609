// Turns transmit-power caps into one vendor command per call. The four setters refuse while
// Bluetooth is disabled; otherwise they log the requested values, build a packet with BuildCommand
// or BuildCommandPlusHR and pass it to SendCommand without waiting for the completion. Both
// builders append caps through AppendCaps and ScopeCap, so they share one limit and one scaling
// rule. OnBluetoothEnabled loads the two config flags that steer the packet contents; they are
// atomic because the setters read them on binder threads.
#define LOG_TAG "bluetooth_hal.extensions.sar"

#include "bluetooth_hal/extensions/sar/bluetooth_sar_handler.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <string>

#include "bluetooth_hal/config/hal_config_loader.h"

namespace bluetooth_hal::extensions::sar {
namespace {

using android::base::StringPrintf;
using hci::HalPacket;

constexpr char kClientTag[] = "Bluetooth SAR Handler";
// In high-resolution units; without high resolution the same limit goes out as 80 >> 2 = 20.
constexpr uint8_t kMaxCap = 80;

std::string Caps3(const uint8_t* caps) {
  return StringPrintf("<br=%d, edr=%d, ble=%d>", caps[0], caps[1], caps[2]);
}

std::string Caps4(const uint8_t* caps) {
  return StringPrintf("<br=%d, edr=%d, ble=%d, hr=%d>", caps[0], caps[1], caps[2], caps[3]);
}

// beamforming holds chain 0's caps followed by chain 1's, so kBeam must be twice kChain. With
// three caps per chain, chain 1's half starts at index 3; with four, at index 4.
template <size_t kChain, size_t kBeam>
std::string ModeText(const std::array<uint8_t, kChain>& chain0,
                     const std::array<uint8_t, kChain>& chain1,
                     const std::array<uint8_t, kBeam>& beamforming) {
  auto caps = kChain == 3 ? Caps3 : Caps4;
  return "Chain 0 Power Cap:" + caps(chain0.data()) + ", Chain 1 Power Cap:" +
         caps(chain1.data()) + ", Beamforming Power Cap Chain 0: " + caps(beamforming.data()) +
         ", Chain 1:" + caps(beamforming.data() + kChain);
}

void AppendCaps(HalPacket& packet, const uint8_t* caps, size_t count, bool high_resolution) {
  for (size_t i = 0; i < count; ++i) {
    packet.push_back(BluetoothSarHandler::ScopeCap(caps[i], high_resolution));
  }
}

}  // namespace

BluetoothSarHandler::BluetoothSarHandler() { SetClientLogTag(kClientTag); }

// The limit comes before the scaling, so the result is at most 80, or 20 without high resolution.
// The shift drops the remainder: 43 becomes 10, and caps below 4 become 0.
uint8_t BluetoothSarHandler::ScopeCap(uint8_t cap, bool high_resolution) {
  if (cap > kMaxCap) {
    LOG(WARNING) << "ScopeCap"
                 << ": cap " << static_cast<int>(cap) << " is greater than 80, set to 80";
    cap = kMaxCap;
  }
  return high_resolution ? cap : static_cast<uint8_t>(cap >> 2);
}

HalPacket BluetoothSarHandler::BuildCommand(const std::array<uint8_t, 3>& chain0,
                                            const std::array<uint8_t, 3>& chain1,
                                            const std::array<uint8_t, 6>& beamforming,
                                            bool high_resolution) {
  // 0x0D counts the 13 bytes that follow: the mode byte and 3 + 3 + 6 caps. The mode byte is 5 for
  // high resolution and 1 otherwise, so it must come from the same flag that scales the caps.
  HalPacket packet{0x01, 0x69, 0xFE, 0x0D, static_cast<uint8_t>(high_resolution ? 5 : 1)};
  AppendCaps(packet, chain0.data(), chain0.size(), high_resolution);
  AppendCaps(packet, chain1.data(), chain1.size(), high_resolution);
  AppendCaps(packet, beamforming.data(), beamforming.size(), high_resolution);
  return packet;
}

HalPacket BluetoothSarHandler::BuildCommandPlusHR(const std::array<uint8_t, 4>& chain0,
                                                  const std::array<uint8_t, 4>& chain1,
                                                  const std::array<uint8_t, 8>& beamforming,
                                                  bool high_resolution, bool ble_non_connection) {
  // 0x12 counts the 18 bytes that follow: the mode byte, the fixed 0x01 and 4 + 4 + 8 caps.
  // ble_non_connection picks the mode byte, 0x0F or 0x08.
  HalPacket packet{0x01, 0x69, 0xFE, 0x12, static_cast<uint8_t>(ble_non_connection ? 0x0F : 0x08),
                   0x01};
  AppendCaps(packet, chain0.data(), chain0.size(), high_resolution);
  AppendCaps(packet, chain1.data(), chain1.size(), high_resolution);
  AppendCaps(packet, beamforming.data(), beamforming.size(), high_resolution);
  return packet;
}

bool BluetoothSarHandler::SetBluetoothTxPowerCap(int8_t cap) {
  if (!IsBluetoothEnabled()) {
    LOG(WARNING) << __func__ << ": Unable to set power cap " << static_cast<int>(cap);
    return false;
  }
  LOG(INFO) << __func__ << ":  Cap=" << static_cast<int>(cap);
  const auto c = static_cast<uint8_t>(cap);
  // One value fills all 12 positions: a cap of 40 goes out as twelve 40s in high resolution, or
  // twelve 10s without it.
  return SendCommand(BuildCommand({c, c, c}, {c, c, c}, {c, c, c, c, c, c}, high_resolution_));
}

bool BluetoothSarHandler::SetBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr, int8_t ble) {
  const std::array<uint8_t, 3> chain{static_cast<uint8_t>(br), static_cast<uint8_t>(edr),
                                     static_cast<uint8_t>(ble)};
  const std::string text =
      StringPrintf("<br=%d, edr=%d, ble=%d>", static_cast<int>(br), static_cast<int>(edr),
                   static_cast<int>(ble));
  if (!IsBluetoothEnabled()) {
    ClientLog(android::base::WARNING, kClientTag) << "Unable to set power cap " << text;
    return false;
  }
  ClientLog(android::base::INFO, kClientTag) << text;
  // Both chains and both beamforming halves get the same triple, in the order br, edr, ble.
  return SendCommand(BuildCommand(chain, chain,
                                  {chain[0], chain[1], chain[2], chain[0], chain[1], chain[2]},
                                  high_resolution_));
}

bool BluetoothSarHandler::SetBluetoothModeBasedTxPowerCap(
    const std::array<uint8_t, 3>& chain0, const std::array<uint8_t, 3>& chain1,
    const std::array<uint8_t, 6>& beamforming) {
  // Built before the enabled check because both branches log it. It shows the caps as passed in,
  // before ScopeCap limits or scales them.
  const std::string text = ModeText(chain0, chain1, beamforming);
  if (!IsBluetoothEnabled()) {
    ClientLog(android::base::WARNING, kClientTag) << "Unable to set power cap - " << text;
    return false;
  }
  ClientLog(android::base::INFO, kClientTag) << text;
  return SendCommand(BuildCommand(chain0, chain1, beamforming, high_resolution_));
}

bool BluetoothSarHandler::SetBluetoothModeBasedTxPowerCapPlusHR(
    const std::array<uint8_t, 4>& chain0, const std::array<uint8_t, 4>& chain1,
    const std::array<uint8_t, 8>& beamforming) {
  const std::string text = ModeText(chain0, chain1, beamforming);
  if (!IsBluetoothEnabled()) {
    ClientLog(android::base::WARNING, kClientTag) << "Unable to set power cap - " << text;
    return false;
  }
  ClientLog(android::base::INFO, kClientTag) << text;
  // Of the setters, only this one sends hr caps and depends on ble_non_connection_.
  return SendCommand(
      BuildCommandPlusHR(chain0, chain1, beamforming, high_resolution_, ble_non_connection_));
}

// A rejection ends here in the log: no setter waits for it, and the caps are not sent again.
void BluetoothSarHandler::OnCommandCallback(const HalPacket& packet) {
  const bool success = packet.GetCommandCompleteEventResult() == 0;
  ClientLog(success ? android::base::INFO : android::base::WARNING, kClientTag)
      << "Recv VSE <" << packet.ToString(16) << "> " << (success ? "[Success]" : "[Failed]");
}

// Both flags are false until this first runs, and each later enable refreshes them. Packets
// already built keep the old scaling.
void BluetoothSarHandler::OnBluetoothEnabled() {
  auto& config = config::HalConfigLoader::GetLoader();
  high_resolution_ = config.IsSarBackoffHighResolutionEnabled();
  ble_non_connection_ = config.IsBleNonConnectionSarEnabled();
}

// The flags keep their last values; the setters' own IsBluetoothEnabled() check is what stops
// commands from now on.
void BluetoothSarHandler::OnBluetoothDisabled() { LOG(INFO) << __func__; }

}  // namespace bluetooth_hal::extensions::sar
