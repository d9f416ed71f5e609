#define LOG_TAG "StHal::SoundTriggerDriverOperations"

#include "audio/hal/aidl/soundtrigger/sound_trigger_driver_operations.h"

#include <android-base/logging.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

using audio::AlsaPcmDeviceConfig;
using audio::PcmType;

SoundTriggerDriverOperations::SoundTriggerDriverOperations(SoundTriggerHal* hal, int32_t io_handle,
                                                           int32_t channels, bool internal_force)
    : hal_(hal), io_handle_(io_handle), channels_(channels), internal_force_(internal_force) {}

SoundTriggerDriverOperations::~SoundTriggerDriverOperations() {
  std::lock_guard lock(mutex_);
  StopInternalForceLocked("~SoundTriggerDriverOperations");
}

void SoundTriggerDriverOperations::StopInternalForceLocked(const char* caller) {
  if (!internal_force_ || hal_ == nullptr) return;
  hal_->StopInternalForce();
  internal_force_ = false;
  LOG(DEBUG) << caller << ": Stopped zero latency capture";
}

void SoundTriggerDriverOperations::SetPcmProcessor(std::unique_ptr<audio::PcmProcessor> processor) {
  std::lock_guard lock(mutex_);
  processor_ = std::move(processor);
}

AlsaPcmDeviceConfig SoundTriggerDriverOperations::pcm_config() const {
  return AlsaPcmDeviceConfig{false, 0, channels_, kRate, kBulkFrames, 2, PcmType::INT_16_BIT};
}

audio::PcmProcessor* SoundTriggerDriverOperations::processor() {
  std::lock_guard lock(mutex_);
  return processor_.get();
}

void SoundTriggerDriverOperations::SetUpPcmConfig() {
  std::lock_guard lock(mutex_);
  if (processor_ == nullptr) return;
  if (!processor_->SetUp(pcm_config()).has_value()) {
    LOG(WARNING) << __func__ << ": set up pcm processor failed";
  }
}

bool SoundTriggerDriverOperations::Start() {
  std::lock_guard lock(mutex_);
  if (hal_ == nullptr) return false;
  engine_type_ = hal_->StartBufferingByIoHandle(io_handle_, internal_force_);
  if (engine_type_ < 0) {
    LOG(ERROR) << __func__ << ": Can't find valid client by " << io_handle_
               << ", is_internal_forced: " << (internal_force_ ? "true" : "false");
    return false;
  }
  LOG(INFO) << __func__ << ": io_handle " << io_handle_ << ", with engine type: " << engine_type_;
  return true;
}

bool SoundTriggerDriverOperations::Stop() {
  std::lock_guard lock(mutex_);
  StopInternalForceLocked(__func__);
  LOG(INFO) << __func__ << ": io_handle " << io_handle_;
  return true;
}

int SoundTriggerDriverOperations::Write(uint8_t* /*buffer*/, int /*size*/) { return -22; }

int SoundTriggerDriverOperations::Read(uint8_t* buffer, int size) {
  std::lock_guard lock(mutex_);
  if (hal_ == nullptr) return -19;
  if (buffer == nullptr || size == 0) return -22;
  if (channels_ <= 0) {
    LOG(ERROR) << __func__ << ": Invalid channel count " << channels_;
    return -22;
  }
  const size_t bytes = static_cast<size_t>(std::abs(size));
  const int32_t read = hal_->ReadBuffer(engine_type_, buffer, bytes, channels_);
  if (read == -19) {
    // The DSP is gone: deliver silence at the stream's pace.
    memset(buffer, 0, bytes);
    const timespec pause{0, 64 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    return static_cast<int>(bytes);
  }
  if (read < 0) {
    LOG(ERROR) << __func__ << ": read buffer failure with " << read;
    return read;
  }
  int frames = static_cast<int>(bytes) / (channels_ * 2);
  int result = read;
  if (processor_ != nullptr) {
    frames = processor_->Process(buffer, frames);
    result = frames * channels_ * 2;
  }
  total_frames_ += frames;
  return result;
}

bool SoundTriggerDriverOperations::GetPosition(int64_t& frames, int64_t& time_ns) {
  if (hal_ == nullptr) return false;
  std::lock_guard lock(mutex_);
  frames = total_frames_;
  timespec now{};
  time_ns = clock_gettime(CLOCK_MONOTONIC, &now) == 0
                ? static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec
                : -1;
  return true;
}

std::unique_ptr<SoundTriggerDriverOperations> SoundTriggerDriverOperationsBuilder::Build() const {
  if (hal == nullptr) {
    LOG(ERROR) << __func__ << ": no sound trigger back end";
    return nullptr;
  }
  if (internal_force && hal->InternalForceRecognition() != 0) return nullptr;
  return std::make_unique<SoundTriggerDriverOperations>(hal, io_handle, channels, internal_force);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
