#pragma once

#include <aidl/android/hardware/audio/core/StreamDescriptor.h>
#include <android-base/thread_annotations.h>
#include <fmq/EventFlag.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/hal/aidl/audio/stream/stream.h"
#include "audio/hal/aidl/services/core/stream/burst_command.h"
#include "audio/hal/aidl/services/core/stream/command_worker_state.h"
#include "audio/hal/aidl/services/core/stream/queues.h"
#include "audio/hal/aidl/services/core/stream/route_activation.h"
#include "audio/hal/aidl/services/core/stream/stream_manager_interface.h"
#include "audio/hal/aidl/utils/stats/intervals.h"
#include "audio/hal/aidl/utils/worker/worker.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// What the command worker asks of an asynchronous offload worker.
class AsyncWorkerControl {
 public:
  enum class Request { kDrain, kPartialDrain, kError };
  virtual ~AsyncWorkerControl() = default;
  // Next result, kNothingDone when none is pending.
  virtual AsyncDone TakeAsyncDone() = 0;
  virtual void Send(Request request) = 0;
  virtual void SetIsPlaying(bool playing) = 0;
};

// What the command worker asks of a periodic (latency) worker.
class PeriodicWorkerControl {
 public:
  virtual ~PeriodicWorkerControl() = default;
  virtual int32_t GetLatencyMs() = 0;
  virtual void SetStreamStarted() = 0;
  virtual void SetStreamStopped() = 0;
};

// Serves one stream's command queue on a thread named "cw-<use case>": reads
// one command at a time, lets the current state answer it, starts and stops
// the stream together with its route and writes one reply per answered
// command.
//
// The worker is the only reader of the command queue and the only writer of
// the reply queue. Stop and subsystem-offline requests from other threads
// never touch the command queue: they are posted in an atomic and signalled
// with a private bit of the command queue's event flag.
//
// Does not own the queues, stream, router, stream manager or the async and
// periodic workers; they must outlive it. Owns its states and burst command.
// Dump/ToYaml may run on any thread (state mutex).
class CommandWorker : public utils::worker::Worker, public CommandWorkerOperations {
 public:
  using StreamDescriptor = ::aidl::android::hardware::audio::core::StreamDescriptor;
  using Command = StreamDescriptor::Command;
  using Reply = StreamDescriptor::Reply;

  static constexpr int32_t kExitCodeStop = 0x12345678;
  static constexpr int32_t kExitCodeOffline = 0x12345679;
  static constexpr int32_t kStartRetryBudget = 5;
  // Event-flag bit of the command queue reserved for the service's own wake-ups.
  static constexpr uint32_t kInternalWakeBit = 1u << 31;
  // Reply writes wait for the client in slices of this length.
  static constexpr int64_t kReplyWaitSliceNs = 100'000'000;
  static constexpr std::chrono::milliseconds kRoutingWait{3000};
  // Reply status of a burst on a stream that could not start: the error a
  // transfer on a device that is not open gives.
  static constexpr int32_t kNotStartedStatus = -19;  // -ENODEV

  CommandWorker(const Queues& queues, audio::Stream& stream, RouteActivation& router,
                StreamManagerInterface& stream_manager, int32_t session_index,
                PeriodicWorkerControl* periodic_worker = nullptr);
  ~CommandWorker() override;

  // Stores the burst command; true when a current state is set.
  bool Initialize(std::unique_ptr<BurstCommand> burst_command);
  void SetCurrentState(std::unique_ptr<CommandWorkerState> state);
  void SetAsyncWorker(AsyncWorkerControl* async_worker) { async_worker_ = async_worker; }

  void ThreadLoop() override;
  void NotifyStop() override;
  // Section "ASvc::CommandWorker": state, last command and reply, start times.
  void Dump(const utils::DumpsysInfo& info) override;
  std::string ToYaml() override;

  void SetIsSubsystemOnline(bool online);
  void SetIsRouting(bool routing);
  void ResetStartRetryCounter() { start_retry_budget_ = kStartRetryBudget; }
  int32_t start_retry_budget() const { return start_retry_budget_; }
  bool started() const { return started_; }
  // Tests shorten the wait for the end of routing.
  void set_routing_wait_for_testing(std::chrono::milliseconds wait) { routing_wait_ = wait; }

  // The burst command's PCM recorder, from any thread; without a burst
  // command a recorder handed in is dropped and start/stop do nothing.
  void SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder);
  bool StartRecorder();
  void StopRecorder();
  bool HasRecorder() const;

  bool StartStreamAndActivateRoute();
  void StopStreamAndDeactivateRoute();

  // CommandWorkerOperations.
  Reply Burst(int bytes) override;
  Reply StartStream() override;
  Reply StopStream() override;
  Reply Pause() override;
  Reply Resume() override;
  Reply Flush() override;
  Reply Drain() override;
  int FlushDataQueue() override;
  Reply BuildReply(int status, int fmq_byte_count) override;
  void SetNextState(std::unique_ptr<CommandWorkerState> next) override;
  const std::string& thread_name() const override { return name(); }
  void set_drain_mode(int8_t mode) override { drain_mode_ = mode; }
  int8_t drain_mode() const override { return drain_mode_; }

 private:
  // Waits for a command or an internal request; false when the wait failed.
  bool ReadCommand(Command& command);
  void SwitchState();

  Queues::CommandMQ* const command_queue_;
  Queues::ReplyMQ* const reply_queue_;
  const size_t data_queue_bytes_;  // 0 without a data queue
  ::android::hardware::EventFlag* command_flag_ = nullptr;
  // Exit code posted from another thread; 0 when none.
  std::atomic<int32_t> pending_exit_ = 0;

  mutable std::mutex state_mutex_;
  std::unique_ptr<CommandWorkerState> current_state_ GUARDED_BY(state_mutex_);
  std::unique_ptr<CommandWorkerState> next_state_;
  Command last_command_ GUARDED_BY(state_mutex_);
  int64_t command_count_ GUARDED_BY(state_mutex_) = 0;
  Reply last_reply_ GUARDED_BY(state_mutex_);

  std::atomic<int32_t> start_retry_budget_ = kStartRetryBudget;
  // Also changed by NotifyStop on the stopping thread.
  std::mutex start_mutex_;
  std::atomic<bool> started_ = false;
  audio::Stream& stream_;
  RouteActivation& router_;
  StreamManagerInterface& stream_manager_;
  // Set by Initialize before the thread starts; fixed afterwards.
  std::unique_ptr<BurstCommand> burst_command_;
  const int32_t session_index_;
  AsyncWorkerControl* async_worker_ = nullptr;
  PeriodicWorkerControl* const periodic_worker_;
  std::atomic<bool> subsystem_online_ = true;

  std::mutex routing_mutex_;
  bool is_routing_ GUARDED_BY(routing_mutex_) = false;
  std::condition_variable routing_condition_;
  std::chrono::milliseconds routing_wait_ = kRoutingWait;

  int8_t drain_mode_ = 0;
  // Largest frames reported so far (command worker thread only).
  int64_t last_observable_frames_ = 0;
  int64_t last_hardware_frames_ = 0;
  utils::stats::SteadyIntervals start_intervals_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
