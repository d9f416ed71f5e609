// Each burst command logs under the tag of its state family.
#define LOG_TAG "ASvc::StreamInSyncStates"

#include "audio/hal/aidl/services/core/stream/sync_burst_commands.h"

#include <android-base/logging.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

// Sizes the staging buffer to the queue's full capacity, so whatever the queue holds fits in it. A
// null queue gives an empty buffer, which both Burst methods answer with false.
DataQueueBurstCommand::DataQueueBurstCommand(audio::Stream& stream, Queues::DataMQ* data_queue,
                                             std::unique_ptr<utils::PcmRecorder> recorder)
    : stream_(stream),
      data_queue_(data_queue),
      buffer_(data_queue != nullptr ? data_queue->getQuantumCount() : 0, 0),
      recorder_(std::move(recorder)) {}

// With a 1920-byte buffer, 2000 becomes 1920 and -5 becomes 0. Callers must clip before they
// negate a size for a drop, since a negative size would come back as 0.
int DataQueueBurstCommand::ClipToBuffer(int bytes) const {
  const int capacity = static_cast<int>(buffer_.size());
  if (bytes > capacity) {
    LOG(WARNING) << "ClipToBuffer: burst of " << bytes << " bytes exceeds the buffer of "
                 << capacity << " bytes, clipped";
    return capacity;
  }
  return std::max(bytes, 0);
}

void DataQueueBurstCommand::Record(int bytes) {
  if (bytes <= 0) return;
  // Never waits on the burst thread: a swap, start or stop in progress wins.
  std::unique_lock lock(recorder_mutex_, std::try_to_lock);
  if (lock.owns_lock() && recorder_ != nullptr) recorder_->Record(buffer_.data(), bytes);
}

void DataQueueBurstCommand::SetRecorder(std::unique_ptr<utils::PcmRecorder> recorder) {
  {
    std::lock_guard lock(recorder_mutex_);
    recorder_.swap(recorder);
  }
  // The old recorder is destroyed here, outside the lock the bursts try.
}

// False means either that no recorder is set or that the recorder did not start; HasRecorder()
// tells the two apart.
bool DataQueueBurstCommand::StartRecorder() {
  std::lock_guard lock(recorder_mutex_);
  return recorder_ != nullptr && recorder_->Start();
}

void DataQueueBurstCommand::StopRecorder() {
  std::lock_guard lock(recorder_mutex_);
  if (recorder_ != nullptr) recorder_->Stop();
}

bool DataQueueBurstCommand::HasRecorder() {
  std::lock_guard lock(recorder_mutex_);
  return recorder_ != nullptr;
}

bool InputBurstCommand::Burst(int bytes, bool drop, int& transferred) {
  if (data_queue_ == nullptr || buffer_.empty()) return false;
  LOG(VERBOSE) << "burst = " << bytes << ", available_size = " << data_queue_->availableToWrite();
  bytes = ClipToBuffer(bytes);
  // The sign carries the drop request: dropping 960 bytes passes -960.
  const int result = stream_.Burst(buffer_.data(), drop ? -bytes : bytes);
  LOG(VERBOSE) << "result = " << result;
  // A dropped or failed read still delivers the requested length (silence).
  transferred = result > 0 ? std::min(result, bytes) : bytes;
  Record(transferred);
  // For a request of 960, a result of 480 queues 480 bytes, while a result of -1 queues 960 and
  // still returns false. A zero transfer skips the write. A write that times out is only logged,
  // because the return value reports the driver's result, not the queue's.
  if (static_cast<size_t>(transferred) > data_queue_->getQuantumCount() ||
      (transferred > 0 &&
       !data_queue_->writeBlocking(buffer_.data(), transferred, kDataWriteTimeoutNs))) {
    LOG(WARNING) << __func__ << ": failed to write";
  }
  return result > 0;
}

#undef LOG_TAG
// LOG expands LOG_TAG where it is used, so redefining it here changes the tag of the messages
// below only.
#define LOG_TAG "ASvc::StreamOutSyncStates"

bool OutputBurstCommand::Burst(int bytes, bool drop, int& transferred) {
  if (data_queue_ == nullptr || buffer_.empty()) return false;
  const size_t available = data_queue_->availableToRead();
  LOG(VERBOSE) << "burst = " << bytes << ", available_size = " << available;
  if (available > 0 && !data_queue_->readBlocking(buffer_.data(), available)) {
    return true;
  }
  bytes = ClipToBuffer(bytes);
  // Recording comes before the driver write and covers the clipped request: if the driver takes
  // 480 of 960 bytes, 960 are recorded.
  Record(bytes);
  const int result = stream_.Burst(buffer_.data(), drop ? -bytes : bytes);
  transferred = std::max(result, 0);
  // Zero counts as success here, unlike in InputBurstCommand: a driver with no room took nothing
  // but did not fail.
  return result >= 0;
}

// Empties the queue by reading it into the staging buffer that Burst also uses without a lock, so
// the two must not run at the same time.
int OutputBurstCommand::FlushDataQueue() {
  if (data_queue_ == nullptr) return 0;
  const size_t available = data_queue_->availableToRead();
  LOG(INFO) << __func__ << ": flush " << available << " bytes in data queue";
  if (available > 0 && !data_queue_->readBlocking(buffer_.data(), available)) {
    LOG(WARNING) << __func__ << ": failed to read the data from data queue";
  }
  return static_cast<int>(available);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
