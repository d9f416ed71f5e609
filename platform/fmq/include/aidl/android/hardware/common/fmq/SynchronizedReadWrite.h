#pragma once

#include <cstdint>
#include <string>

namespace aidl::android::hardware::common::fmq {

// Queue flavour tag: one reader, one writer; the writer never overwrites
// data the reader has not read.
enum class SynchronizedReadWrite : int8_t {
  EMPTY = 0,
};

inline std::string toString(SynchronizedReadWrite) { return "EMPTY"; }

}  // namespace aidl::android::hardware::common::fmq
