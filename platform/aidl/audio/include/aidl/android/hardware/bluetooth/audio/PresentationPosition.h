/*
 * Pairs a count of transmitted octets with the time it belongs to, and adds the remote device's
 * delay.
 */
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

// Where the remote device is in the stream.
struct PresentationPosition {
  struct TimeSpec {
    int64_t tvSec = 0;
    // The nanosecond part on top of tvSec, so 1.5 seconds is tvSec 1 and tvNSec 500000000.
    int64_t tvNSec = 0;
    bool operator==(const TimeSpec&) const = default;
  };
  int64_t remoteDeviceAudioDelayNanos = 0;
  int64_t transmittedOctets = 0;
  TimeSpec transmittedOctetsTimestamp;

  bool operator==(const PresentationPosition&) const = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
