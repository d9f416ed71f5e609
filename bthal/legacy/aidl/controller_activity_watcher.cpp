// Keeps time and entry counts for four controller activity states and serves them to a power
// statistics provider over binder. A fetch thread polls for the provider and, if a start was
// already asked for, registers this object with it. getStateResidency() returns the totals held so
// far and then may send a vendor command, whose answer reaches OnEventReceive() and raises the
// totals for later calls. mutex_ guards the provider and the tables, while querying_ holds back a
// second query and tells this watcher's answer from the stack's.
#define LOG_TAG "bthal.activitywatcher"

#include "bthal/legacy/aidl/controller_activity_watcher.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>
#include <android/binder_manager.h>
#include <time.h>

#include <algorithm>

#include "bthal/legacy/aidl/extension_services.h"
#include "bthal/legacy/debug/bt_activities_logger.h"
#include "bthal/legacy/debug/vnd_snoop_logger.h"

namespace android::hardware::bluetooth::activitywatcher {
namespace {

using android::base::StringPrintf;
using V1_1::velkhost::BtActivitiesLogger;
using V1_1::velkhost::VndSnoopLogger;
using vendor::zorbel::bluetooth_ext::EventText;

constexpr uint16_t kOpcode = 0xFD59;
constexpr size_t kActivityEventSize = 103;
constexpr uint8_t kActivitySubcode = 0x01;
// Four blocks of 24 bytes follow the 7 leading bytes: 7 + 4 * 24 = 103, the full event size. The
// parser reads the first 16 bytes of a block.
constexpr size_t kBlockStart = 7;
constexpr size_t kBlockSize = 24;
constexpr const char* kUpdateNames[] = {"updateIdleStat", "updateActiveStat", "updateTxStat",
                                        "updateRxStat"};

// The caller must have checked that offset + sizeof(T) lies within bytes. The bytes are joined in
// an unsigned 64-bit value so the shifts stay defined, and a sign appears in the final cast: FF FF
// FF FF read as int32_t gives -1.
template <typename T>
T ReadLe(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
  return static_cast<T>(value);
}

// The binder C API takes a plain function, so the watcher travels as the cookie given to
// AIBinder_linkToDeath.
void OnProviderDied(void* cookie) {
  static_cast<ControllerActivityWatcher*>(cookie)->binderDiedCallback(cookie);
}

}  // namespace

std::string ToString(const StateResidency& r) {
  return "ActivityStat{" + std::to_string(r.id) + " : totalTimeMs " +
         std::to_string(r.totalTimeInStateMs) + " totalEntryCount " +
         std::to_string(r.totalStateEntryCount) + " lastEntryMs " +
         std::to_string(r.lastEntryTimestampMs) + "}";
}

int64_t ControllerActivityWatcher::BootTimeMs() {
  timespec now = {};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

ControllerActivityWatcher::Table ControllerActivityWatcher::EmptyTable() {
  Table table;
  for (int32_t id = 0; id < 4; ++id) table[id] = StateResidency{.id = id};
  return table;
}

ControllerActivityWatcher::ControllerActivityWatcher(std::function<int64_t()> now_ms,
                                                     std::chrono::milliseconds fetch_retry)
    : HciEventWatcher("ControllerActivityWatcher", 0x0E, kOpcode, /*post=*/false, /*log=*/true),
      now_ms_(std::move(now_ms)),
      fetch_retry_(fetch_retry),
      death_recipient_(AIBinder_DeathRecipient_new(OnProviderDied)) {}

ControllerActivityWatcher::~ControllerActivityWatcher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under mutex_ so that a fetch thread about to wait cannot miss the wake-up. The lock
    // is dropped before the join because that thread takes mutex_ too.
    enabled_ = false;
    fetch_wake_.notify_all();
    if (provider_ != nullptr) {
      AIBinder_unlinkToDeath(provider_->asBinder().get(), death_recipient_.get(), this);
    }
  }
  std::lock_guard<std::mutex> lock(thread_mutex_);
  if (fetch_thread_.joinable()) fetch_thread_.join();
}

bool ControllerActivityWatcher::initialize() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (provider_ != nullptr) {
      LOG(WARNING) << "initialize: Renewing PowerStats service";
      provider_.reset();
    } else {
      LOG(DEBUG) << "initialize: Fetching PowerStats service";
    }
  }
  std::lock_guard<std::mutex> lock(thread_mutex_);
  // Assigning to a joinable std::thread would terminate the process, so an earlier fetch is joined
  // first. mutex_ is already free here, since that fetch may need it to end.
  if (fetch_thread_.joinable()) fetch_thread_.join();
  fetch_thread_ = std::thread([this] { FetchProvider(); });
  return true;
}

