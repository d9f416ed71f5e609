#pragma once

#include <aidl/android/hardware/audio/core/StreamDescriptor.h>
#include <android-base/logging.h>

#include <memory>
#include <string>
#include <string_view>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

class CommandWorkerState;

// Results the async worker hands back to the command worker.
enum class AsyncDone : int32_t {
  kNothingDone = 0,
  kWaitForBufferDone = 1,
  kPartialDrainDone = 2,
  kWaitForEndOfStreamDone = 3,
  kDrainDone = 4,
  kError = 5,
};

// What a state may ask of the command worker that owns it. Every call runs
// on the worker's thread, inside ProcessCommand.
class CommandWorkerOperations {
 public:
  using Reply = ::aidl::android::hardware::audio::core::StreamDescriptor::Reply;

  virtual ~CommandWorkerOperations() = default;
  virtual Reply Burst(int bytes) = 0;
  virtual Reply StartStream() = 0;
  virtual Reply StopStream() = 0;
  virtual Reply Pause() = 0;
  virtual Reply Resume() = 0;
  virtual Reply Flush() = 0;
  virtual Reply Drain() = 0;
  // Bytes discarded from the data queue.
  virtual int FlushDataQueue() = 0;
  virtual Reply BuildReply(int status, int fmq_byte_count) = 0;
  // Installed by the worker once the current command is answered.
  virtual void SetNextState(std::unique_ptr<CommandWorkerState> next) = 0;
  virtual const std::string& thread_name() const = 0;
  // Mode of the last drain the asynchronous states accepted; 0 = not set.
  virtual void set_drain_mode(int8_t mode) = 0;
  virtual int8_t drain_mode() const = 0;
};

// One state of a stream: answers each command with a reply and may name the
// next state. Holds only the back-pointer to its worker, which outlives it.
class CommandWorkerState {
 public:
  using StreamDescriptor = ::aidl::android::hardware::audio::core::StreamDescriptor;
  using Command = StreamDescriptor::Command;
  using Reply = StreamDescriptor::Reply;

  CommandWorkerState(CommandWorkerOperations& worker, StreamDescriptor::State value,
                     std::string_view name)
      : worker_(worker), value_(value), name_(name) {}
  virtual ~CommandWorkerState() = default;
  CommandWorkerState(const CommandWorkerState&) = delete;
  CommandWorkerState& operator=(const CommandWorkerState&) = delete;

  // The reply's `state` is filled in by the worker afterwards.
  virtual Reply ProcessCommand(const Command& command) = 0;
  // The state to move to after an async worker result, or none to stay.
  virtual std::unique_ptr<CommandWorkerState> UpdateStateByAsyncDone(AsyncDone /*done*/) {
    return nullptr;
  }

  // Thread name, command text, " in " and the state's name.
  void LogCommand(android::base::LogSeverity severity, const Command& command) const;

  StreamDescriptor::State value() const { return value_; }
  std::string_view name() const { return name_; }

 protected:
  template <typename Next>
  static std::unique_ptr<CommandWorkerState> Make(CommandWorkerOperations& worker) {
    return std::make_unique<Next>(worker);
  }
  template <typename Next>
  void GoTo() {
    worker_.SetNextState(std::make_unique<Next>(worker_));
  }
  // The answer to a command this state does not take.
  Reply NotAllowed() { return worker_.BuildReply(-38, 0); }

  CommandWorkerOperations& worker_;

 private:
  const StreamDescriptor::State value_;
  const std::string_view name_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
