/*
 * Holds one packed block for the DSP and sends it from a worker thread. Initialize lays out the
 * buffer and starts the thread, SetParameters overwrites the payload and marks it pending, and Run
 * wakes every period to send what is pending. mutex_ keeps a copy into the payload and a send of
 * it apart.
 */
#include "audio/hal/aidl/effect/ukt_processor.h"

#include <android-base/logging.h>
#include <pthread.h>

#include <cstring>
#include <new>

namespace vendor::zorbel::quenlith::audio::hal::effect {

UktProcessor::UktProcessor(int32_t parameter_id, int32_t payload_size,
                           utils::ukt::UktTuningCommands& tuning, const std::string& name,
                           std::chrono::milliseconds period)
    : parameter_id_(parameter_id),
      payload_size_(payload_size),
      tuning_(tuning),
      name_(name),
      period_(period),
      buffer_size_(static_cast<size_t>(payload_size) + 8) {}

UktProcessor::~UktProcessor() { StopThread(); }

void UktProcessor::StopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    exit_ = true;
  }
  condition_.notify_all();
  // Joined without the mutex, which Run needs in order to leave its wait.
  thread_.join();
}

bool UktProcessor::Initialize() {
  // An earlier thread would still be reading the buffer that is replaced below.
  StopThread();
  buffer_.reset(new (std::nothrow) uint8_t[buffer_size_]());
  if (buffer_ == nullptr) {
    LOG(ERROR) << __func__ << ": buffer allocation failed";
    return false;
  }
  std::memcpy(buffer_.get(), &parameter_id_, 4);
  std::memcpy(buffer_.get() + 4, &payload_size_, 4);
  payload_ = buffer_.get() + 8;

  std::unique_lock lock(mutex_);
  exit_ = false;
  running_ = false;
  thread_ = std::thread([this] { Run(); });
  condition_.wait(lock, [this] { return running_; });
  lock.unlock();
  // Linux refuses a thread name longer than 15 characters.
  if (pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str()) != 0) {
    LOG(WARNING) << __func__ << ": set thread name (" << name_ << ") failed";
  }
  return true;
}

// The payload starts as zeros, so an all-zero block counts as unchanged until another has been
// set.
bool UktProcessor::IsParameterChanged(const void* block) {
  // Only the effect's serialised callers write the payload.
  return payload_ != nullptr && std::memcmp(payload_, block, payload_size_) != 0;
}

bool UktProcessor::SetParameters(const void* block) {
  std::lock_guard lock(mutex_);
  if (payload_ == nullptr) return true;
  std::memcpy(payload_, block, payload_size_);
  pending_ = true;
  return true;
}

void UktProcessor::Run() {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    LOG(INFO) << name_ << " started";
  }
  condition_.notify_all();
  std::unique_lock lock(mutex_);
  // A block still pending when the processor ends is sent before the exit.
  for (bool last = false; !last;) {
    // SetParameters does not notify, so a pending block waits out the period; only exit_ ends the
    // wait early.
    condition_.wait_for(lock, period_, [this] { return exit_; });
    last = exit_;
    if (pending_) {
      // The mutex stays held during the send, so the buffer cannot change halfway.
      if (!tuning_.SetParameterBulk(kAddress, buffer_.get(), buffer_size_)) {
        LOG(WARNING) << "sending parameter failed";
      }
      pending_ = false;
    }
  }
  LOG(INFO) << "sending parameter thread (" << name_ << ") exit";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
