/*
 * Carries a sound model across binder as a type, two identifier strings and a file descriptor with
 * its byte count, and gives a text form of these fields.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <android/binder_auto_utils.h>
#include <aidl/android/media/soundtrigger/SoundModelType.h>

namespace aidl::android::media::soundtrigger {

// A sound model; its bytes are read from `data` (dataSize bytes). Move-only.
struct SoundModel {
  static inline const char* descriptor = "android.media.soundtrigger.SoundModel";
  ::aidl::android::media::soundtrigger::SoundModelType type = ::aidl::android::media::soundtrigger::SoundModelType::INVALID;
  std::string uuid;
  std::string vendorUuid;
  ::ndk::ScopedFileDescriptor data;
  int32_t dataSize = 0;

  // Prints the descriptor as its raw number, so an unset one shows as -1. The model's bytes are
  // not read, which leaves the file position alone.
  std::string toString() const {
    return std::string("SoundModel{") + "type: " + ::aidl::audio_internal::ToString(type) +
           ", uuid: " + uuid + ", vendorUuid: " + vendorUuid +
           ", data: " + std::to_string(data.get()) +
           ", dataSize: " + ::aidl::audio_internal::ToString(dataSize) + "}";
  }
};

inline std::ostream& operator<<(std::ostream& os, const SoundModel& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::soundtrigger
