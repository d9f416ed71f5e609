#pragma once

#include <cstdint>

namespace aidl::android::vendor::powerstats {

// Time spent in one state of a power entity, and how often it was entered.
struct StateResidency {
  int32_t id = 0;
  int64_t totalTimeInStateMs = 0;
  int64_t totalStateEntryCount = 0;
  int64_t lastEntryTimestampMs = 0;

  bool operator==(const StateResidency&) const = default;
};

}  // namespace aidl::android::vendor::powerstats
