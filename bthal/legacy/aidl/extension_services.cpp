// Implements three binder services that send vendor or raw HCI commands through the gateway and
// consume the matching Command Completes. The channel-map and power-cap services each own one
// PendingCommandWatcher, which counts commands in flight and claims that many completions; their
// callers do not wait for the reply. The injection service blocks its caller instead, pairing each
// completion with the oldest waiting injection of the same opcode. OnBluetoothEnabled must have
// supplied a gateway before a call can send; without one, calls return kNotEnabled. Binder threads
// send while completions arrive through OnEventReceive, so shared state is atomic or held under a
// mutex.
#define LOG_TAG "bthal.aidl.btext"

#include "bthal/legacy/aidl/extension_services.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <mutex>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"

namespace vendor::zorbel::bluetooth_ext {
namespace {

using android::base::StringPrintf;
using android::hardware::bluetooth::V1_1::velkhost::VndSnoopLogger;
using android::hardware::bluetooth::V1_1::velkhost::debug::DebugCentral;

constexpr int32_t kNotEnabled = -22;

void Capture(const std::vector<uint8_t>& command) {
  VndSnoopLogger::GetInstance().Capture(command, VndSnoopLogger::kOutgoing,
                                        VndSnoopLogger::kCommand, false);
}

// The status of a Command Complete, or 0xFF for one too short to carry it.
uint8_t CompleteStatus(const std::vector<uint8_t>& event) {
  // The status follows the event code, length, packet credit and two opcode bytes, which puts it
  // at index 5.
  return event.size() >= 6 ? event[5] : 0xFF;
}

// Bytes as raw characters, up to the first zero and at most `limit`.
std::string RawText(const uint8_t* bytes, size_t limit) {
  std::string text;
  // The limit is tested before the byte is read, so an empty parameter list is never dereferenced,
  // and an array with no zero byte stops at its end.
  for (size_t i = 0; i < limit && bytes[i] != 0; ++i) text.push_back(static_cast<char>(bytes[i]));
  return text;
}

// Opcode, parameter length and parameters, as handed to the gateway.
std::vector<uint8_t> BuildCommand(uint16_t opcode, const uint8_t* params, uint8_t length) {
  std::vector<uint8_t> command;
  command.reserve(3 + length);
  // Low opcode byte first: 0x0C3F with ten parameters starts 3F 0C 0A and is 13 bytes long.
  command.push_back(static_cast<uint8_t>(opcode));
  command.push_back(static_cast<uint8_t>(opcode >> 8));
  command.push_back(length);
  for (size_t i = 0; i < length; ++i) command.push_back(params[i]);
  return command;
}

}  // namespace

std::string EventText(const std::vector<uint8_t>& bytes) {
  std::string text = "[" + std::to_string(bytes.size()) + "]{";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(bytes[i]);
  }
  return text + "}";
}

void PendingCommandWatcher::Enable(HciFlowControl* gateway) {
  LOG(DEBUG) << "OnBluetoothEnabled";
  // Stored before registering, so Gateway() is already set by the time the watcher can be called.
  gateway_ = gateway;
  if (gateway != nullptr) gateway->RegisterEventWatcher(this);
}

void PendingCommandWatcher::Disable() {
  LOG(DEBUG) << "OnBluetoothDisabled";
  // The exchange lets only one of two overlapping calls see the pointer, so the watcher is
  // unregistered once per Enable.
  HciFlowControl* gateway = gateway_.exchange(nullptr);
  if (gateway != nullptr) gateway->UnregisterEventWatcher(this);
  // Commands of the closed session will never be answered.
  pending_ = 0;
}

bool PendingCommandWatcher::SendCommand(const std::vector<uint8_t>& command, bool capture) {
  HciFlowControl* gateway = gateway_.load();
  if (gateway == nullptr) return false;
  if (capture) Capture(command);
  // Counted before the send because the completion can reach the receive thread before Send
  // returns; with a count of zero it would be passed on as someone else's. A send that returns 0
  // takes the count back.
  ++pending_;
  if (gateway->Send(1, command.data(), command.size()) == 0) {
    --pending_;
    return false;
  }
  return true;
}

