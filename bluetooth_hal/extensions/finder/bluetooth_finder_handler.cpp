// Stores finder keys and an enabled flag, then at shutdown drives the controller from reset
// through key loading to beacon start. StartPoweredOffFinderMode checks its conditions and hands
// over to HandleNextStep, which sends one command at a time and picks the next state from the
// outcome. mutex_ stays held for the whole sequence, so setters called meanwhile block and then
// see its final state. state_ is atomic because OnCommandCallback and GetState use it without
// mutex_. A start succeeds only if keys were stored and the mode was enabled beforehand.
#define LOG_TAG "bluetooth_hal.extensions.finder"

#include "bluetooth_hal/extensions/finder/bluetooth_finder_handler.h"

#include <android-base/logging.h>

#include <algorithm>

#include "bluetooth_hal/util/android_base_wrapper.h"

namespace bluetooth_hal::extensions::finder {
namespace {

using hci::HalPacket;

constexpr char kShutdownProperty[] = "sys.shutdown.requested";

}  // namespace

// Created on the first call. release() gives up ownership, so no destructor runs at process exit
// while other threads may still use the handler.
BluetoothFinderHandler& BluetoothFinderHandler::GetHandler() {
  static BluetoothFinderHandler* const kHandler =
      hci::MakeRouterClient<BluetoothFinderHandler>().release();
  return *kHandler;
}

HalPacket BluetoothFinderHandler::BuildKeysCommand(const std::vector<Eid>& keys, size_t first,
                                                   size_t count) {
  // The length byte covers three fixed fields plus 20 bytes per key. Twelve keys give 3 + 20 * 12
  // = 243; thirteen would need 263, which one byte cannot hold, so count must stay within
  // kMaxKeysPerCommand.
  std::vector<uint8_t> bytes{0x01, 0x62, 0xFD, static_cast<uint8_t>(3 + 20 * count), 0x01,
                             static_cast<uint8_t>(first), static_cast<uint8_t>(count)};
  for (size_t i = first; i < first + count; ++i) {
    bytes.insert(bytes.end(), keys[i].bytes.begin(), keys[i].bytes.end());
  }
  return HalPacket(std::move(bytes));
}

HalPacket BluetoothFinderHandler::BuildStartCommand() {
  // The fourth byte, 0x09, counts the nine bytes after it and must change if their number does.
  return HalPacket{0x01, 0x62, 0xFD, 0x09, 0x02, 0x40, 0x06, 0x0A, 0x00, 0x04, 0x00, 0x00, 0x50};
}

// Replaces the stored keys rather than adding to them. Nothing goes to the controller until the
// start sequence runs.
bool BluetoothFinderHandler::SendEids(const std::vector<Eid>& keys) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kIdle) {
    LOG(WARNING) << __func__ << ": Could not send keys while entering powered off finder mode.";
    return false;
  }
  LOG(INFO) << __func__ << ": Send keys.";
  keys_ = keys;
  next_index_ = 0;
  return true;
}

bool BluetoothFinderHandler::SetPoweredOffFinderMode(bool enable) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != State::kIdle) {
    LOG(WARNING) << __func__ << ": Could not set mode while entering powered off finder mode.";
    return false;
  }
  LOG(INFO) << __func__ << ": enable: " << (enable ? 1 : 0) << ".";
  enabled_ = enable;
  // Disabling forgets the keys, so enabling again needs a new SendEids before a start can succeed.
  if (!enable) keys_.clear();
  return true;
}

bool BluetoothFinderHandler::GetPoweredOffFinderMode(bool* enable) {
  std::lock_guard<std::mutex> lock(mutex_);
  LOG(INFO) << __func__ << ": enable: " << (enabled_ ? 1 : 0) << ".";
  *enable = enabled_;
  return true;
}

