/*
 * Describes the shared memory of an MMAP stream along with its burst size and flags, as a plain
 * value that can be compared and printed. StreamDescriptor carries it as one of the two
 * alternatives of its audio data path.
 */
#pragma once

#include <aidl/android/hardware/common/Ashmem.h>
#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::hardware::audio::core {

// Shared buffer of an MMAP stream. Owns its memory descriptor: moves, does
// not copy.
struct MmapBufferDescriptor {
  static inline const char* descriptor = "android.hardware.audio.core.MmapBufferDescriptor";

  // A bit index, not a mask: bit 0 is tested with flags & (1 << 0), that is flags & 1, whereas
  // flags & 0 is zero whatever the flags hold.
  static constexpr int32_t FLAG_INDEX_APPLICATION_SHAREABLE = 0;

  ::aidl::android::hardware::common::Ashmem sharedMemory;
  int64_t burstSizeFrames = 0;
  int32_t flags = 0;

  bool operator==(const MmapBufferDescriptor&) const = default;
  auto operator<=>(const MmapBufferDescriptor&) const = default;

  std::string toString() const {
    return std::string("MmapBufferDescriptor{") + "sharedMemory: " + ::aidl::audio_internal::ToString(sharedMemory) +
           ", burstSizeFrames: " + ::aidl::audio_internal::ToString(burstSizeFrames) +
           ", flags: " + ::aidl::audio_internal::ToString(flags) + "}";
  }
};

// Takes a const reference because the value cannot be copied.
inline std::ostream& operator<<(std::ostream& os, const MmapBufferDescriptor& value) {
  return os << value.toString();
}

}  // namespace aidl::android::hardware::audio::core