bool PendingCommandWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  // A snapshot for the log lines, taken before this completion is counted off. The status changes
  // only the log level: a failed command is consumed like a successful one.
  const uint32_t n = pending_.load();
  if (CompleteStatus(event) == 0) {
    LOG(INFO) << label_ << ": (" << n << ") Recv Success VSE <" << EventText(event) << ">";
  } else {
    LOG(WARNING) << label_ << ": (" << n << ") Recv Failure VSE <" << EventText(event) << ">";
  }
  return ConsumePending();
}

bool PendingCommandWatcher::ConsumePending() {
  // Only as many completions as this service has commands outstanding.
  uint32_t expected = pending_.load();
  // On failure compare_exchange_weak reloads expected, so the loop retries with the current count
  // or stops at zero and never wraps below it. With one command outstanding and two calls, the
  // first takes 1 to 0 and returns true, the second sees 0 and returns false.
  while (expected > 0 && !pending_.compare_exchange_weak(expected, expected - 1)) {
  }
  return expected > 0;
}

namespace bt_channel_avoidance::aidl::implementation {

PendingCommandWatcher& BTChannelAvoidance::State() {
  // Created on first use and never deleted, so the pointer registered with the gateway stays valid
  // until the process ends.
  static auto* state = new PendingCommandWatcher("bthal.aidl.channel_avoidance", 0x0C3F);
  return *state;
}

void BTChannelAvoidance::OnBluetoothEnabled(HciFlowControl* gateway) { State().Enable(gateway); }
void BTChannelAvoidance::OnBluetoothDisabled() { State().Disable(); }

ndk::ScopedAStatus BTChannelAvoidance::setBluetoothChannelStatus(
    const std::array<uint8_t, 10>& channel_map) {
  // For the logs only; the command below carries all ten bytes, including those after a zero.
  const std::string map = RawText(channel_map.data(), channel_map.size());
  if (State().Gateway() == nullptr) {
    LOG(WARNING) << "setBluetoothChannelStatus: Unable to set channel map <" << map << ">";
    return ndk::ScopedAStatus::fromServiceSpecificError(kNotEnabled);
  }
  LOG(INFO) << "setBluetoothChannelStatus: Channel Map <" << map << ">";
  const std::vector<uint8_t> command = BuildCommand(0x0C3F, channel_map.data(), 10);
  if (!State().SendCommand(command)) {
    LOG(WARNING) << "setBluetoothChannelStatus: Unable to send channel map vsc";
    return ndk::ScopedAStatus::fromServiceSpecificError(kNotEnabled);
  }
  return ndk::ScopedAStatus::ok();
}

}  // namespace bt_channel_avoidance::aidl::implementation

