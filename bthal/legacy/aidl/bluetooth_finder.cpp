/*
 * Stores finder keys while the phone runs and, at shutdown, loads them into the controller and
 * ends the process once the beacon start is answered. Two binder services share one engine class
 * but each has its own instance, so their keys, mode and pending counts are separate. Binder calls
 * just store keys and mode; commands go out when enterPoweredOffMode() copies the keys and calls
 * Enter(). The answers come back through OnEventReceive(), which matches them to commands by a
 * pending count, so a gateway must have been enabled before entering.
 */
#include "bthal/legacy/aidl/bluetooth_finder.h"

#include <android-base/logging.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "bthal/legacy/debug/vnd_snoop_logger.h"

// Both finders live here; each logs under its own tag.
#define TAG_LOG(severity) \
  ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::severity, tag_.c_str(), -1) \
      .stream()

namespace vendor::zorbel::bluetooth_ext {
namespace {

using android::hardware::bluetooth::V1_1::velkhost::VndSnoopLogger;

constexpr uint16_t kOpcode = 0xFD62;
// Sent at index 3 of the start command and expected at index 6 of its answer, which tells that
// answer from those to key commands.
constexpr uint8_t kStartSubcommand = 0x02;

// One function for the process: replacing it affects both finders.
std::function<void()>& KillFunction() {
  static std::function<void()> kill_function = [] { kill(getpid(), SIGKILL); };
  return kill_function;
}

// Keys i to i + n - 1: 62 FD, length, 01, index, count, keys.
std::vector<uint8_t> KeysCommand(const std::vector<uint8_t>& keys, size_t i, size_t n) {
  const size_t bytes = n * PoweredOffFinder::kKeySize;
  std::vector<uint8_t> command(6 + bytes);
  command[0] = 0x62;
  command[1] = 0xFD;
  // The length covers the three bytes after it plus the keys. Twelve keys give 240 + 3 = 243;
  // thirteen would give 263, which no longer fits in a byte.
  command[2] = static_cast<uint8_t>(bytes + 3);
  command[3] = 0x01;
  // Index of the first key in this command, modulo 256: the 23rd full command starts at key 264
  // and carries 8.
  command[4] = static_cast<uint8_t>(i % 256);
  command[5] = static_cast<uint8_t>(n);
  std::copy_n(keys.begin() + static_cast<ptrdiff_t>(i * PoweredOffFinder::kKeySize), bytes,
              command.begin() + 6);
  return command;
}

}  // namespace

// The base class is initialised first, so it reads tag before the member below moves from it.
PoweredOffFinder::PoweredOffFinder(std::string tag, std::string already_text)
    : HciEventWatcher(tag, 0x0E, kOpcode, /*post=*/false, /*log=*/true),
      tag_(std::move(tag)),
      already_text_(std::move(already_text)) {}

void PoweredOffFinder::SetKillForTesting(std::function<void()> killer) {
  // An empty function restores the SIGKILL default.
  KillFunction() = killer ? std::move(killer) : [] { kill(getpid(), SIGKILL); };
}

void PoweredOffFinder::ResetForTesting() {
  // Called before locking, because Disable() takes the same non-recursive mutex.
  Disable();
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.clear();
  mode = false;
  entered_ = false;
}

void PoweredOffFinder::Enable(HciFlowControl* gateway) {
  TAG_LOG(DEBUG) << "OnBluetoothEnabled";
  std::lock_guard<std::mutex> lock(mutex_);
  if (gateway_ == gateway) return;  // already registered there
  // Another gateway means the stored one was torn down (Disable not called
  // by the owner): it is not touched any more.
  gateway_ = gateway;
  pending_ = 0;
  // A null gateway is stored as well, which makes a later Enter() fail instead of using the old
  // one.
  if (gateway != nullptr) gateway->RegisterEventWatcher(this);
}

void PoweredOffFinder::Disable() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Done with mutex_ held. OnEventReceive() works on atomics and does not take mutex_, so the
  // receive thread cannot block on it here.
  if (gateway_ != nullptr) gateway_->UnregisterEventWatcher(this);
  gateway_ = nullptr;
  // Commands of the closed gateway will never be answered.
  pending_ = 0;
}

void PoweredOffFinder::SetKeys(std::vector<uint8_t> keys) {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_ = std::move(keys);
}

