// Captures hotword audio for one stream by pulling what the sound-trigger back end buffers and
// passing it through an optional processor. Start finds the client to read from and keeps its
// engine type, which Read hands to the back end for both data and trigger time. The frame total
// and the trigger time latched in Read feed GetPosition. The driver's mutex_ is taken before the
// back end's, so the back end must not call into the driver while holding its own.
#define LOG_TAG "StHal::SoundTriggerDriverOperations"

#include "audio/hal/aidl/soundtrigger/sound_trigger_driver_operations.h"

#include <android-base/logging.h>
#include <errno.h>
#include <time.h>

#include <climits>
#include <cstring>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::soundtrigger {

using audio::AlsaPcmDeviceConfig;
using audio::PcmType;

namespace {

constexpr const char* kTag = "StHal::SoundTriggerDriverOperations";

}  // namespace

SoundTriggerDriverOperations::SoundTriggerDriverOperations(SoundTriggerHal* hal, int32_t io_handle,
                                                           int32_t channels, bool internal_force)
    : hal_(hal), io_handle_(io_handle), channels_(channels), internal_force_(internal_force) {}

SoundTriggerDriverOperations::~SoundTriggerDriverOperations() {
  std::lock_guard lock(mutex_);
  StopInternalForceLocked("~SoundTriggerDriverOperations");
}

// Ends the forced recognition at most once: the cleared flag turns the destructor's call into a
// no-op after Stop. A later Start then searches by io handle instead.
void SoundTriggerDriverOperations::StopInternalForceLocked(const char* caller) {
  if (!internal_force_ || hal_ == nullptr) return;
  {
    // StopInternalForce does not lock by itself; it relies on the caller holding the back end's
    // mutex.
    std::lock_guard hal_lock(hal_->mutex());
    hal_->StopInternalForce();
  }
  internal_force_ = false;
  LOG(DEBUG) << caller << ": Stopped zero latency capture";
}

void SoundTriggerDriverOperations::SetPcmProcessor(std::unique_ptr<audio::PcmProcessor> processor) {
  std::lock_guard lock(mutex_);
  processor_ = std::move(processor);
}

// Uses only constants and the const channels_, so it needs no lock and SetUpPcmConfig can call it
// while holding mutex_.
AlsaPcmDeviceConfig SoundTriggerDriverOperations::pcm_config() const {
  return AlsaPcmDeviceConfig{false, 0, channels_, kRate, kBulkFrames, 2, PcmType::INT_16_BIT};
}

// The processor stays owned by the driver; the pointer dangles once SetPcmProcessor replaces it.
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

void SoundTriggerDriverOperations::Dump(const utils::DumpsysInfo& info) {
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kTag) << "SoundTrigger operations:";
  utils::Dumpsys(info, kTag) << "Io handle: " << io_handle_;
  utils::Dumpsys(info, kTag) << "Channel count: " << channels_;
  utils::Dumpsys(info, kTag) << "Total transmit bytes: " << total_frames_;
  utils::Dumpsys(info, kTag) << "Is internal force: " << internal_force_;
}

bool SoundTriggerDriverOperations::Start() {
  std::lock_guard lock(mutex_);
  if (hal_ == nullptr) return false;
  // The back end locks its own mutex in this call. A negative answer means that no client matched
  // or that the match could not start buffering.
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

int SoundTriggerDriverOperations::Write(uint8_t* /*buffer*/, int /*size*/) { return -EINVAL; }

int SoundTriggerDriverOperations::Read(uint8_t* buffer, int size) {
  std::lock_guard lock(mutex_);
  if (hal_ == nullptr) return -ENODEV;
  // INT_MIN has no absolute value: refused rather than read as ~2 GiB.
  if (buffer == nullptr || size == 0 || size == INT_MIN) return -EINVAL;
  if (channels_ <= 0) {
    LOG(ERROR) << __func__ << ": Invalid channel count " << channels_;
    return -EINVAL;
  }
  const unsigned bytes = static_cast<unsigned>(size < 0 ? -size : size);
  const int32_t read =
      hal_->ReadBuffer(engine_type_, reinterpret_cast<char*>(buffer), bytes, channels_);
  if (read == -ENODEV) {
    // The DSP is gone: deliver silence at the stream's pace.
    memset(buffer, 0, bytes);
    // 64 ms is what 1024 frames last at 16 kHz (1024 / 16000 s). mutex_ stays held during the
    // sleep, so Stop and GetPosition wait for it.
    const timespec pause{0, 64 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    return static_cast<int>(bytes);
  }
  if (read < 0) {
    LOG(ERROR) << __func__ << ": read buffer failure with " << read;
    return read;
  }
  // A 16-bit sample takes two bytes: 4096 bytes on 2 channels make 1024 frames.
  int frames = static_cast<int>(bytes) / (channels_ * 2);
  int result = read;
  if (processor_ != nullptr) {
    // The processor's frame count replaces the requested one, so the returned size and the
    // position follow its output: 960 frames on one channel give 1920 bytes.
    frames = processor_->Process(buffer, frames);
    result = frames * channels_ * 2;
  }
  total_frames_ += frames;
  LOG(VERBOSE) << __func__ << ": total_transmit_frames: " << total_frames_;
  const int64_t timestamp = hal_->ReadTimestamp(engine_type_);
  if (timestamp > 0 && position_time_ == 0) {
    // The trigger time belongs to the frames delivered so far; later
    // positions advance from it by one frame time per frame.
    position_time_ = timestamp;
    position_base_frames_ = total_frames_;
  }
  return result;
}

bool SoundTriggerDriverOperations::GetPosition(int64_t& frames, int64_t& time_ns) {
  if (hal_ == nullptr) return false;
  std::lock_guard lock(mutex_);
  frames = total_frames_;
  if (position_time_ > 0) {
    // One frame lasts 62500 ns, so 1024 frames past the base add 64 ms to the trigger time.
    time_ns = position_time_ + (total_frames_ - position_base_frames_) * kFrameNs;
  } else {
    timespec now{};
    time_ns = clock_gettime(CLOCK_MONOTONIC, &now) == 0
                  ? static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec
                  : -1;
  }
  LOG(VERBOSE) << __func__ << ": frames: " << frames << ", time_ns: " << time_ns;
  return true;
}

std::unique_ptr<SoundTriggerDriverOperations> SoundTriggerDriverOperationsBuilder::Build() const {
  if (hal == nullptr) {
    LOG(ERROR) << __func__ << ": no sound trigger back end";
    return nullptr;
  }
  // The recognition is forced before the driver exists, so a refusal leaves nothing to undo. After
  // success the driver's internal_force flag carries the duty to stop it.
  if (internal_force && hal->InternalForceRecognition() != 0) return nullptr;
  return std::make_unique<SoundTriggerDriverOperations>(hal, io_handle, channels, internal_force);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::soundtrigger
