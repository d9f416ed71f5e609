#pragma once

#include <aidl/android/hardware/audio/core/MmapBufferDescriptor.h>
#include <aidl/android/hardware/audio/core/StreamDescriptor.h>
#include <android-base/unique_fd.h>
#include <fmq/AidlMessageQueue.h>

#include <cstdint>
#include <memory>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// The three message queues of one stream (command, reply, data) or, for an
// MMAP stream, the command and reply queues plus the shared MMAP buffer.
//
// Filled once by the module before the stream's workers start, then moved
// into the workers and only read from there (the command worker reads the
// command queue and writes the reply queue; the burst reads or writes the
// data queue). Not thread-safe; no lock. Owns the MMAP descriptor: it is
// closed when replaced or destroyed.
class Queues {
 public:
  using StreamDescriptor = ::aidl::android::hardware::audio::core::StreamDescriptor;
  using MmapBufferDescriptor = ::aidl::android::hardware::audio::core::MmapBufferDescriptor;
  using SyncRW = ::aidl::android::hardware::common::fmq::SynchronizedReadWrite;
  using CommandMQ = ::android::AidlMessageQueue<StreamDescriptor::Command, SyncRW>;
  using ReplyMQ = ::android::AidlMessageQueue<StreamDescriptor::Reply, SyncRW>;
  using DataMQ = ::android::AidlMessageQueue<int8_t, SyncRW>;

  // Bytes a reply takes on the reply queue.
  static constexpr size_t kReplySizeBytes = 56;

  Queues() = default;
  ~Queues();
  Queues(const Queues&) = delete;
  Queues& operator=(const Queues&) = delete;
  Queues(Queues&&) = default;
  Queues& operator=(Queues&&) = default;

  // Command and reply queues plus a data queue of frameSizeBytes x
  // bufferSizeFrames bytes (replacing any earlier one). A product that is
  // negative or beyond 32 bits gives no data queue.
  bool InitializeMessageQueues(int32_t frameSizeBytes, int32_t bufferSizeFrames);
  // Command and reply queues plus the MMAP buffer: takes over its descriptor
  // (the caller's copy is left at -1) and creates no data queue.
  bool InitializeMessageQueues(int32_t frameSizeBytes, int32_t bufferSizeFrames,
                               MmapBufferDescriptor& mmap);
  // Fresh command and reply queues; stores the two sizes.
  void InitializeCommandReplyQueues(int32_t frameSizeBytes, int32_t bufferSizeFrames);

  // Command and reply queues valid, and a valid data queue or an MMAP
  // descriptor greater than 0.
  bool IsValid() const;

  // Fills `desc` with duplicates of the queues' descriptors; always true.
  bool FillStreamDescriptor(StreamDescriptor& desc) const;
  // Duplicates the MMAP buffer into `target`; false at once when there is a
  // data queue (the target is then untouched).
  bool CloneMmapBufferDescriptor(MmapBufferDescriptor& target) const;

  CommandMQ* command_queue() const { return command_.get(); }
  ReplyMQ* reply_queue() const { return reply_.get(); }
  DataMQ* data_queue() const { return data_.get(); }
  int32_t frame_size_bytes() const { return frame_size_bytes_; }
  int32_t buffer_size_frames() const { return buffer_size_frames_; }

 private:
  std::unique_ptr<CommandMQ> command_;
  std::unique_ptr<ReplyMQ> reply_;
  std::unique_ptr<DataMQ> data_;
  ::android::base::unique_fd mmap_fd_;
  int64_t mmap_size_bytes_ = 0;
  int64_t mmap_burst_size_frames_ = 0;
  int32_t mmap_flags_ = 0;
  int32_t frame_size_bytes_ = 0;
  int32_t buffer_size_frames_ = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
