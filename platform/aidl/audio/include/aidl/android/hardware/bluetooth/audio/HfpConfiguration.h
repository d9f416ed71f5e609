#pragma once

#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::hardware::bluetooth::audio {

// Codec of a path: one of the core codecs or something else.
struct CodecId {
  enum class Core : int8_t {
    CVSD = 0,
    MSBC = 1,
    LC3 = 2,
  };
  enum class Tag : int32_t {
    a2dp = 0,
    core = 1,
    vendor = 2,
  };
  Tag tag = Tag::core;
  Core core = Core::CVSD;  // meaningful for the core tag
  int32_t id = 0;          // a2dp or vendor codec number otherwise

  bool operator==(const CodecId&) const = default;
};

// HFP hardware-offload configuration of a session.
struct HfpConfiguration {
  CodecId codecId;
  int32_t connectionHandle = 0;
  bool nrec = false;
  bool controllerCodec = true;

  bool operator==(const HfpConfiguration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