void ControllerActivityWatcher::FetchProvider() {
  while (enabled_) {
    // The check returns at once, with null while the service is not registered, hence the retry
    // loop.
    auto provider = ITamsorStateResidencyProvider::fromBinder(
        ndk::SpAIBinder(AServiceManager_checkService(kProviderInstance)));
    if (provider == nullptr) {
      LOG(DEBUG) << "operator(): Waiting for PowerStats service ready...";
      std::unique_lock<std::mutex> lock(mutex_);
      fetch_wake_.wait_for(lock, fetch_retry_, [this] { return !enabled_; });
      continue;
    }
    AIBinder_linkToDeath(provider->asBinder().get(), death_recipient_.get(), this);
    std::unique_lock<std::mutex> lock(mutex_);
    provider_ = provider;
    if (!watching_) {
      LOG(DEBUG) << "operator(): Wait for controller enabled before registering to PowerStats "
                    "service";
      return;
    }
    // A start came before the provider: finish it.
    watching_ = false;
    // startWatcher() locks mutex_ itself, and with watching_ cleared its exchange sees false and
    // goes on to register. The same path registers again when a provider died during watching and
    // a new one is found.
    lock.unlock();
    startWatcher();
    return;
  }
  LOG(DEBUG) << "operator(): PowerStats service unavailable";
}

bool ControllerActivityWatcher::startWatcher() {
  if (!enabled_) {
    LOG(INFO) << "startWatcher: ActivityWatcher not enabled";
    return true;
  }
  if (watching_.exchange(true)) return true;
  std::shared_ptr<ITamsorStateResidencyProvider> provider;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set once per period, so a start that the fetch thread finishes later keeps its first time:
    // asked for at 20000 ms with the provider found at 23000 ms, the period still begins at 20000.
    if (period_start_ == 0) period_start_ = now_ms_();
    provider = provider_;
    if (provider == nullptr) {
      // The fetch thread registers once it has the provider.
      LOG(INFO) << "startWatcher: PowerStats service not ready";
      return false;
    }
  }
  LOG(INFO) << "startWatcher: Registering to PowerStats service";
  // mutex_ is free during this binder call, so a getStateResidency() call arriving meanwhile is
  // not blocked by it.
  if (!provider->registerCallbackByEntityName(kEntityName, ref<ControllerActivityWatcher>())
           .isOk()) {
    LOG(ERROR) << "startWatcher: Failed to register";
    return false;
  }
  return true;
}

bool ControllerActivityWatcher::stopWatcher() {
  if (!enabled_) {
    LOG(INFO) << "stopWatcher: ActivityWatcher not enabled";
    return true;
  }
  if (!watching_.exchange(false)) return true;
  std::shared_ptr<ITamsorStateResidencyProvider> provider;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Folds the period into the running totals so they outlast the stop: 1000 ms accumulated plus
    // 200 ms in the period becomes 1200, and the period restarts empty. This comes before the
    // provider check, so a missing provider loses no counts.
    for (size_t i = 0; i < 4; ++i) {
      accumulated_[i].totalTimeInStateMs += period_[i].totalTimeInStateMs;
      accumulated_[i].totalStateEntryCount += period_[i].totalStateEntryCount;
      accumulated_[i].lastEntryTimestampMs =
          std::max(accumulated_[i].lastEntryTimestampMs, period_[i].lastEntryTimestampMs);
    }
    querying_ = false;
    period_ = EmptyTable();
    period_start_ = 0;
    provider = provider_;
    if (provider == nullptr) {
      LOG(INFO) << "stopWatcher: PowerStats service not ready";
      return false;
    }
  }
  LOG(INFO) << "stopWatcher: Unregistering to PowerStats service";
  if (!provider->unregisterCallback(ref<ControllerActivityWatcher>()).isOk()) {
    LOG(ERROR) << "stopWatcher: Failed to unregister";
    return false;
  }
  return true;
}

void ControllerActivityWatcher::binderDiedCallback(void*) {
  LOG(WARNING) << "binderDied: PowerStats service died";
  const std::string shutdown = android::base::GetProperty("sys.shutdown.requested", "");
  LOG(WARNING) << "binderDied: shutdown = " << shutdown;
  if (!shutdown.empty()) {
    LOG(WARNING) << "binderDied: skipped re-init during device shutting down.";
    return;
  }
  // Drops the dead provider and fetches a new one. The tables and watching_ are left alone, so the
  // counts carry over and the fetch thread knows whether to register again.
  initialize();
}

