#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The raw-data parcelable of the platform's channel-sounding
// HAL interface (package android.hardware.bluetooth.ranging). Only the parts
// that the distance estimator reads are modelled.
namespace aidl::android::hardware::bluetooth::ranging {

struct ComplexNumber {
  double real = 0.0;
  double imaginary = 0.0;
};

// One antenna path's phase-correction terms, one value per step.
struct StepTonePct {
  std::vector<ComplexNumber> tonePcts;
};

struct ChannelSoundingSingleSideData {
  // Nullable list of nullable records, one record per antenna path.
  std::optional<std::vector<std::optional<StepTonePct>>> stepTonePcts;
};

struct ChannelSoudingRawData {
  int32_t procedureCounter = 0;
  // Channel index of every step, in measurement order.
  std::vector<uint8_t> stepChannels;
  ChannelSoundingSingleSideData initiatorData;
  ChannelSoundingSingleSideData reflectorData;
};

}  // namespace aidl::android::hardware::bluetooth::ranging
