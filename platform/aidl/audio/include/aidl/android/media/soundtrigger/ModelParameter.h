/*
 * Identifies a tunable model parameter and turns it into text.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Tunable parameters of a loaded model.
enum class ModelParameter : int32_t {
  // Negative, because 0 is already a real parameter. A zeroed value therefore means
  // THRESHOLD_FACTOR, not INVALID.
  INVALID = -1,
  THRESHOLD_FACTOR = 0,
};

[[nodiscard]] inline std::string toString(ModelParameter val) {
  switch (val) {
    case ModelParameter::INVALID:
      return "INVALID";
    case ModelParameter::THRESHOLD_FACTOR:
      return "THRESHOLD_FACTOR";
  }
  // Unlisted values end here and print as numbers, so 5 gives "5".
  return std::to_string(static_cast<int32_t>(val));
}

}  // namespace aidl::android::media::soundtrigger
