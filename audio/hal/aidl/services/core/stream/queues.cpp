// Creates the message queues between a stream and its client and hands out duplicates of their
// descriptors. One InitializeMessageQueues overload has to run first, either creating a data queue
// or taking over an MMAP buffer. From then on the presence of data_ decides which of the two
// FillStreamDescriptor exports, and CloneMmapBufferDescriptor refuses when it is set.
#define LOG_TAG "ASvc::Queues"

#include "audio/hal/aidl/services/core/stream/queues.h"

#include <android-base/logging.h>

#include <limits>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Stops the build if a change to the reply's fields or padding makes kReplySizeBytes wrong.
static_assert(sizeof(Queues::StreamDescriptor::Reply) == Queues::kReplySizeBytes,
              "reply layout changed");

Queues::~Queues() {
  mmap_fd_.reset();
  data_.reset();
  reply_.reset();
  command_.reset();
}

// Each queue holds one element, so a second command doesn't fit until the first is read. The true
// argument sets up the event flag word that blocking reads and writes need.
void Queues::InitializeCommandReplyQueues(int32_t frameSizeBytes, int32_t bufferSizeFrames) {
  command_ = std::make_unique<CommandMQ>(1, true);
  reply_ = std::make_unique<ReplyMQ>(1, true);
  frame_size_bytes_ = frameSizeBytes;
  buffer_size_frames_ = bufferSizeFrames;
}

bool Queues::InitializeMessageQueues(int32_t frameSizeBytes, int32_t bufferSizeFrames) {
  InitializeCommandReplyQueues(frameSizeBytes, bufferSizeFrames);
  // Widened before multiplying: 65536 x 65536 is 4294967296 here and is rejected, whereas in 32
  // bits it would wrap to 0.
  const int64_t bytes = static_cast<int64_t>(frameSizeBytes) * bufferSizeFrames;
  data_.reset();
  if (bytes < 0 || bytes > std::numeric_limits<int32_t>::max()) {
    // A negative or wrapped size must never reach the queue library as a huge size_t.
    LOG(ERROR) << __func__ << ": bad data queue size " << frameSizeBytes << " x "
               << bufferSizeFrames;
  } else {
    data_ = std::make_unique<DataMQ>(static_cast<size_t>(bytes), true);
    LOG(INFO) << __func__ << ": data queue size " << bytes << " bytes";
  }
  return IsValid();
}

bool Queues::InitializeMessageQueues(int32_t frameSizeBytes, int32_t bufferSizeFrames,
                                     MmapBufferDescriptor& mmap) {
  InitializeCommandReplyQueues(frameSizeBytes, bufferSizeFrames);
  // release() hands over ownership, so the descriptor is closed once, by mmap_fd_.
  mmap_fd_.reset(mmap.sharedMemory.fd.release());
  mmap_size_bytes_ = mmap.sharedMemory.size;
  mmap_burst_size_frames_ = mmap.burstSizeFrames;
  mmap_flags_ = mmap.flags;
  return IsValid();
}

bool Queues::IsValid() const {
  if (!command_ || !command_->isValid() || !reply_ || !reply_->isValid()) return false;
  return (data_ && data_->isValid()) || mmap_fd_.get() > 0;
}

bool Queues::FillStreamDescriptor(StreamDescriptor& desc) const {
  desc.frameSizeBytes = frame_size_bytes_;
  desc.bufferSizeFrames = buffer_size_frames_;
  desc.command = command_ ? command_->dupeDesc() : CommandMQ::Descriptor{};
  desc.reply = reply_ ? reply_->dupeDesc() : ReplyMQ::Descriptor{};
  if (data_) {
    desc.audio.set<StreamDescriptor::AudioBuffer::fmq>(data_->dupeDesc());
  } else {
    MmapBufferDescriptor mmap;
    CloneMmapBufferDescriptor(mmap);
    desc.audio.set<StreamDescriptor::AudioBuffer::mmap>(std::move(mmap));
  }
  LOG(DEBUG) << __func__ << ": " << desc.toString();
  return true;
}

bool Queues::CloneMmapBufferDescriptor(MmapBufferDescriptor& target) const {
  if (data_) return false;
  // The target gets its own duplicate to close; a failed dup leaves -1 and the result is false.
  target.sharedMemory.fd.set(mmap_fd_.get() >= 0 ? ::dup(mmap_fd_.get()) : -1);
  target.sharedMemory.size = mmap_size_bytes_;
  target.burstSizeFrames = mmap_burst_size_frames_;
  target.flags = mmap_flags_;
  return target.sharedMemory.fd.get() > 0;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
