// Lists the use cases that can be recorded and controls their recorders. The names come from the
// use case manager's port descriptors, and setRecorderEnabled looks its argument up in that same
// manager before the stream manager does the switching. The encode flag is only stored here, in an
// atomic that encode_enabled() reads without a lock.
#define LOG_TAG "ASvc::AudioLoggerHandler"

#include "audio/hal/aidl/services/extension/audio_logger_handler.h"

#include <aidl/android/media/audio/common/AudioInputFlags.h>
#include <aidl/android/media/audio/common/AudioOutputFlags.h>
#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::services::extension {

namespace {

using ::aidl::android::media::audio::common::AudioInputFlags;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioOutputFlags;
using ::aidl::android::media::audio::common::AudioPort;

// MMAP (no-IRQ) ports move no data through the HAL and have no recorder.
bool IsMmapPort(const AudioPort& port) {
  // The flags are a union, and reading the member that is not set aborts, so the tag is checked
  // first. MMAP_NOIRQ is a bit position rather than a mask, hence the shift: position 3 would test
  // the value 8.
  if (port.flags.getTag() == AudioIoFlags::Tag::input) {
    return (port.flags.get<AudioIoFlags::Tag::input>() &
            (1 << static_cast<int32_t>(AudioInputFlags::MMAP_NOIRQ))) != 0;
  }
  return (port.flags.get<AudioIoFlags::Tag::output>() &
          (1 << static_cast<int32_t>(AudioOutputFlags::MMAP_NOIRQ))) != 0;
}

::ndk::ScopedAStatus NotInitialized() { return ::ndk::ScopedAStatus::fromStatus(STATUS_NO_INIT); }

}  // namespace

::ndk::ScopedAStatus AudioLoggerHandler::getRecordableUsecases(std::vector<std::string>* use_cases) {
  LOG(INFO) << __func__;
  std::vector<AudioPort> ports;
  // A null manager leaves `ports` empty and so shares the error path below.
  if (use_case_manager_ != nullptr) ports = use_case_manager_->GetAllUseCasePortDescriptors();
  // Tested before the MMAP filter: if every port is an MMAP port, the call succeeds with an empty
  // list.
  if (ports.empty()) {
    LOG(ERROR) << __func__ << ": Usecases doesn't initialized";
    return NotInitialized();
  }
  // Cleared only after the check above, so a failed call leaves the caller's list alone.
  use_cases->clear();
  for (const AudioPort& port : ports) {
    if (IsMmapPort(port)) continue;
    LOG(INFO) << __func__ << ": add " << port.name;
    use_cases->push_back(port.name);
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioLoggerHandler::setRecorderEnabled(const std::string& use_case,
                                                            bool enabled) {
  LOG(DEBUG) << __func__ << ": set " << use_case << " as " << enabled;
  if (use_case_manager_ == nullptr || stream_manager_ == nullptr) return NotInitialized();
  // The order matters: for a name the use case manager does not know, the stream manager is never
  // asked. A refusal by either one gives the same bad-value status.
  if (use_case_manager_->GetUseCase(use_case) == nullptr ||
      !stream_manager_->SetRecorderEnabled(use_case, enabled)) {
    LOG(ERROR) << __func__ << ": Can't find usecase name " << use_case;
    return ::ndk::ScopedAStatus::fromStatus(STATUS_BAD_VALUE);
  }
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioLoggerHandler::resetRecorders() {
  LOG(DEBUG) << __func__;
  if (stream_manager_ == nullptr) return NotInitialized();
  stream_manager_->ResetAllRecorder();
  return ::ndk::ScopedAStatus::ok();
}

::ndk::ScopedAStatus AudioLoggerHandler::setEncodeEnabled(bool enabled) {
  LOG(DEBUG) << __func__ << ": " << enabled;
  encode_enabled_ = enabled;
  return ::ndk::ScopedAStatus::ok();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
