#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "bluetooth_hal/hal_packet/hal_packet.h"
#include "bluetooth_hal/hal_packet/hal_state.h"
#include "bluetooth_hal/hci/hci_router.h"

namespace bluetooth_hal::hci::testing {

// The stack side of the router: records the commands' events, the other
// packets and the HAL states it is handed. Any thread may call it.
class FakeStack : public HciRouterCallback {
 public:
  using Packet = std::vector<uint8_t>;

  void OnCommandCallback(const HalPacket& packet) override { Add(commands_, packet); }
  void OnPacketCallback(const HalPacket& packet) override { Add(packets_, packet); }
  void OnHalStateChanged(HalState new_state, HalState) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(new_state);
  }
  std::vector<Packet> Commands() { return Get(commands_); }
  std::vector<Packet> Packets() { return Get(packets_); }
  std::vector<HalState> States() {
    std::lock_guard<std::mutex> lock(mutex_);
    return states_;
  }

 private:
  void Add(std::vector<Packet>& list, const HalPacket& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    list.push_back(packet.bytes());
  }
  std::vector<Packet> Get(const std::vector<Packet>& list) {
    std::lock_guard<std::mutex> lock(mutex_);
    return list;
  }
  std::mutex mutex_;
  std::vector<Packet> commands_;
  std::vector<Packet> packets_;
  std::vector<HalState> states_;
};

}  // namespace bluetooth_hal::hci::testing
