#pragma once

#include <aidl/android/media/audio/common/AudioSource.h>

#include <string>
#include <string_view>

#include "audio/hal/aidl/audio/device/device.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

// The device behind one in-call capture interface. It drives no hardware:
// it remembers the audio source of the capture through it and decides
// whether a new source can be taken over without disconnecting the
// interface's edges (switching to, from or between the voice sources
// cannot). Called by the router with its mutex held.
class InCallCaptureSource : public Device {
 public:
  // `name` must be a static literal ("device-in-call-capture-source-<n>").
  explicit InCallCaptureSource(std::string_view name) : Device(name) {}

  void Dump(const utils::DumpsysInfo& info) override;
  // Forgets the source; always true.
  bool Disable(const std::string& port) override;
  int Configure(const std::string& port, const InterfaceConfig& config) override;

  ::aidl::android::media::audio::common::AudioSource source() const { return source_; }

 private:
  ::aidl::android::media::audio::common::AudioSource source_ =
      ::aidl::android::media::audio::common::AudioSource::SYS_RESERVED_INVALID;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
