/*
 * Carries the descriptors and integers of a handle as one value, which message queue descriptors
 * use to pass on their shared memory.
 */
#pragma once

#include <android/binder_auto_utils.h>

#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::common {

// File descriptors and integers handed over together. Owns its descriptors,
// so it moves but does not copy; dupe() makes an independent copy.
struct NativeHandle {
  static inline const char* descriptor = "android.hardware.common.NativeHandle";

  std::vector<::ndk::ScopedFileDescriptor> fds;
  std::vector<int32_t> ints;

  // Keeps the order of the descriptors, so an index into fds, such as a grantor's fdIndex, means
  // the same in the copy.
  NativeHandle dupe() const {
    NativeHandle copy;
    for (const auto& fd : fds) copy.fds.push_back(fd.dup());
    copy.ints = ints;
    return copy;
  }

  // Compares descriptor numbers, not the files behind them: the dupe() of a handle with open
  // descriptors is unequal to its source.
  bool operator==(const NativeHandle& other) const {
    if (fds.size() != other.fds.size() || ints != other.ints) return false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].get() != other.fds[i].get()) return false;
    }
    return true;
  }
  bool operator!=(const NativeHandle& other) const { return !(*this == other); }

  std::string toString() const {
    std::string s = "NativeHandle{fds: [";
    for (size_t i = 0; i < fds.size(); ++i) {
      s += (i ? ", " : "") + std::to_string(fds[i].get());
    }
    s += "], ints: [";
    for (size_t i = 0; i < ints.size(); ++i) {
      s += (i ? ", " : "") + std::to_string(ints[i]);
    }
    return s + "]}";
  }
};

}  // namespace aidl::android::hardware::common
