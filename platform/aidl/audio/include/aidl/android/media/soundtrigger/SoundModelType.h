/*
 * Names the kinds of sound model and turns a kind into its text.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Kind of a sound model.
enum class SoundModelType : int32_t {
  INVALID = -1,
  KEYPHRASE = 0,
  GENERIC = 1,
};

[[nodiscard]] inline std::string toString(SoundModelType val) {
  switch (val) {
    case SoundModelType::INVALID:
      return "INVALID";
    case SoundModelType::KEYPHRASE:
      return "KEYPHRASE";
    case SoundModelType::GENERIC:
      return "GENERIC";
  }
  // Reached by a number outside the enum: 7 gives "7". With no default label above, a compiler can
  // warn when a new enumerator lacks a case.
  return std::to_string(static_cast<int32_t>(val));
}

}  // namespace aidl::android::media::soundtrigger
