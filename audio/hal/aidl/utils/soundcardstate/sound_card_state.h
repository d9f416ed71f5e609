#pragma once

#include <android-base/thread_annotations.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"
#include "audio/hal/aidl/utils/stats/intervals.h"
#include "audio/hal/aidl/utils/worker/worker.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {

// Hears whether the sound card is online (the DSP runs) or offline.
class SoundCardStateListener {
 public:
  virtual ~SoundCardStateListener() = default;
  virtual void OnSoundCardStateChanged(bool online) = 0;
};

// Thread "sc-notify": delivers queued states to every registered listener
// and the last delivered state to listeners added since. Listeners run on
// the notify thread with the worker mutex held: they must not call
// AddListener() or queue a state from their callback.
class NotifyWorker : public worker::Worker {
 public:
  NotifyWorker();
  ~NotifyWorker() override;

  // False for null; false with a warning when registered already.
  bool AddListener(SoundCardStateListener* listener);

 protected:
  void AddPendingState(bool online);

 private:
  void NotifyStop() override;
  void ThreadLoop() override;

  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ GUARDED_BY(mutex_) = false;
  std::set<SoundCardStateListener*> listeners_ GUARDED_BY(mutex_);
  std::set<SoundCardStateListener*> new_listeners_ GUARDED_BY(mutex_);
  std::deque<bool> pending_ GUARDED_BY(mutex_);
  bool last_state_ GUARDED_BY(mutex_) = false;
};

// Online state of the sound card with its crash count and online history.
// SignalToClients() may be called from any thread; the state mutex is taken
// before the worker mutex.
//
// The notify thread calls the virtual ThreadLoop(), so it may only run while
// the object's dynamic type is complete. The public constructor starts it and
// the destructor stops it: that is right only when SoundCardState is the
// most-derived type. A derived class constructs through the DeferStart
// constructor, calls Start() in its own constructor body and Stop() in its
// own destructor body, and is final.
class SoundCardState : public Dumpable, public NotifyWorker {
 public:
  SoundCardState();
  ~SoundCardState() override;

  void SignalToClients(bool online);
  void Dump(const DumpsysInfo& info) override;

  bool online() const;
  int32_t crash_count() const;

 protected:
  struct DeferStart {};
  explicit SoundCardState(DeferStart);

 private:
  mutable std::mutex state_mutex_;
  bool online_ GUARDED_BY(state_mutex_) = false;
  int32_t crash_count_ GUARDED_BY(state_mutex_) = 0;
  stats::SystemIntervals online_intervals_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
