#pragma once

#include <aidl/android/hardware/audio/core/StreamDescriptor.h>
#include <android-base/thread_annotations.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger {

// Interaction history of one stream, for the stream's dump: the commands it
// read, the replies it wrote, internal errors, and the operations called on
// its binder interfaces with their arguments and failures.
//
// Commands, replies and internal errors come from the stream's command worker
// on every cycle: they go into a ring of fixed entries sized at construction,
// so logging them allocates nothing. Operations come from binder threads and
// keep their own, smaller, history. When a history is full the oldest entry
// gives way. All methods are thread-safe.
class StreamLogger {
 public:
  using Command = ::aidl::android::hardware::audio::core::StreamDescriptor::Command;
  using Reply = ::aidl::android::hardware::audio::core::StreamDescriptor::Reply;
  // An internal error code (the command worker uses -1 for a failed burst).
  using Error = int32_t;

  struct Argument {
    std::string name;
    std::string value;
  };

  static constexpr size_t kDefaultEventCapacity = 128;
  static constexpr size_t kDefaultOperationCapacity = 32;

  explicit StreamLogger(size_t eventCapacity = kDefaultEventCapacity,
                        size_t operationCapacity = kDefaultOperationCapacity);
  StreamLogger(const StreamLogger&) = delete;
  StreamLogger& operator=(const StreamLogger&) = delete;

  void LogCommand(const Command& command);
  void LogReply(const Reply& reply);
  void LogInternalError(Error error);

  // Records an operation (for example "close" or "setHwGain") with its named
  // arguments; returns the entry's id for SetExceptionCode.
  uint64_t LogOperation(std::string_view name, std::vector<Argument> arguments = {});
  // Records the binder exception code a logged operation failed with. An
  // id that has already left the history is ignored.
  void SetExceptionCode(uint64_t id, int32_t exceptionCode);

  // Every entry still held, oldest first, one per line; "" when empty.
  std::string ToString() const;

 private:
  enum class Kind : uint8_t { kCommand, kReply, kInternalError };
  struct Event {
    uint64_t sequence = 0;
    int64_t wallTimeNs = 0;
    Kind kind = Kind::kCommand;
    Command command;
    Reply reply;
    Error error = 0;
  };
  struct Operation {
    uint64_t sequence = 0;
    int64_t wallTimeNs = 0;
    std::string name;
    std::vector<Argument> arguments;
    int32_t exceptionCode = 0;
  };

  void Append(Event event);
  static std::string EventText(const Event& event);
  static std::string OperationText(const Operation& operation);

  mutable std::mutex mutex_;
  uint64_t nextSequence_ GUARDED_BY(mutex_) = 1;
  std::vector<Event> events_ GUARDED_BY(mutex_);  // ring, fixed size
  size_t eventHead_ GUARDED_BY(mutex_) = 0;       // next slot to write
  size_t eventCount_ GUARDED_BY(mutex_) = 0;
  const size_t operationCapacity_;
  std::deque<Operation> operations_ GUARDED_BY(mutex_);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger
