#pragma once

#include <aidl/android/hardware/audio/core/IStreamCallback.h>
#include <android-base/thread_annotations.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "audio/hal/aidl/audio/stream/drain_interface.h"
#include "audio/hal/aidl/services/core/stream/command_worker_state.h"
#include "audio/hal/aidl/utils/wakelock/wake_lock.h"
#include "audio/hal/aidl/utils/worker/worker.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Waits of AsyncWorker::WriteCommand; tests shorten them.
struct AsyncWorkerTiming {
  std::chrono::milliseconds command_taken_timeout{500};
  std::chrono::milliseconds post_command_sleep{50};
};

// Thread "aw-" + use case of an asynchronous (offload) playback stream. It
// performs the driver waits the command worker must not block on, queues
// each result for the command worker (GetResult) and tells the client
// through its IStreamCallback. After one error every later command is
// dropped for the life of the stream.
//
// WriteCommand, GetResult and SetIsPlaying are called from the command
// worker's thread. The deques are guarded by the queue mutex, the wake-lock
// flags by the wake-lock mutex; client callbacks are made with no lock held.
// The drain interface is not owned and must outlive the worker; the wake
// lock is released while a driver call blocks.
class AsyncWorker : public utils::worker::Worker {
 public:
  enum class AsyncCommand : int32_t {
    kWaitForBuffer = 0,
    kPartialDrain = 1,
    kWaitForEndOfStream = 2,
    kDrain = 3,
    kError = 4,
  };
  using AsyncDone = core::AsyncDone;
  using IStreamCallback = ::aidl::android::hardware::audio::core::IStreamCallback;

  using Timing = AsyncWorkerTiming;

  AsyncWorker(std::string_view use_case, audio::DrainInterface* drain_interface,
              std::shared_ptr<IStreamCallback> callback, Timing timing = {});
  ~AsyncWorker() override;

  // Queues a command and waits (bounded) until the thread takes it.
  void WriteCommand(AsyncCommand command);
  // Oldest uncollected result, or kNothingDone.
  AsyncDone GetResult();
  void SetIsPlaying(bool is_playing);

  void NotifyStop() override;
  void ThreadLoop() override;
  void Dump(const utils::dumpsys::DumpsysInfo& info) override;
  std::string ToYaml() override;

  bool IsWakeLockHeld() const { return wake_lock_.IsHeld(); }

  static std::string ToString(AsyncCommand command);
  static std::string ToString(AsyncDone done);

 private:
  void UpdateWakeLock() REQUIRES(wake_lock_mutex_);
  void SetShouldHoldWakeLock(bool hold);
  AsyncDone Execute(AsyncCommand command);
  void NotifyClient(AsyncDone done);

  const Timing timing_;

  std::mutex queue_mutex_;
  std::condition_variable command_posted_;
  std::condition_variable command_taken_;
  std::deque<AsyncCommand> commands_ GUARDED_BY(queue_mutex_);
  std::deque<AsyncDone> results_ GUARDED_BY(queue_mutex_);
  bool stop_requested_ GUARDED_BY(queue_mutex_) = false;
  // Touched by the worker's thread only.
  bool has_reported_error_ = false;

  std::mutex wake_lock_mutex_;
  utils::WakeLock wake_lock_;  // thread-safe itself; changed under wake_lock_mutex_
  bool is_playing_ GUARDED_BY(wake_lock_mutex_) = false;
  bool should_hold_wake_lock_ GUARDED_BY(wake_lock_mutex_) = true;

  audio::DrainInterface* const drain_interface_;
  const std::shared_ptr<IStreamCallback> callback_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
