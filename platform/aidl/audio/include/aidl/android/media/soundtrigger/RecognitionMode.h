/*
 * Defines the recognition modes as single-bit flags, so they can be combined in one integer, and
 * names a single mode as text.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Recognition modes (bit flags).
enum class RecognitionMode : int32_t {
  VOICE_TRIGGER = 1,
  USER_IDENTIFICATION = 2,
  USER_AUTHENTICATION = 4,
  // Each mode is a power of two; the next free bit is 16.
  GENERIC_TRIGGER = 8,
};

[[nodiscard]] inline std::string toString(RecognitionMode val) {
  switch (val) {
    case RecognitionMode::VOICE_TRIGGER:
      return "VOICE_TRIGGER";
    case RecognitionMode::USER_IDENTIFICATION:
      return "USER_IDENTIFICATION";
    case RecognitionMode::USER_AUTHENTICATION:
      return "USER_AUTHENTICATION";
    case RecognitionMode::GENERIC_TRIGGER:
      return "GENERIC_TRIGGER";
  }
  // Combined modes match no case and print as a number: VOICE_TRIGGER with GENERIC_TRIGGER is 1 |
  // 8 = 9, giving "9".
  return std::to_string(static_cast<int32_t>(val));
}

}  // namespace aidl::android::media::soundtrigger
