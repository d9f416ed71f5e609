/*
 * Describes a broadcast as one codec type plus a list of streams. Unlike the unicast
 * configuration, which has one set of codec parameters for the whole session, each list entry here
 * carries its own.
 */
#pragma once

#include <aidl/android/hardware/bluetooth/audio/CodecType.h>
#include <aidl/android/hardware/bluetooth/audio/LeAudioConfiguration.h>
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

// Broadcast LE-audio configuration: one entry per BIS, each with its codec.
struct LeAudioBroadcastConfiguration {
  struct BroadcastStreamMap {
    char16_t streamHandle = 0;
    int32_t audioChannelAllocation = 0;
    LeAudioCodecConfiguration leAudioCodecConfig;
    bool operator==(const BroadcastStreamMap&) const = default;
  };

  // Stands once for the whole list, so the parameters in the entries have to suit this codec.
  CodecType codecType = CodecType::UNKNOWN;
  std::vector<BroadcastStreamMap> streamMap;

  bool operator==(const LeAudioBroadcastConfiguration&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
