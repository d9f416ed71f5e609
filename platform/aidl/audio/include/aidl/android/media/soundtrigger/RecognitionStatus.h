/*
 * Lists the outcomes a recognition event can report and turns them into text.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <android/binder_interface_utils.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace aidl::android::media::soundtrigger {

// Outcome carried by a recognition event.
enum class RecognitionStatus : int32_t {
  // Sits below the real outcomes because 0 is SUCCESS. A zeroed status would read as success,
  // which is why RecognitionEvent starts from INVALID explicitly.
  INVALID = -1,
  SUCCESS = 0,
  ABORTED = 1,
  FAILURE = 2,
  FORCED = 3,
};

[[nodiscard]] inline std::string toString(RecognitionStatus val) {
  switch (val) {
    case RecognitionStatus::INVALID:
      return "INVALID";
    case RecognitionStatus::SUCCESS:
      return "SUCCESS";
    case RecognitionStatus::ABORTED:
      return "ABORTED";
    case RecognitionStatus::FAILURE:
      return "FAILURE";
    case RecognitionStatus::FORCED:
      return "FORCED";
  }
  // Without a default case the compiler can warn about an enumerator missing from the switch,
  // while unlisted values still print as numbers.
  return std::to_string(static_cast<int32_t>(val));
}

}  // namespace aidl::android::media::soundtrigger
