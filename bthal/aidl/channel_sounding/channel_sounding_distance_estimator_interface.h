#pragma once

#include <aidl/android/hardware/bluetooth/ranging/ChannelSoudingRawData.h>

namespace bluetooth_hal::channel_sounding {

using ::aidl::android::hardware::bluetooth::ranging::ChannelSoudingRawData;

// A distance estimator for channel-sounding procedures. Owned through a
// unique pointer by one ranging session (or shared by the legacy service);
// not thread safe: one caller at a time. Per procedure the caller calls
// ResetVariables(), EstimateDistance() and then GetConfidenceLevel().
class ChannelSoundingDistanceEstimatorInterface {
 public:
  virtual ~ChannelSoundingDistanceEstimatorInterface() = default;

  // Clears the per-procedure data; histories of earlier procedures persist.
  virtual void ResetVariables() = 0;
  // Distance in metres, never negative; 999.0 when no estimate is possible.
  virtual double EstimateDistance(const ChannelSoudingRawData& raw) = 0;
  // 0.0 or 1.0 for the last estimate.
  virtual double GetConfidenceLevel() = 0;
};

}  // namespace bluetooth_hal::channel_sounding
