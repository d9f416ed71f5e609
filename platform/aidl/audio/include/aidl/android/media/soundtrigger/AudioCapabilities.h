/*
 * Defines audio processing flags, one bit each, and names a single flag as text.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Audio processing a recognition may use (bit flags).
enum class AudioCapabilities : int32_t {
  ECHO_CANCELLATION = 1,
  NOISE_SUPPRESSION = 2,
};

[[nodiscard]] inline std::string toString(AudioCapabilities val) {
  switch (val) {
    case AudioCapabilities::ECHO_CANCELLATION:
      return "ECHO_CANCELLATION";
    case AudioCapabilities::NOISE_SUPPRESSION:
      return "NOISE_SUPPRESSION";
  }
  // Reached by combinations as well as unknown bits: both flags together are 1 | 2 = 3, which
  // matches no case and prints as "3".
  return std::to_string(static_cast<int32_t>(val));
}

}  // namespace aidl::android::media::soundtrigger
