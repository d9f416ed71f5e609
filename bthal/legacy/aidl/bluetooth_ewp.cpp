// Turns the two binder calls into nine-byte vendor commands and logs how the controller answers
// them. A call first looks for a gateway, then Send() records it for debugging and passes the
// command to the shared watcher. The completion reaches that watcher later on another thread, so a
// call returns before the controller's verdict is known and a refusal shows up in the log alone.
#define LOG_TAG "bthal.aidl.ewp"

#include "bthal/legacy/aidl/bluetooth_ewp.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include "bthal/legacy/debug/debug_central.h"

namespace vendor::zorbel::bluetooth_ext::ewp::aidl::implementation {
namespace {

using android::base::StringPrintf;
using android::hardware::bluetooth::V1_1::velkhost::debug::DebugCentral;

constexpr uint16_t kOpcode = 0xFE20;

class EwpWatcher : public PendingCommandWatcher {
 public:
  EwpWatcher() : PendingCommandWatcher("bthal.aidl.ewp", kOpcode) {}

  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    // Read before ConsumePending() runs, so the logged count still includes the command being
    // answered.
    const uint32_t n = Pending();
    // The status sits at index 5, so six bytes are the least that can be decoded. A shorter event
    // still goes through ConsumePending().
    if (event.size() < 6) {
      LOG(WARNING) << "OnEventReceive: (" << n << ") Recv short VSE <" << EventText(event) << ">";
      return ConsumePending();
    }
    // Low byte first: 0x20 at index 3 and 0xFE at index 4 give 0xFE20.
    const uint16_t opcode = event[3] | (event[4] << 8);
    const uint8_t status = event[5];
    if (status == 0) {
      LOG(INFO) << "OnEventReceive: (" << n << ") Recv Success Opcode="
                << StringPrintf("0x%04x", opcode) << ", Status=0x00 VSE <" << EventText(event)
                << ">";
    } else {
      LOG(WARNING) << "OnEventReceive: (" << n << ") Recv Failure Opcode="
                   << StringPrintf("0x%04x", opcode) << ", Status="
                   << StringPrintf("0x%02x", status) << " VSE <" << EventText(event) << ">";
    }
    return ConsumePending();
  }
};

}  // namespace

PendingCommandWatcher& BluetoothEwp::State() {
  // Created on first use and not deleted, so the pointer stays valid until the process ends.
  static auto* state = new EwpWatcher();
  return *state;
}

void BluetoothEwp::OnBluetoothEnabled(HciFlowControl* gateway) { State().Enable(gateway); }
void BluetoothEwp::OnBluetoothDisabled() { State().Disable(); }

ndk::ScopedAStatus BluetoothEwp::Send(const char* function, const std::vector<uint8_t>& command) {
  DebugCentral::Get().UpdateRecord(0x5E, function);
  LOG(INFO) << function << ": " << State().Pending() << " Sending VSC <" << EventText(command)
            << ">";
  if (!State().SendCommand(command, /*capture=*/false)) {
    // The gateway went away since the check: nothing was sent.
    LOG(WARNING) << function << ": Unable to send VSC.";
    return ndk::ScopedAStatus::fromServiceSpecificError(-22);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothEwp::enableEwp(char16_t value) {
  if (State().Gateway() == nullptr) {
    LOG(WARNING) << "enableEwp: Unable to enable EWP logging.";
    return ndk::ScopedAStatus::fromServiceSpecificError(-22);
  }
  const uint16_t v = static_cast<uint16_t>(value);
  // The third byte, 6, counts the bytes after it. The value goes low byte first: 0x1234 is sent as
  // 0x34, 0x12.
  return Send("enableEwp", {0x20, 0xFE, 0x06, 0x14, 0x01, 0xFF, 0x00, static_cast<uint8_t>(v),
                            static_cast<uint8_t>(v >> 8)});
}

ndk::ScopedAStatus BluetoothEwp::disableEwp() {
  if (State().Gateway() == nullptr) {
    LOG(WARNING) << "disableEwp: Unable to disable EWP logging.";
    return ndk::ScopedAStatus::fromServiceSpecificError(-22);
  }
  // Same layout as enableEwp(), with 0 in place of 1 at index 4 and a zero value.
  return Send("disableEwp", {0x20, 0xFE, 0x06, 0x14, 0x00, 0xFF, 0x00, 0x00, 0x00});
}

}  // namespace vendor::zorbel::bluetooth_ext::ewp::aidl::implementation
