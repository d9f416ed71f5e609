#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/android/hardware/common/fmq/GrantorDescriptor.h>

#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::common::fmq {

// Everything a second party needs to open an existing message queue: the
// regions of its shared memory (read counter, write counter, data, and the
// event-flag word when there is one), the memory's descriptor, the element
// size and flags. Owns its descriptor: it moves but does not copy.
template <typename T, typename Flavor>
struct MQDescriptor {
  static inline const char* descriptor = "android.hardware.common.fmq.MQDescriptor";

  std::vector<GrantorDescriptor> grantors;
  NativeHandle handle;
  int32_t quantum = 0;
  int32_t flags = 0;

  bool operator==(const MQDescriptor& other) const {
    return grantors == other.grantors && handle == other.handle && quantum == other.quantum &&
           flags == other.flags;
  }
  bool operator!=(const MQDescriptor& other) const { return !(*this == other); }

  std::string toString() const {
    std::string s = "MQDescriptor{grantors: [";
    for (size_t i = 0; i < grantors.size(); ++i) {
      s += (i ? ", " : "") + grantors[i].toString();
    }
    return s + "], handle: " + handle.toString() + ", quantum: " + std::to_string(quantum) +
           ", flags: " + std::to_string(flags) + "}";
  }
};

}  // namespace aidl::android::hardware::common::fmq
