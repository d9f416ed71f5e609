// Keeps the sound card's online state and passes each change to registered listeners on a separate
// notify thread. SignalToClients() updates the state, the history and the offline count under the
// state mutex, then queues the state under the worker mutex. ThreadLoop() sleeps until there is a
// queued state, a new listener or a stop request, and one pass handles one of these.
#define LOG_TAG "AUtl::SoundCardState"

#include "audio/hal/aidl/utils/soundcardstate/sound_card_state.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {

namespace {
constexpr int kNotifyPriority = -16;
// Number of online periods kept for the dump: starting the 21st drops the oldest.
constexpr int32_t kIntervalLimit = 20;
}  // namespace

NotifyWorker::NotifyWorker() : worker::Worker("sc-notify", kNotifyPriority) {}

NotifyWorker::~NotifyWorker() { Stop(); }

bool NotifyWorker::AddListener(SoundCardStateListener* listener) {
  if (listener == nullptr) return false;
  std::lock_guard lock(mutex_);
  if (!listeners_.insert(listener).second) {
    LOG(WARNING) << __func__ << ": already registered";
    return false;
  }
  // Marks the listener as owed a first state, which ThreadLoop() pays even if the card never
  // changes again.
  new_listeners_.insert(listener);
  cv_.notify_all();
  return true;
}

void NotifyWorker::AddPendingState(bool online) {
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": sound card is " << (online ? "online" : "offline");
  pending_.push_back(online);
  cv_.notify_all();
}

void NotifyWorker::NotifyStop() {
  std::lock_guard lock(mutex_);
  stop_ = true;
  cv_.notify_all();
}

void NotifyWorker::ThreadLoop() {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so work queued before this call is not missed, and a
  // spurious wake-up goes back to waiting.
  cv_.wait(lock, [this]() REQUIRES(mutex_) {
    return !pending_.empty() || !new_listeners_.empty() || stop_;
  });
  // Stop is tested first, so states still queued at that point are not delivered.
  if (stop_) {
    LOG(INFO) << __func__ << ": stop worker thread";
    return;
  }
  // A queued state goes to old and new listeners alike, so a new one needs no separate call. With
  // true and false queued, a listener just added hears true in this pass and false in the next,
  // and not the older last_state_.
  if (!pending_.empty()) {
    last_state_ = pending_.front();
    pending_.pop_front();
    for (SoundCardStateListener* listener : listeners_) listener->OnSoundCardStateChanged(last_state_);
  } else {
    for (SoundCardStateListener* listener : new_listeners_) {
      listener->OnSoundCardStateChanged(last_state_);
    }
  }
  new_listeners_.clear();
}

SoundCardState::SoundCardState(DeferStart)
    : online_intervals_(kIntervalLimit, std::chrono::system_clock::duration::zero(), LOG_TAG) {}

SoundCardState::SoundCardState() : SoundCardState(DeferStart{}) { Start(); }

// Stops before the base destructors rewrite the object's type under the
// running ThreadLoop(); a no-op when a derived destructor stopped it already.
SoundCardState::~SoundCardState() { Stop(); }

void SoundCardState::SignalToClients(bool online) {
  std::lock_guard lock(state_mutex_);
  online_ = online;
  if (online) {
    online_intervals_.Start();
  } else {
    online_intervals_.Stop();
    // Counts offline signals, not transitions: two offline signals in a row add 2, while the
    // history closes only one period.
    ++crash_count_;
  }
  // Queued with the state mutex still held, so concurrent callers enqueue in the same order in
  // which they set online_.
  AddPendingState(online);
}

bool SoundCardState::online() const {
  std::lock_guard lock(state_mutex_);
  return online_;
}

int32_t SoundCardState::crash_count() const {
  std::lock_guard lock(state_mutex_);
  return crash_count_;
}

void SoundCardState::Dump(const DumpsysInfo& info) {
  bool online;
  int32_t crashes;
  {
    // Both values are copied under one lock so that they belong together, and the lock is released
    // before any output is written. The history is read later under its own mutex and may already
    // hold a newer change.
    std::lock_guard lock(state_mutex_);
    online = online_;
    crashes = crash_count_;
  }
  dumpsys::Dumpsys(info, LOG_TAG) << "Sound card state:";
  const DumpsysInfo deeper = info.Deeper();
  dumpsys::Dumpsys(deeper, LOG_TAG) << "Current sound card state: " << (online ? 1 : 0);
  dumpsys::Dumpsys(deeper, LOG_TAG) << "Crash counts: " << crashes;
  dumpsys::Dumpsys(deeper, LOG_TAG) << "History:";
  online_intervals_.Dump(deeper.Deeper());
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
