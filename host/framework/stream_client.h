#pragma once

#include <aidl/android/hardware/audio/core/StreamDescriptor.h>
#include <fmq/AidlMessageQueue.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The framework side of one open stream: the command, reply and data queues
// a StreamDescriptor describes, commands with their replies, and data moved
// burst by burst as the audio framework does.
namespace host::framework {

// One command is in flight at a time: every call writes one command and waits
// for its reply (up to the reply time-out). Not thread-safe; one thread uses a
// client. The client holds its own mappings of the queues, so the descriptor
// may go away after construction. Failures return none or false and keep a
// text in error().
class StreamClient {
 public:
  using StreamDescriptor = ::aidl::android::hardware::audio::core::StreamDescriptor;
  using Command = StreamDescriptor::Command;
  using Reply = StreamDescriptor::Reply;
  using DrainMode = StreamDescriptor::DrainMode;
  using CommandMQ = ::android::AidlMessageQueue<Command, ::android::SynchronizedReadWrite>;
  using ReplyMQ = ::android::AidlMessageQueue<Reply, ::android::SynchronizedReadWrite>;
  using DataMQ = ::android::AidlMessageQueue<int8_t, ::android::SynchronizedReadWrite>;

  static constexpr int64_t kDefaultReplyTimeoutNs = 5'000'000'000;

  explicit StreamClient(const StreamDescriptor& descriptor,
                        int64_t reply_timeout_ns = kDefaultReplyTimeoutNs);

  // The command and reply queues and a data queue are mapped and the frame
  // size is positive (an MMAP stream has no data queue: not served here).
  bool IsValid() const;
  int frame_size() const { return frame_size_; }
  int64_t buffer_frames() const { return buffer_frames_; }
  // Bytes one burst moves: the data queue's capacity, in whole frames.
  size_t burst_bytes() const;
  const std::string& error() const { return error_; }

  // Sends a command and returns its reply; none when the queues are not
  // valid, the command cannot be written or no reply comes in time.
  std::optional<Reply> Call(const Command& command);
  std::optional<Reply> GetStatus();
  std::optional<Reply> Start();
  std::optional<Reply> Standby();
  std::optional<Reply> Pause();
  std::optional<Reply> Flush();
  std::optional<Reply> Drain(DrainMode mode);

  // Playback: queues `bytes` (at most burst_bytes(), whole frames) on the
  // data queue and sends a burst of that size.
  std::optional<Reply> WriteBurst(const uint8_t* data, size_t bytes);
  // Capture: asks for a burst of `bytes` (at most burst_bytes(), whole
  // frames) and appends the bytes the reply reports to `out`.
  std::optional<Reply> ReadBurst(size_t bytes, std::vector<uint8_t>* out);

 private:
  std::optional<Reply> Fail(std::string text);
  bool CheckBurstSize(size_t bytes);

  const int64_t reply_timeout_ns_;
  std::unique_ptr<CommandMQ> command_queue_;
  std::unique_ptr<ReplyMQ> reply_queue_;
  std::unique_ptr<DataMQ> data_queue_;
  const int frame_size_;
  const int64_t buffer_frames_;
  std::string error_;
};

// Checks a reply: status 0 and, when given, the expected state. False with
// a text naming the command and what differed.
bool ReplyIs(const std::optional<StreamClient::Reply>& reply, const char* command,
             std::optional<StreamClient::StreamDescriptor::State> state, std::string* error);

}  // namespace host::framework
