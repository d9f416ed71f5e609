// Turns the input into a sequence of IBluetoothHci calls on the HCI core over
// the simulated controller: initialize (also while a session is open), close
// at any point, HCI commands and ACL, SCO and ISO packets both well-formed and
// not, local loopback on and off, the stack dying. After every call it checks
// what must always hold, and at the end that the service answers HCI Reset
// and Read Local Version in a fresh session.

#include <android-base/logging.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/chip/testing/fake_chip_provisioner.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci_proxy/bluetooth_hci.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/sim/bt_controller/hci_builders.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"

namespace {

using namespace std::chrono_literals;
using bluetooth_hal::HalState;
using bluetooth_hal::hci::BluetoothHci;
using bluetooth_hal::hci::BluetoothHciCallback;
using bluetooth_hal::hci::BluetoothHciStatus;
using bluetooth_hal::hci::HalPacket;
using bluetooth_hal::hci::HciRouter;
namespace sim = platform::sim;

#define Check(holds)                                                \
  do {                                                              \
    if (!(holds)) {                                                 \
      fprintf(stderr, "bluetooth_hci_api: does not hold: %s\n", #holds); \
      std::abort();                                                 \
    }                                                               \
  } while (0)

// The stack's side: statuses and events as they arrive.
class Stack : public BluetoothHciCallback {
 public:
  void InitializationComplete(BluetoothHciStatus status) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
  }
  void HciEventReceived(const HalPacket& packet) override {
    Check(packet.IsWholeFrame());
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(packet);
    changed_.notify_all();
  }
  void AclDataReceived(const HalPacket& packet) override { Check(packet.IsWholeFrame()); }
  void ScoDataReceived(const HalPacket& packet) override { Check(packet.IsWholeFrame()); }
  void IsoDataReceived(const HalPacket& packet) override { Check(packet.IsWholeFrame()); }

  std::vector<BluetoothHciStatus> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }
  bool WaitForStatus(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !statuses_.empty(); });
  }
  // The Command Complete of `opcode`, if one comes within `timeout`.
  bool WaitForComplete(uint16_t opcode, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const HalPacket& event : events_) {
        if (event.GetEventCode() == 0x0E && event.GetCommandOpcodeFromGeneratedEvent() == opcode &&
            event.GetCommandCompleteEventResult() == 0) {
          return true;
        }
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BluetoothHciStatus> statuses_;
  std::vector<HalPacket> events_;
};

// The process-wide sandbox: a root with the kernel nodes and the controller.
struct World {
  World() {
    hal::fuzz::Root();
    bluetooth_hal::config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"low_power_mode_enabled": false, "transport_type_priority": [1]})");
    bluetooth_hal::chip::AsyncChipProvisioner::SetProvisionerFactory([] {
      return bluetooth_hal::hci::MakeRouterClient<
          bluetooth_hal::chip::testing::FakeChipProvisioner>();
    });
    nodes = std::make_unique<sim::SimKernelNodes>();
    controller = std::make_unique<sim::SimBtController>();
    if (!controller->ok()) std::abort();
  }
  std::unique_ptr<sim::SimKernelNodes> nodes;
  std::unique_ptr<sim::SimBtController> controller;
};

World& GetWorld() {
  static World* const world = new World();
  return *world;
}

// One call to the HCI core, and what must hold after it.
class Session {
 public:
  explicit Session(World& world) : world_(world) {}

  void Initialize() {
    auto stack = std::make_shared<Stack>();
    const bool accepted = hci_.Initialize(stack);
    if (open_) {
      // A second initialize changes nothing and tells the new caller so.
      Check(!accepted);
      Check(stack->Statuses() == std::vector<BluetoothHciStatus>{
                                     BluetoothHciStatus::kAlreadyInitialized});
      return;
    }
    Check(accepted);
    open_ = true;
    stack_ = stack;
  }

  void Close() {
    hci_.Close();
    Closed();
  }

  void StackDied() {
    hci_.HandleServiceDied();
    if (open_) Closed();
  }

  void WaitForRunning() {
    if (!open_) return;
    Check(stack_->WaitForStatus(3s));
    Check(stack_->Statuses() == std::vector<BluetoothHciStatus>{BluetoothHciStatus::kSuccess});
    Check(HciRouter::GetRouter().GetHalState() == HalState::kRunning);
  }

  void Send(uint8_t type, const std::vector<uint8_t>& bytes) {
    HalPacket packet(bytes);
    // The simulated controller's fast download leaves Write RAM unanswered,
    // which stalls the command queue by design: not for this target.
    if (packet.GetCommandOpcode() == sim::opcode::kSetDownloadConfig) return;
    switch (type) {
      case 0x01:
        hci_.SendHciCommand(packet);
        break;
      case 0x02:
        hci_.SendAclData(packet);
        break;
      case 0x03:
        hci_.SendScoData(packet);
        break;
      default:
        hci_.SendIsoData(packet);
        break;
    }
  }

  // A fresh session answers Reset and Read Local Version.
  void CheckAnswers() {
    if (open_) Close();
    Initialize();
    WaitForRunning();
    for (uint16_t opcode : {sim::opcode::kReset, sim::opcode::kReadLocalVersion}) {
      hci_.SendHciCommand(HalPacket(sim::HciCommand(opcode)));
      Check(stack_->WaitForComplete(opcode, 3s));
    }
    Close();
  }

 private:
  void Closed() {
    open_ = false;
    stack_.reset();
    Check(HciRouter::GetRouter().GetHalState() == HalState::kShutdown);
    world_.controller->PowerCycle();  // the rfkill switch went off
  }

  World& world_;
  BluetoothHci& hci_ = BluetoothHci::GetHci();
  bool open_ = false;
  std::shared_ptr<Stack> stack_;
};

// A packet of `type` whose header agrees with its size.
std::vector<uint8_t> WholePacket(uint8_t type, FuzzedDataProvider& input) {
  static constexpr uint16_t kOpcodes[] = {
      0x0C03, 0x1001, 0x1002, 0x1003, 0x1005, 0x1009, 0x0C01, 0x2001, 0x2002, 0x2003,
      0x202A, 0x202F, 0x203B, 0x2060, 0x1801, 0x1802, 0xFD5B, 0x0C13, 0xFC79, 0x2005};
  std::vector<uint8_t> payload;
  switch (type) {
    case 0x01: {
      const uint16_t opcode = input.ConsumeBool() ? input.PickValueInArray(kOpcodes)
                                                  : input.ConsumeIntegral<uint16_t>();
      payload = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 255));
      return sim::HciCommand(opcode, payload);
    }
    case 0x02:
      payload = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 1100));
      return sim::AclPacket(input.ConsumeIntegral<uint16_t>() & 0x0FFF, payload);
    case 0x03:
      payload = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 255));
      return sim::ScoPacket(input.ConsumeIntegral<uint16_t>() & 0x0FFF, payload);
    default: {
      // Up to the largest ISO packet, filled from a short pattern.
      const size_t length = input.ConsumeBool()
                                ? 0x3FFF
                                : input.ConsumeIntegralInRange<size_t>(0, 1100);
      payload.assign(length, input.ConsumeIntegral<uint8_t>());
      return sim::IsoPacket(input.ConsumeIntegral<uint16_t>() & 0x0FFF, payload);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& world = GetWorld();
  FuzzedDataProvider input(data, size);
  Session session(world);
  static const bool trace = std::getenv("HAL_FUZZ_LOG") != nullptr;
  if (trace) android::base::SetMinimumLogSeverity(android::base::VERBOSE);
  for (int calls = 0; calls < 32 && input.remaining_bytes() > 0; ++calls) {
    static constexpr uint8_t kTypes[] = {0x01, 0x02, 0x03, 0x05};
    const int call = input.ConsumeIntegralInRange<int>(0, 8);
    if (trace) fprintf(stderr, "bluetooth_hci_api: call %d\n", call);
    switch (call) {
      case 0:
        session.Initialize();
        break;
      case 1:
        session.Close();
        break;
      case 2:
        session.WaitForRunning();
        break;
      case 3: {
        const uint8_t type = input.PickValueInArray(kTypes);
        session.Send(type, WholePacket(type, input));
        break;
      }
      case 4: {
        // Anything at all, with any indicator (mostly a plausible one).
        const uint8_t type = input.PickValueInArray(kTypes);
        std::vector<uint8_t> bytes =
            input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 300));
        if (!bytes.empty() && input.ConsumeBool()) bytes[0] = type;
        session.Send(type, bytes);
        break;
      }
      case 5: {
        // A whole packet with its length byte or size changed.
        const uint8_t type = input.PickValueInArray(kTypes);
        std::vector<uint8_t> bytes = WholePacket(type, input);
        if (input.ConsumeBool() && bytes.size() > 3) {
          bytes[3] ^= input.ConsumeIntegralInRange<uint8_t>(1, 255);
        } else {
          bytes.resize(input.ConsumeIntegralInRange<size_t>(0, bytes.size() + 4));
        }
        session.Send(type, bytes);
        break;
      }
      case 6:
        session.Send(0x01, sim::WriteLoopbackMode(input.ConsumeBool() ? 0x01 : 0x00));
        break;
      case 7:
        session.StackDied();
        break;
      default:
        std::this_thread::sleep_for(
            std::chrono::milliseconds(input.ConsumeIntegralInRange<int>(0, 30)));
        break;
    }
  }
  if (trace) fprintf(stderr, "bluetooth_hci_api: final check\n");
  session.CheckAnswers();
  return 0;
}