std::vector<uint8_t> PoweredOffFinder::Keys() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller can work on it while a binder thread replaces the keys.
  return keys_;
}

bool PoweredOffFinder::Send(HciFlowControl* gateway, const char* function,
                            const std::vector<uint8_t>& command) {
  TAG_LOG(INFO) << function << ": " << EventText(command);
  VndSnoopLogger::GetInstance().Capture(command, VndSnoopLogger::kOutgoing,
                                        VndSnoopLogger::kCommand, false);
  // Counted before sending, since the answer may arrive on the receive thread before Send()
  // returns; it would otherwise find nothing pending and be refused.
  ++pending_;
  if (gateway->Send(1, command.data(), command.size()) == 0) {
    --pending_;
    TAG_LOG(WARNING) << function << ": Unable to send VSC";
    return false;
  }
  return true;
}

bool PoweredOffFinder::Enter(const std::vector<uint8_t>& keys, size_t commands) {
  TAG_LOG(INFO) << "enterPoweredOffMode";
  // The exchange lets a single caller through. The flag is set before the checks below, so an
  // attempt that fails there counts too.
  if (entered_.exchange(true)) {
    TAG_LOG(WARNING) << "enterPoweredOffMode: " << already_text_;
    return false;
  }
  // Held while sending, so the gateway cannot be withdrawn meanwhile.
  std::lock_guard<std::mutex> lock(mutex_);
  if (gateway_ == nullptr) {
    TAG_LOG(WARNING) << "Unable to send precomputed keys: hci_handle is nullptr";
    return false;
  }
  if (keys.empty()) {
    TAG_LOG(WARNING) << "Unable to send precomputed keys: No key";
    return false;
  }
  const size_t count = keys.size() / kKeySize;  // a partial key is never sent
  // With 30 keys and three commands, n is 12, 12 and 6. If the caller counted a trailing partial
  // key as a command of its own, i reaches count and that command goes out with n = 0.
  for (size_t c = 0; c < commands; ++c) {
    const size_t i = c * kKeysPerCommand;
    const size_t n = i < count ? std::min(kKeysPerCommand, count - i) : 0;
    if (!Send(gateway_, "sendKeys", KeysCommand(keys, i, n))) return false;
  }
  // Sent after the keys, with nine bytes following the length. True means the command was handed
  // over; the controller's answer comes later in OnEventReceive().
  return Send(gateway_, "startPoweredOffMode",
              {0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x50});
}

bool PoweredOffFinder::OnEventReceive(const std::vector<uint8_t>& event) {
  const uint32_t n = pending_.load();
  // An event too short to hold a status counts as a failure.
  const uint8_t status = event.size() > 5 ? event[5] : 0xFF;
  if (status == 0) {
    TAG_LOG(INFO) << "OnEventReceive: (" << n << ") Recv Success VSE <" << EventText(event) << ">";
  } else {
    TAG_LOG(WARNING) << "OnEventReceive: (" << n << ") Recv Failure VSE <" << EventText(event)
                     << ">";
  }
  // Takes one from the count without going below zero. A failed exchange reloads expected, so the
  // loop ends either with one command consumed or with expected at 0.
  uint32_t expected = n;
  while (expected > 0 && !pending_.compare_exchange_weak(expected, expected - 1)) {
  }
  if (expected == 0) return false;  // not an answer to this finder's command
  // Answers to key commands end here; the rest is for the start command.
  if (event.size() <= 6 || event[6] != kStartSubcommand) return true;
  // The status changes just this text: the steps below run for a failed start too.
  TAG_LOG(INFO) << "OnEventReceive: Entered powered off mode" << (status == 0 ? "" : " failed");
  VndSnoopLogger::GetInstance().Capture(event, VndSnoopLogger::kIncoming, VndSnoopLogger::kEvent,
                                        false);
  // Must come before the kill, as SIGKILL leaves no chance to finish the recording.
  VndSnoopLogger::GetInstance().StopRecording();
  // The controller keeps running the beacon; the phone goes off without us.
  KillFunction()();
  return true;
}

