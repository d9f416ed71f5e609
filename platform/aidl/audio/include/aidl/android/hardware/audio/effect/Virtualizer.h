/*
 * Models the virtualizer's settings as a tagged union: a vendor payload, an integer strength, a
 * list of speaker angles or a device. Its Id says what to read: commonTag carries just the tag of
 * a setting, while speakerAnglesPayload also carries a channel layout and a device, because that
 * query needs input. The helper structs stand outside the class since its base list names them,
 * and aliases bring them back in as nested names.
 */
#pragma once

#include <aidl/android/hardware/audio/effect/VendorExtension.h>
#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioDeviceDescription.h>
#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

namespace aidl::android::hardware::audio::effect {

enum class VirtualizerTag : int32_t { vendor = 0, strengthPm = 1, speakerAngles = 2, device = 3 };
// Virtualizer tags are also stored as values in Id under commonTag, so they need a text form.
inline std::string toString(VirtualizerTag tag) {
  static constexpr const char* kNames[] = {"vendor", "strengthPm", "speakerAngles", "device"};
  auto i = static_cast<size_t>(tag);
  return i < 4 ? kNames[i] : std::to_string(static_cast<int>(tag));
}
enum class VirtualizerIdTag : int32_t {
  vendorExtensionTag = 0,
  commonTag = 1,
  speakerAnglesPayload = 2
};

struct VirtualizerChannelAngle {
  int32_t channel = 0;
  int32_t azimuthDegree = 0;
  int32_t elevationDegree = 0;
  bool operator==(const VirtualizerChannelAngle&) const = default;
  // Sorts by channel, then azimuth, then elevation: {1, 30, 0} comes before {1, 90, 0}, which
  // comes before {2, -30, 0}.
  auto operator<=>(const VirtualizerChannelAngle&) const = default;
  std::string toString() const {
    return "ChannelAngle{channel: " + std::to_string(channel) +
           ", azimuthDegree: " + std::to_string(azimuthDegree) +
           ", elevationDegree: " + std::to_string(elevationDegree) + "}";
  }
};

// The input of a speaker angle query, as opposed to its answer, which is a vector of
// VirtualizerChannelAngle.
struct VirtualizerSpeakerAnglesPayload {
  ::aidl::android::media::audio::common::AudioChannelLayout layout;
  ::aidl::android::media::audio::common::AudioDeviceDescription device;
  bool operator==(const VirtualizerSpeakerAnglesPayload&) const = default;
  auto operator<=>(const VirtualizerSpeakerAnglesPayload&) const = default;
  std::string toString() const {
    return "SpeakerAnglesPayload{layout: " + layout.toString() + ", device: " + device.toString() +
           "}";
  }
};

class Virtualizer
    : public ::aidl::audio_internal::Union<Virtualizer, VirtualizerTag, VendorExtension, int32_t,
                                           std::vector<VirtualizerChannelAngle>,
                                           ::aidl::android::media::audio::common::
                                               AudioDeviceDescription> {
 public:
  using ChannelAngle = VirtualizerChannelAngle;
  using SpeakerAnglesPayload = VirtualizerSpeakerAnglesPayload;
  static inline constexpr Tag vendor = Tag::vendor;
  // The alternative at this tag is a plain int32_t, so the tag alone gives the number its meaning.
  static inline constexpr Tag strengthPm = Tag::strengthPm;
  static inline constexpr Tag speakerAngles = Tag::speakerAngles;
  static inline constexpr Tag device = Tag::device;
  static constexpr const char* kUnionName = "Virtualizer";
  static constexpr std::array<const char*, 4> kTagNames = {"vendor", "strengthPm", "speakerAngles",
                                                           "device"};

  // Tag in this class means VirtualizerIdTag, since lookup finds the one from Id's own base before
  // that of the enclosing Virtualizer. Value 1 is therefore commonTag here but strengthPm outside.
  class Id : public ::aidl::audio_internal::Union<Id, VirtualizerIdTag, VendorExtension,
                                                  VirtualizerTag, VirtualizerSpeakerAnglesPayload> {
   public:
    static inline constexpr Tag vendorExtensionTag = Tag::vendorExtensionTag;
    static inline constexpr Tag commonTag = Tag::commonTag;
    static inline constexpr Tag speakerAnglesPayload = Tag::speakerAnglesPayload;
    static constexpr const char* kUnionName = "Id";
    static constexpr std::array<const char*, 3> kTagNames = {"vendorExtensionTag", "commonTag",
                                                             "speakerAnglesPayload"};
  };
};

}  // namespace aidl::android::hardware::audio::effect