// Appends four records to out without clearing it. They reflect answers received before the
// records are built; the query sent afterwards shows up in a later call.
ndk::ScopedAStatus ControllerActivityWatcher::getStateResidency(std::vector<StateResidency>* out) {
  if (out == nullptr) return ndk::ScopedAStatus::fromExceptionCode(EX_NULL_POINTER);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < 4; ++i) {
      const StateResidency record = {
          .id = static_cast<int32_t>(i),
          .totalTimeInStateMs = accumulated_[i].totalTimeInStateMs + period_[i].totalTimeInStateMs,
          .totalStateEntryCount =
              accumulated_[i].totalStateEntryCount + period_[i].totalStateEntryCount,
          .lastEntryTimestampMs =
              std::max(accumulated_[i].lastEntryTimestampMs, period_[i].lastEntryTimestampMs)};
      out->push_back(record);
      LOG(INFO) << "getStateResidency: " << ToString(record);
    }
  }
  const bool watching = watching_.load();
  bool querying = querying_.load();
  // If two callers both loaded false, the exchange returns false to just one of them, which sends;
  // the other sees true and skips its query.
  if (watching && !querying) querying = querying_.exchange(true);
  if (!watching || querying) {
    LOG(WARNING) << "getStateResidency: Not trigger the activities VSC (Bluetooth: "
                 << (watching ? "Enabled" : "Disabled")
                 << ", Previous: " << (querying ? "Querying" : "Finished") << ")";
  } else {
    send_hci_activities_vsc();
  }
  LOG(VERBOSE) << "getStateResidency: Done";
  return ndk::ScopedAStatus::ok();
}

void ControllerActivityWatcher::send_hci_activities_vsc() {
  // The opcode 0xFD59 goes low byte first, followed by the parameter length 1 and the subcode
  // 0x01.
  const std::vector<uint8_t> command = {0x59, 0xFD, 0x01, 0x01};
  hci::HciFlowControl* handle = hci_handle_.load();
  if (handle == nullptr) {
    LOG(ERROR) << "send_hci_activities_vsc: hci handle is null, failed to send VSC.";
    // The caller has already set querying_, so it is cleared when nothing is sent; otherwise later
    // calls would take the query as still pending.
    querying_ = false;
    return;
  }
  BtActivitiesLogger::Get().LogActivities(V1_1::velkhost::kCommandSent, command);
  VndSnoopLogger::GetInstance().Capture(command, VndSnoopLogger::kOutgoing,
                                        VndSnoopLogger::kCommand, false);
  if (handle->Send(1, command.data(), command.size()) == 0) {
    // Never sent: no answer will clear the flag.
    LOG(ERROR) << "send_hci_activities_vsc: failed to send VSC.";
    querying_ = false;
    return;
  }
  LOG(INFO) << "send_hci_activities_vsc: Sent VSC <" << EventText(command) << ">";
}

bool ControllerActivityWatcher::OnEventReceive(const std::vector<uint8_t>& event) {
  if (!enabled_) return false;
  // Bytes up to index 6 are read before the exact size is checked, so a shorter event must stop
  // here.
  if (event.size() < 7) {
    LOG(WARNING) << "OnEventReceive: Ignore shorter HCI_Command_Complete LEN " << event.size();
    return false;
  }
  const std::string head = StringPrintf(": HCI EVT %#hx LEN %d CMD OP %#x", event[0], event[1],
                                        event[3] | (event[4] << 8));
  if (event[5] != 0) {
    LOG(WARNING) << "OnEventReceive" << head << " Status " << StringPrintf("%#hx", event[5])
                 << " unsucceeded";
    querying_ = false;
    return false;
  }
  if (event.size() != kActivityEventSize) {
    LOG(DEBUG) << "filter_hci_activities_vse" << head << " parameters size unmatched";
    return false;
  }
  if (event[6] != kActivitySubcode) {
    LOG(WARNING) << "filter_hci_activities_vse" << head << " Subcode "
                 << StringPrintf("%#hx", event[6]) << " unknown";
    return false;
  }
  for (size_t i = 0; i < 4; ++i) {
    const size_t block = kBlockStart + i * kBlockSize;
    const int32_t count = ReadLe<int32_t>(event, block);
    const int32_t time = ReadLe<int32_t>(event, block + 4);
    int64_t last = ReadLe<int64_t>(event, block + 8);
    std::lock_guard<std::mutex> lock(mutex_);
    // A positive stamp is taken as an offset from the period's start: 500 with a start at 20000
    // gives 20500. Zero stays zero, so the max below keeps the earlier stamp.
    if (last > 0) last += period_start_;
    StateResidency& record = period_[i];
    record.totalTimeInStateMs += time;
    record.totalStateEntryCount += count;
    record.lastEntryTimestampMs = std::max(record.lastEntryTimestampMs, last);
    LOG(VERBOSE) << kUpdateNames[i] << ": " << ToString(record) << " boottime " << period_start_;
  }
  // Reads who asked and frees the slot for the next query in one step. The counters were added
  // above in either case, so an answer to the stack's own query counts too.
  const bool own = querying_.exchange(false);
  LOG(INFO) << "filter_hci_activities_vse: " << (own ? "Filtered" : "Unfilterd") << " <"
            << EventText(event) << ">";
  // The answer to this watcher's query is consumed; the stack's goes on.
  return own;
}

}  // namespace android::hardware::bluetooth::activitywatcher