namespace finder::aidl::implementation {

#undef TAG_LOG
// The free-standing services have no tag_ member, so the macro is redefined with a fixed tag.
// LOG_WITH_TAG may follow it because macros expand where they are used.
#define TAG_LOG(severity) LOG_WITH_TAG(severity, "bthal.aidl.pof")
#define LOG_WITH_TAG(severity, tag) \
  ::android::base::LogMessage(__FILE__, __LINE__, ::android::base::severity, tag, -1).stream()

PoweredOffFinder& BluetoothFinder::State() {
  static auto* state = new PoweredOffFinder("bthal.aidl.pof", "Already entered powered off mode");
  return *state;
}

void BluetoothFinder::OnBluetoothEnabled(HciFlowControl* gateway) { State().Enable(gateway); }
void BluetoothFinder::OnBluetoothDisabled() { State().Disable(); }

bool BluetoothFinder::enterPoweredOffMode() {
  const std::vector<uint8_t> keys = State().Keys();
  // Counted in bytes: a command per started 240 bytes.
  const size_t bytes_per_command = PoweredOffFinder::kKeysPerCommand * PoweredOffFinder::kKeySize;
  // Rounds up: 245 bytes give (245 + 239) / 240 = 2 commands, the second without a whole key. No
  // keys give 0, and Enter() then refuses.
  return State().Enter(keys, (keys.size() + bytes_per_command - 1) / bytes_per_command);
}

ndk::ScopedAStatus BluetoothFinder::sendPrecomputedKeys(const std::vector<uint8_t>& keys) {
  TAG_LOG(INFO) << "sendPrecomputedKeys: " << State().Pending();
  // Replaces the earlier keys rather than adding to them; nothing is sent to the controller yet.
  State().SetKeys(keys);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothFinder::setPoweredOffMode(bool enable) {
  TAG_LOG(INFO) << "setPoweredOffMode: " << (enable ? 1 : 0);
  // Read by the SIGTERM shutdown to decide whether to enter the mode. Switching off keeps the
  // stored keys.
  State().mode = enable;
  return ndk::ScopedAStatus::ok();
}

}  // namespace finder::aidl::implementation
}  // namespace vendor::zorbel::bluetooth_ext

namespace android::hardware::bluetooth::finder::aidl::implementation {

#undef TAG_LOG
#define TAG_LOG(severity) LOG_WITH_TAG(severity, "bthal.aidl.pof.aosp")

using vendor::zorbel::bluetooth_ext::HciFlowControl;
using vendor::zorbel::bluetooth_ext::PoweredOffFinder;

PoweredOffFinder& BluetoothFinderAOSP::State() {
  static auto* state =
      new PoweredOffFinder("bthal.aidl.pof.aosp", "ALready entered powered off mode");
  return *state;
}

void BluetoothFinderAOSP::OnBluetoothEnabled(HciFlowControl* gateway) { State().Enable(gateway); }
void BluetoothFinderAOSP::OnBluetoothDisabled() { State().Disable(); }

bool BluetoothFinderAOSP::enterPoweredOffMode() {
  const std::vector<uint8_t> keys = State().Keys();
  const size_t count = keys.size() / PoweredOffFinder::kKeySize;
  // Counts whole keys, unlike the vendor finder: 12 keys give (12 + 11) / 12 = 1 command and 13
  // give 2.
  return State().Enter(keys, (count + PoweredOffFinder::kKeysPerCommand - 1) / PoweredOffFinder::kKeysPerCommand);
}

ndk::ScopedAStatus BluetoothFinderAOSP::sendEids(const std::vector<Eid>& eids) {
  TAG_LOG(INFO) << "sendEids";
  std::vector<uint8_t> keys;
  keys.reserve(eids.size() * PoweredOffFinder::kKeySize);
  // Joins the identifiers in list order into the flat byte string that Enter() cuts into keys.
  for (const Eid& eid : eids) keys.insert(keys.end(), eid.bytes.begin(), eid.bytes.end());
  State().SetKeys(std::move(keys));
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothFinderAOSP::setPoweredOffFinderMode(bool enable) {
  TAG_LOG(INFO) << "setPoweredOffFinderMode: " << (enable ? 1 : 0);
  State().mode = enable;
  // Switching off also drops the keys, so they must be sent again before the next use.
  if (!enable) State().SetKeys({});
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothFinderAOSP::getPoweredOffFinderMode(bool* enabled) {
  TAG_LOG(INFO) << "getPoweredOffFinderMode";
  if (enabled == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  *enabled = State().mode.load();
  return ndk::ScopedAStatus::ok();
}

}  // namespace android::hardware::bluetooth::finder::aidl::implementation
