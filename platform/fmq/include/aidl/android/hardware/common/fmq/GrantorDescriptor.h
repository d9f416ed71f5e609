#pragma once

#include <cstdint>
#include <string>

namespace aidl::android::hardware::common::fmq {

// One region of a message queue's shared memory: which descriptor of the
// queue's handle holds it, where it starts and how long it is.
struct GrantorDescriptor {
  static inline const char* descriptor = "android.hardware.common.fmq.GrantorDescriptor";

  int32_t fdIndex = 0;
  int32_t offset = 0;
  int64_t extent = 0;

  bool operator==(const GrantorDescriptor&) const = default;

  std::string toString() const {
    return "GrantorDescriptor{fdIndex: " + std::to_string(fdIndex) +
           ", offset: " + std::to_string(offset) + ", extent: " + std::to_string(extent) + "}";
  }
};

}  // namespace aidl::android::hardware::common::fmq