namespace sar::aidl::implementation {
namespace {

std::atomic<bool> g_high_resolution{false};
std::atomic<bool> g_ble_non_connection{false};

template <size_t N>
std::string Caps(const uint8_t* v) {
  if constexpr (N == 3) return StringPrintf("<br=%d, edr=%d, ble=%d>", v[0], v[1], v[2]);
  return StringPrintf("<br=%d, edr=%d, ble=%d, hr=%d>", v[0], v[1], v[2], v[3]);
}

template <size_t N>
std::string ModeText(const char* function, bool enabled, uint32_t n,
                     const std::array<uint8_t, N>& chain0, const std::array<uint8_t, N>& chain1,
                     const std::array<uint8_t, 2 * N>& beamforming) {
  const std::string t0 = Caps<N>(chain0.data()), t1 = Caps<N>(chain1.data());
  const std::string t2 = Caps<N>(beamforming.data()), t3 = Caps<N>(beamforming.data() + N);
  if (!enabled) {
    return std::string(function) + ": Unable to set power cap Chain 0:" + t0 + ", Chain 1:" + t1 +
           "Beamforming: Chain 0:" + t2 + ", Chain 1:" + t3;
  }
  return std::string(function) + ": " + std::to_string(n) + " Chain 0 Power Cap:" + t0 +
         ", Chain 1 Power Cap:" + t1 + ", Beamforming Power Cap Chain 0: " + t2 + ", Chain 1:" + t3;
}

}  // namespace

uint8_t scopeCap(uint8_t cap, bool high_resolution) {
  if (cap > 80) {
    LOG(WARNING) << "scopeCap: cap " << static_cast<unsigned>(cap)
                 << " is greater than 80, set to 80";
    cap = 80;
  }
  // Low resolution drops the two lowest bits: 80 becomes 20 and 43 becomes 10. Clamping comes
  // first, so the result is at most 80 in high resolution and 20 in low.
  return high_resolution ? cap : static_cast<uint8_t>(cap >> 2);
}

std::vector<uint8_t> buildCommand(const std::array<uint8_t, 3>& chain0,
                                  const std::array<uint8_t, 3>& chain1,
                                  const std::array<uint8_t, 6>& beamforming,
                                  bool high_resolution) {
  // The length 0x0D counts the mode byte and twelve caps: 1 + 3 + 3 + 6 = 13. The caps go in the
  // order chain 0, chain 1, beamforming, and the mode byte changes together with the scale that
  // scopeCap applies.
  std::vector<uint8_t> command = {0x69, 0xFE, 0x0D, static_cast<uint8_t>(high_resolution ? 5 : 1)};
  for (uint8_t cap : chain0) command.push_back(scopeCap(cap, high_resolution));
  for (uint8_t cap : chain1) command.push_back(scopeCap(cap, high_resolution));
  for (uint8_t cap : beamforming) command.push_back(scopeCap(cap, high_resolution));
  return command;
}

PendingCommandWatcher& BluetoothSar::State() {
  static auto* state = new PendingCommandWatcher("bthal.aidl.sar", 0xFE69);
  return *state;
}

void BluetoothSar::OnBluetoothEnabled(HciFlowControl* gateway) {
  const auto& config = android::hardware::bluetooth::conf::Config::Get();
  // Both flags are set before the gateway is published, so a call that finds a gateway also finds
  // this session's flags.
  g_high_resolution = config.SarBackOffHighResolution;
  g_ble_non_connection = config.SarBleNonConnection;
  State().Enable(gateway);
}

void BluetoothSar::OnBluetoothDisabled() { State().Disable(); }

ndk::ScopedAStatus BluetoothSar::Send(const std::vector<uint8_t>& command) {
  // A gateway withdrawn since the check: nothing was sent.
  if (!State().SendCommand(command)) {
    return ndk::ScopedAStatus::fromServiceSpecificError(kNotEnabled);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus BluetoothSar::setBluetoothTxPowerCap(int8_t cap) {
  if (State().Gateway() == nullptr) {
    LOG(WARNING) << "setBluetoothTxPowerCap: Unable to set power cap " << static_cast<int>(cap);
    return ndk::ScopedAStatus::fromServiceSpecificError(kNotEnabled);
  }
  LOG(INFO) << "setBluetoothTxPowerCap: " << State().Pending() << " Cap=" << static_cast<int>(cap);
  const uint8_t c = static_cast<uint8_t>(cap);
  return Send(buildCommand({c, c, c}, {c, c, c}, {c, c, c, c, c, c}, g_high_resolution));
}

ndk::ScopedAStatus BluetoothSar::setBluetoothTechBasedTxPowerCap(int8_t br, int8_t edr,
                                                                 int8_t ble) {
  const std::array<uint8_t, 3> caps = {static_cast<uint8_t>(br), static_cast<uint8_t>(edr),
                                       static_cast<uint8_t>(ble)};
  if (State().Gateway() == nullptr) {
    LOG(WARNING) << "setBluetoothTechBasedTxPowerCap: Unable to set power cap "
                 << Caps<3>(caps.data());
    return ndk::ScopedAStatus::fromServiceSpecificError(kNotEnabled);
  }
  LOG(INFO) << "setBluetoothTechBasedTxPowerCap: " << State().Pending() << " "
            << Caps<3>(caps.data());
  // The same three caps serve both chains and both halves of beamforming.
  return Send(buildCommand(caps, caps, {caps[0], caps[1], caps[2], caps[0], caps[1], caps[2]},
                           g_high_resolution));
}

ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCap(
    const std::array<uint8_t, 3>& chain0, const std::array<uint8_t, 3>& chain1,
    const std::array<uint8_t, 6>& beamforming) {
  return ModeBased<3>("setBluetoothModeBasedTxPowerCap", chain0, chain1, beamforming, [&] {
    return buildCommand(chain0, chain1, beamforming, g_high_resolution);
  });
}

ndk::ScopedAStatus BluetoothSar::setBluetoothModeBasedTxPowerCapPlusHR(
    const std::array<uint8_t, 4>& chain0, const std::array<uint8_t, 4>& chain1,
    const std::array<uint8_t, 8>& beamforming) {
  return ModeBased<4>("setBluetoothModeBasedTxPowerCapPlusHR", chain0, chain1, beamforming, [&] {
    // Read once so that all sixteen caps use the same scale.
    const bool high_resolution = g_high_resolution;
    // The length 0x12 counts two leading bytes and sixteen caps: 2 + 4 + 4 + 8 = 18.
    std::vector<uint8_t> command = {
        0x69, 0xFE, 0x12, static_cast<uint8_t>(g_ble_non_connection ? 0x0F : 0x08), 0x01};
    for (uint8_t cap : chain0) command.push_back(scopeCap(cap, high_resolution));
    for (uint8_t cap : chain1) command.push_back(scopeCap(cap, high_resolution));
    for (uint8_t cap : beamforming) command.push_back(scopeCap(cap, high_resolution));
    return command;
  });
}

template <size_t N>
ndk::ScopedAStatus BluetoothSar::ModeBased(const char* function,
                                           const std::array<uint8_t, N>& chain0,
                                           const std::array<uint8_t, N>& chain1,
                                           const std::array<uint8_t, 2 * N>& beamforming,
                                           const std::function<std::vector<uint8_t>()>& build) {
  const bool enabled = State().Gateway() != nullptr;
  const std::string text =
      ModeText<N>(function, enabled, State().Pending(), chain0, chain1, beamforming);
  if (!enabled) {
    LOG(WARNING) << text;
    return ndk::ScopedAStatus::fromServiceSpecificError(kNotEnabled);
  }
  LOG(INFO) << text;
  // build runs only once a gateway has been seen, so a call rejected above logs no clamping
  // warnings.
  return Send(build());
}

}  // namespace sar::aidl::implementation

namespace ext::aidl::implementation {
namespace {

std::atomic<HciFlowControl*> g_gateway{nullptr};
std::atomic<int64_t> g_timeout_ms{2000};

// One injection waiting for its Command Complete.
struct Injection {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<uint8_t> status;

  // The receive thread calls this with the reply's status, the injecting thread after a failed
  // send or at the end of its wait.
  void Complete(uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!status) status = value;  // only the first completion counts
    done.notify_all();
  }
};

// The injections of one opcode in the order they were sent, behind one
// watcher registered while any is outstanding.
class OpcodeWatcher : public HciEventWatcher {
 public:
  explicit OpcodeWatcher(uint16_t opcode)
      : HciEventWatcher("bthal.aidl.btext", 0x0E, opcode, /*post=*/false, /*log=*/true) {}

  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void OnEventPost(const std::vector<uint8_t>&) override {}

  std::deque<std::shared_ptr<Injection>> sent;  // guarded by g_state_mutex
  int users = 0;                                 // guarded by g_state_mutex
};

// Lock order: g_send_mutex, the gateway's mutex, g_state_mutex.
std::mutex g_send_mutex;
std::mutex g_state_mutex;
// Guarded by g_state_mutex. Entries are never erased, so a watcher pointer stays valid after the
// lock is released.
std::map<uint16_t, std::unique_ptr<OpcodeWatcher>> g_watchers;

bool OpcodeWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  const uint8_t status = CompleteStatus(event);
  if (status == 0) {
    LOG(INFO) << "OnEventReceive: Recv Success VSE <" << EventText(event) << ">";
  } else {
    LOG(WARNING) << "OnEventReceive: Recv Failure VSE <" << EventText(event) << ">";
  }
  std::shared_ptr<Injection> owner;
  {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    if (sent.empty()) return false;  // not an injection's answer
    // Oldest first: with injections A and B of one opcode queued, the first completion goes to A
    // and the next to B.
    owner = sent.front();
    sent.pop_front();
  }
  // Done outside g_state_mutex, with the shared_ptr keeping the injection alive even if its caller
  // gives up waiting.
  owner->Complete(status);
  return true;
}

}  // namespace

void BluetoothHciInject::OnBluetoothEnabled(HciFlowControl* gateway) {
  LOG(DEBUG) << "OnBluetoothEnabled";
  g_gateway = gateway;
}

void BluetoothHciInject::OnBluetoothDisabled() {
  LOG(DEBUG) << "OnBluetoothDisabled";
  g_gateway = nullptr;
}

void BluetoothHciInject::SetTimeoutForTesting(std::chrono::milliseconds timeout) {
  g_timeout_ms = timeout.count();
}

ndk::ScopedAStatus BluetoothHciInject::setBluetoothCmdPacket(char16_t opcode,
                                                             const std::vector<uint8_t>& params,
                                                             bool* result) {
  // Loaded once: this pointer is used to register and send, and compared later to tell whether the
  // session is still the same.
  HciFlowControl* gateway = g_gateway.load();
  if (gateway == nullptr) {
    LOG(WARNING) << "setBluetoothCmdPacket: hci handle is not initialized.";
    return ndk::ScopedAStatus::fromServiceSpecificError(kNotEnabled);
  }
  if (result == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  // The length byte cannot describe more; never send a truncated command.
  if (params.size() > 255) {
    LOG(ERROR) << "setBluetoothCmdPacket: " << params.size() << " parameter bytes, at most 255";
    return ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT);
  }
  const uint16_t op = static_cast<uint16_t>(opcode);
  const uint8_t length = static_cast<uint8_t>(params.size());
  const std::string text = StringPrintf("0x%04x LEN 0x%02x", op, length);
  LOG(DEBUG) << "setBluetoothCmdPacket: inject opcode: " << text
             << " params: " << RawText(params.data(), length);
  DebugCentral::Get().UpdateRecord(0x5D, StringPrintf("%s: %s", "setBluetoothCmdPacket",
                                                      text.c_str()).substr(0, 127));
  const std::vector<uint8_t> command = BuildCommand(op, params.data(), length);
  LOG(INFO) << "setBluetoothCmdPacket: inject hci_cmd: " << EventText(command);

  auto injection = std::make_shared<Injection>();
  OpcodeWatcher* watcher = nullptr;
  {
    // Queue order of the sends is the order of the completions.
    std::lock_guard<std::mutex> send_lock(g_send_mutex);
    bool register_watcher = false;
    {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      auto& slot = g_watchers[op];
      if (!slot) slot = std::make_unique<OpcodeWatcher>(op);
      watcher = slot.get();
      // The old value decides: only the first user of an opcode registers its watcher. Holding
      // g_send_mutex through this and the matching release keeps a late unregister from removing a
      // newly registered watcher.
      register_watcher = watcher->users++ == 0;
      // Queued before the send, or a quick completion would find no owner and pass on to the
      // stack.
      watcher->sent.push_back(injection);
    }
    // g_state_mutex is released by now: OnEventReceive takes it with the gateway's mutex held, so
    // calling the gateway under it could deadlock.
    if (register_watcher) gateway->RegisterEventWatcher(watcher);
    Capture(command);
    // Completing it here makes the wait below return at once.
    if (gateway->Send(1, command.data(), command.size()) == 0) injection->Complete(0x03);
  }
  {
    std::unique_lock<std::mutex> lock(injection->mutex);
    // The predicate covers spurious wake-ups and a completion that came before the wait began.
    injection->done.wait_for(lock, std::chrono::milliseconds(g_timeout_ms.load()),
                             [&] { return injection->status.has_value(); });
  }
  {
    std::lock_guard<std::mutex> send_lock(g_send_mutex);
    bool unregister = false;
    {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      auto& sent = watcher->sent;
      // After a normal completion this finds nothing, since the receive thread has popped it.
      // After a time-out or failed send it takes the injection out, so a later completion is not
      // matched to a caller that has left.
      sent.erase(std::remove(sent.begin(), sent.end(), injection), sent.end());
      unregister = --watcher->users == 0;
    }
    // A gateway withdrawn meanwhile took its watchers with it.
    if (unregister && g_gateway.load() == gateway) gateway->UnregisterEventWatcher(watcher);
  }
  injection->Complete(0x03);  // a time-out
  // Complete has run on this thread, so status holds a value, and it is never overwritten; that is
  // why it can be read without the mutex.
  const uint8_t status = *injection->status;
  if (status == 0) {
    LOG(INFO) << "setBluetoothCmdPacket: " << StringPrintf("0x%04x LEN 0x%02x Result 0x%02x", op,
                                                           length, status);
  } else {
    LOG(ERROR) << "setBluetoothCmdPacket: " << StringPrintf("0x%04x LEN 0x%02x Result 0x%02x", op,
                                                            length, status);
  }
  *result = status == 0;
  // A failed or timed-out command still returns ok; the caller learns of it through result.
  return ndk::ScopedAStatus::ok();
}

}  // namespace ext::aidl::implementation

}  // namespace vendor::zorbel::bluetooth_ext
