/*
 * Models what a visualizer can be set to and what it reports as one tagged union, from capture
 * size and modes to measurements and sample bytes. Setting and reading share the type, and the tag
 * tells which member is held. Id comes from the CommonId template over the same tag enum, and
 * Parameter.h includes it among the ids that can be read.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/CommonId.h>
#include <aidl/android/hardware/audio/effect/VendorExtension.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

enum class VisualizerTag : int32_t {
  vendor = 0,
  captureSamples = 1,
  scalingMode = 2,
  measurementMode = 3,
  measurement = 4,
  captureSampleBuffer = 5,
  // Shares the type int32_t with captureSamples, so the held type does not tell the two apart;
  // code has to go by the tag.
  latencyMs = 6,
};
inline std::string toString(VisualizerTag tag) {
  static constexpr const char* kNames[] = {"vendor",      "captureSamples",      "scalingMode",
                                           "measurementMode", "measurement",
                                           "captureSampleBuffer", "latencyMs"};
  auto i = static_cast<size_t>(tag);
  // The bound is the table length: 6 gives "latencyMs", while 7 or a negative value prints as a
  // number.
  return i < 7 ? kNames[i] : std::to_string(static_cast<int>(tag));
}

enum class VisualizerScalingMode : int8_t { NORMALIZED = 0, AS_PLAYED = 1 };
inline std::string toString(VisualizerScalingMode mode) {
  return mode == VisualizerScalingMode::NORMALIZED ? "NORMALIZED" : "AS_PLAYED";
}
enum class VisualizerMeasurementMode : int8_t { NONE = 0, PEAK_RMS = 1 };
inline std::string toString(VisualizerMeasurementMode mode) {
  return mode == VisualizerMeasurementMode::NONE ? "NONE" : "PEAK_RMS";
}

// Peak and RMS in millibels.
struct VisualizerMeasurement {
  int32_t rms = 0;
  int32_t peak = 0;
  bool operator==(const VisualizerMeasurement&) const = default;
  // rms is declared first and so decides before peak: {rms -2000, peak -500} sorts below {rms
  // -1900, peak -600}.
  auto operator<=>(const VisualizerMeasurement&) const = default;
  std::string toString() const {
    return "Measurement{rms: " + std::to_string(rms) + ", peak: " + std::to_string(peak) + "}";
  }
};

// The visualizer's settings and readings: one member per parameter.
class Visualizer
    : public ::aidl::audio_internal::Union<Visualizer, VisualizerTag, VendorExtension, int32_t,
                                           VisualizerScalingMode, VisualizerMeasurementMode,
                                           VisualizerMeasurement, std::vector<uint8_t>, int32_t> {
 public:
  using ScalingMode = VisualizerScalingMode;
  using MeasurementMode = VisualizerMeasurementMode;
  using Measurement = VisualizerMeasurement;
  static inline constexpr Tag vendor = Tag::vendor;
  static inline constexpr Tag captureSamples = Tag::captureSamples;
  static inline constexpr Tag scalingMode = Tag::scalingMode;
  static inline constexpr Tag measurementMode = Tag::measurementMode;
  static inline constexpr Tag measurement = Tag::measurement;
  // Holds a bare byte vector, a different type from the vendor alternative, which wraps its bytes
  // in VendorExtension.
  static inline constexpr Tag captureSampleBuffer = Tag::captureSampleBuffer;
  static inline constexpr Tag latencyMs = Tag::latencyMs;
  static constexpr const char* kUnionName = "Visualizer";
  // Must keep the enum's order and length, as does the name table in toString(VisualizerTag).
  static constexpr std::array<const char*, 7> kTagNames = {
      "vendor",      "captureSamples",      "scalingMode", "measurementMode",
      "measurement", "captureSampleBuffer", "latencyMs"};

  using Id = CommonId<VisualizerTag>;
};

}  // namespace aidl::android::hardware::audio::effect