bool BluetoothFinderHandler::StartPoweredOffFinderMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_) {
    LOG(WARNING) << __func__ << ": Powered off mode is not enabled.";
    return false;
  }
  // An empty property means no shutdown was requested; starting then would reset a controller that
  // is still in use.
  if (util::AndroidBaseWrapper::GetWrapper().GetProperty(kShutdownProperty, "").empty()) {
    LOG(WARNING) << __func__ << ": Device is not shutting down.";
    return false;
  }
  if (state_ != State::kIdle) {
    LOG(WARNING) << __func__ << ": Already entered powered off mode.";
    return false;
  }
  if (!IsBluetoothChipReady()) {
    LOG(WARNING) << __func__ << ": Unable to start powered off mode: bluetooth is off.";
    return false;
  }
  if (keys_.empty()) {
    LOG(WARNING) << __func__ << ": Unable to start powered off mode: no key.";
    return false;
  }
  // A retry after a failed attempt resets the controller again, so it must also send the keys from
  // the first one.
  next_index_ = 0;
  HandleNextStep(State::kReset);
  return state_ == State::kStarted;
}

// Returns only in kIdle or kStarted, which is why the caller can judge success by state_ alone.
void BluetoothFinderHandler::HandleNextStep(State state) {
  // Each step runs the next; a failure goes back to idle.
  while (true) {
    state_ = state;
    switch (state) {
      case State::kIdle:
        return;
      case State::kReset:
        LOG(INFO) << __func__ << ": Sending Reset command.";
        if (SendAndWait(HalPacket{0x01, 0x03, 0x0C, 0x00})) {
          state = State::kSendingKeys;
        } else {
          LOG(ERROR) << __func__ << ": Failed to send reset command.";
          state = State::kIdle;
        }
        break;
      case State::kSendingKeys: {
        if (next_index_ >= keys_.size()) {
          LOG(ERROR) << __func__ << ": Invalid state: No more keys to send.";
          state = State::kIdle;
          break;
        }
        const size_t first = next_index_;
        const size_t count = std::min(keys_.size() - first, kMaxKeysPerCommand);
        // With 15 keys, the first pass sends indexes 0 to 11 and the second 12 to 14. The state
        // stays kSendingKeys in between, so the loop comes back here.
        next_index_ += count;
        LOG(INFO) << __func__ << ": Sending keys starting from index " << first << ".";
        if (!SendAndWait(BuildKeysCommand(keys_, first, count))) {
          LOG(ERROR) << __func__ << ": Failed to send key command.";
          state = State::kIdle;
        } else if (next_index_ >= keys_.size()) {
          state = State::kStarting;
        }
        break;
      }
      case State::kStarting:
        LOG(INFO) << __func__ << ": Sending Start POF command.";
        if (SendAndWait(BuildStartCommand())) {
          state = State::kStarted;
        } else {
          LOG(ERROR) << __func__ << ": Failed to send start POF command.";
          state = State::kIdle;
        }
        break;
      case State::kStarted:
        LOG(INFO) << __func__ << ": Start powered off finder successfully.";
        return;
    }
  }
}

bool BluetoothFinderHandler::SendAndWait(const HalPacket& packet) {
  switch (SendCommandAndWait(packet, timeout_.load())) {
    case Outcome::kSendFailed:
      LOG(ERROR) << "SendCommandAndWait" << ": Failed to send command.";
      return false;
    case Outcome::kTimedOut:
      LOG(ERROR) << "SendCommandAndWait" << ": Command timeout.";
      return false;
    case Outcome::kFailed:
      return false;
    case Outcome::kSucceeded:
      return true;
  }
  return false;
}

// Runs while the start sequence waits with mutex_ held, so it must not lock it: the completion
// would then be stuck until the wait timed out.
void BluetoothFinderHandler::OnCommandCallback(const HalPacket& packet) {
  const bool success = IsCommandSuccess(packet);
  if (success) {
    LOG(INFO) << __func__ << ": Recv VSE [Success]";
  } else {
    LOG(WARNING) << __func__ << ": Recv VSE [Failed]";
    LOG(ERROR) << __func__ << ": Command failed in state " << static_cast<int>(state_.load());
  }
  // A late completion of a timed-out command only resolves its own ticket.
  if (Complete(success) && !success) state_ = State::kIdle;
}

// GetHandler() returns one lasting object, so keys and state would otherwise carry over from test
// to test. timeout_ keeps its value.
void BluetoothFinderHandler::ResetForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  keys_.clear();
  enabled_ = false;
  next_index_ = 0;
  state_ = State::kIdle;
}

}  // namespace bluetooth_hal::extensions::finder
