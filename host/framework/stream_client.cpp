// Exchanges commands, replies and audio bytes with a stream through its message queues. Every
// command goes through Call, which writes one command and blocks for one reply, so replies pair
// with commands purely by order. Bursts add the data queue around that exchange: playback fills it
// before the command, capture empties it after the reply. Failures inside the client are logged
// and kept as text, while a reply with a bad status is still returned and is left to ReplyIs to
// judge.
#define LOG_TAG "HostFw::StreamClient"

#include "host/framework/stream_client.h"

#include <android-base/logging.h>

namespace host::framework {

namespace {

using StreamDescriptor = StreamClient::StreamDescriptor;
using Command = StreamClient::Command;
using Reply = StreamClient::Reply;
using Tag = Command::Tag;

// The audio buffer is a union, so its tag is checked before the queue member is read. Null marks a
// stream without a data queue, and IsValid then reports false.
std::unique_ptr<StreamClient::DataMQ> OpenDataQueue(const StreamDescriptor& descriptor) {
  if (descriptor.audio.getTag() != StreamDescriptor::AudioBuffer::Tag::fmq) return nullptr;
  return std::make_unique<StreamClient::DataMQ>(
      descriptor.audio.get<StreamDescriptor::AudioBuffer::Tag::fmq>(), false);
}

}  // namespace

// Passing false to each queue maps it without resetting its read and write positions, which the
// other side may already be using.
StreamClient::StreamClient(const StreamDescriptor& descriptor, int64_t reply_timeout_ns)
    : reply_timeout_ns_(reply_timeout_ns),
      command_queue_(std::make_unique<CommandMQ>(descriptor.command, false)),
      reply_queue_(std::make_unique<ReplyMQ>(descriptor.reply, false)),
      data_queue_(OpenDataQueue(descriptor)),
      frame_size_(descriptor.frameSizeBytes),
      buffer_frames_(descriptor.bufferSizeFrames) {}

// The positive frame size also protects the remainder operations in burst_bytes and CheckBurstSize
// from dividing by zero.
bool StreamClient::IsValid() const {
  return command_queue_->isValid() && reply_queue_->isValid() && data_queue_ != nullptr &&
         data_queue_->isValid() && frame_size_ > 0;
}

size_t StreamClient::burst_bytes() const {
  if (!IsValid()) return 0;
  const size_t capacity = data_queue_->getQuantumCount();
  // Rounds down to whole frames: a capacity of 1000 bytes with 6-byte frames gives 1000 - 4 = 996.
  return capacity - capacity % frame_size_;
}

// Success does not clear `error_`, so the text is meaningful only right after a failed call.
std::optional<Reply> StreamClient::Fail(std::string text) {
  LOG(ERROR) << text;
  error_ = std::move(text);
  return std::nullopt;
}

// The data queue is not required here, so plain commands also work on a stream without one. The
// time-out applies to the write and the read separately, so a call can block for up to twice its
// length.
std::optional<Reply> StreamClient::Call(const Command& command) {
  if (!command_queue_->isValid() || !reply_queue_->isValid()) {
    return Fail("Call: the stream's command or reply queue is not valid");
  }
  if (!command_queue_->writeBlocking(&command, 1, reply_timeout_ns_)) {
    return Fail("Call: cannot write " + command.toString());
  }
  Reply reply;
  if (!reply_queue_->readBlocking(&reply, 1, reply_timeout_ns_)) {
    return Fail("Call: no reply to " + command.toString() + " within " +
                std::to_string(reply_timeout_ns_ / 1000000) + " ms");
  }
  return reply;
}

std::optional<Reply> StreamClient::GetStatus() { return Call(Command::make<Tag::getStatus>()); }
std::optional<Reply> StreamClient::Start() { return Call(Command::make<Tag::start>()); }
std::optional<Reply> StreamClient::Standby() { return Call(Command::make<Tag::standby>()); }
std::optional<Reply> StreamClient::Pause() { return Call(Command::make<Tag::pause>()); }
std::optional<Reply> StreamClient::Flush() { return Call(Command::make<Tag::flush>()); }
std::optional<Reply> StreamClient::Drain(DrainMode mode) {
  return Call(Command::make<Tag::drain>(mode));
}

bool StreamClient::CheckBurstSize(size_t bytes) {
  if (!IsValid()) {
    Fail("Burst: the stream's queues are not valid");
    return false;
  }
  // Zero bytes passes. With 4-byte frames, 10 bytes is refused because 2 bytes are left over.
  if (bytes > burst_bytes() || bytes % frame_size_ != 0) {
    Fail("Burst: " + std::to_string(bytes) + " bytes is not whole frames of at most " +
         std::to_string(burst_bytes()) + " bytes");
    return false;
  }
  return true;
}

std::optional<Reply> StreamClient::WriteBurst(const uint8_t* data, size_t bytes) {
  if (!CheckBurstSize(bytes)) return std::nullopt;
  // The data must be queued before the command announces it. An empty burst skips the queue but
  // still sends its command.
  if (bytes > 0 && !data_queue_->write(reinterpret_cast<const int8_t*>(data), bytes)) {
    return Fail("WriteBurst: no room for " + std::to_string(bytes) + " bytes in the data queue");
  }
  return Call(Command::make<Tag::burst>(static_cast<int32_t>(bytes)));
}

std::optional<Reply> StreamClient::ReadBurst(size_t bytes, std::vector<uint8_t>* out) {
  if (!CheckBurstSize(bytes)) return std::nullopt;
  std::optional<Reply> reply = Call(Command::make<Tag::burst>(static_cast<int32_t>(bytes)));
  // A reply without bytes is handed back as it is, including one with an error status, and `out`
  // stays unchanged.
  if (!reply.has_value() || reply->fmqByteCount <= 0) return reply;
  const size_t count = static_cast<size_t>(reply->fmqByteCount);
  // The reported count is checked against the queue before `out` grows.
  if (count > data_queue_->availableToRead()) {
    return Fail("ReadBurst: the reply reports " + std::to_string(count) +
                " bytes, the queue holds " + std::to_string(data_queue_->availableToRead()));
  }
  const size_t start = out->size();
  out->resize(start + count);
  if (!data_queue_->read(reinterpret_cast<int8_t*>(out->data() + start), count)) {
    // Drops the space just added, so a failed read leaves the caller's earlier bytes exactly as
    // they were.
    out->resize(start);
    return Fail("ReadBurst: cannot read " + std::to_string(count) + " bytes from the data queue");
  }
  return reply;
}

// The first mismatch decides the text, in the order missing reply, status, state. `error` may be
// null and is untouched on success.
bool ReplyIs(const std::optional<StreamClient::Reply>& reply, const char* command,
             std::optional<StreamDescriptor::State> state, std::string* error) {
  std::string text;
  if (!reply.has_value()) {
    text = std::string(command) + ": no reply";
  } else if (reply->status != 0) {
    text = std::string(command) + ": status " + std::to_string(reply->status);
  } else if (state.has_value() && reply->state != *state) {
    text = std::string(command) + ": state " + toString(reply->state) + ", expected " +
           toString(*state);
  } else {
    return true;
  }
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace host::framework
