#pragma once

#include <android/binder_auto_utils.h>

#include <cstdint>
#include <string>

namespace aidl::android::hardware::common {

// A shared-memory region: its file descriptor and size in bytes. Owns the
// descriptor, so it moves but does not copy.
struct Ashmem {
  static inline const char* descriptor = "android.hardware.common.Ashmem";

  ::ndk::ScopedFileDescriptor fd;
  int64_t size = 0;

  bool operator==(const Ashmem& other) const {
    return fd.get() == other.fd.get() && size == other.size;
  }
  bool operator!=(const Ashmem& other) const { return !(*this == other); }

  std::string toString() const {
    return "Ashmem{fd: " + std::to_string(fd.get()) + ", size: " + std::to_string(size) + "}";
  }
};

}  // namespace aidl::android::hardware::common
