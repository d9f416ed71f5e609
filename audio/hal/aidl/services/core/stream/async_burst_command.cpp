// Takes playback data from the client's queue and offers it to the driver in one write per burst.
// What the driver leaves over, or an error it returns, becomes a command for the async worker, so
// the burst itself does not wait for buffer space.
#define LOG_TAG "ASvc::StreamOutAsyncStates"

#include "audio/hal/aidl/services/core/stream/async_burst_command.h"

#include <android-base/logging.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::services::core {

OutputAsyncBurstCommand::OutputAsyncBurstCommand(audio::Stream& stream,
                                                 Queues::DataMQ* data_queue,
                                                 std::unique_ptr<utils::PcmRecorder> recorder,
                                                 AsyncWorker* async_worker)
    : OutputBurstCommand(stream, data_queue, std::move(recorder)), async_worker_(async_worker) {}

bool OutputAsyncBurstCommand::Burst(int bytes, bool drop, int& transferred) {
  transferred = 0;
  if (data_queue_ == nullptr || buffer_.empty()) return true;
  const size_t available = data_queue_->availableToRead();
  LOG(VERBOSE) << "burst = " << bytes << ", available_size = " << available;
  // Everything available is read before drop and bytes are examined, so a dropped burst still
  // empties the queue.
  const bool read_ok = available == 0 || data_queue_->readBlocking(buffer_.data(), available);
  if (drop || bytes < 1 || !read_ok) return true;

  bytes = ClipToBuffer(bytes);
  const int result = stream_.Burst(buffer_.data(), bytes);
  if (result > 0) Record(std::min(result, bytes));
  if (result < 0) {
    LOG(WARNING) << __func__ << ": async write error " << result;
    if (async_worker_ != nullptr) async_worker_->WriteCommand(AsyncWorker::AsyncCommand::kError);
    return true;
  }
  transferred = std::min(result, bytes);
  // If the driver takes 3072 of 4096 bytes, transferred is 3072 and the worker is asked to wait on
  // account of the other 1024.
  if (transferred < bytes) {
    LOG(INFO) << __func__ << ": wait for buffer for the remaining bytes " << bytes - transferred;
    if (async_worker_ != nullptr) {
      async_worker_->WriteCommand(AsyncWorker::AsyncCommand::kWaitForBuffer);
    }
  }
  return true;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
