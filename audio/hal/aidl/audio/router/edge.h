#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>
#include <aidl/android/media/audio/common/AudioFormatDescription.h>
#include <aidl/android/media/audio/common/AudioSource.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio {

namespace device {
class DeviceInterface;
}  // namespace device

// Effects of the use-case session that change how the device side runs.
struct UseCaseExtras {
  bool aec_attached = false;
  bool ns_attached = false;
  bool operator==(const UseCaseExtras&) const = default;
};

// Format of the use-case port configuration.
struct UseCaseAttributes {
  bool active_track = false;
  int32_t sample_rate = -1;
  ::aidl::android::media::audio::common::AudioChannelLayout channel_layout;
  ::aidl::android::media::audio::common::AudioFormatDescription format;
  bool operator==(const UseCaseAttributes&) const = default;
};

// How the device must be configured for one edge.
struct DeviceExtras {
  ::aidl::android::media::audio::common::AudioSource source =
      ::aidl::android::media::audio::common::AudioSource::SYS_RESERVED_INVALID;
  bool voice_call = false;
  bool sound_trigger_aec = false;
  bool hac = false;
  int32_t sample_rate = -1;
  ::aidl::android::media::audio::common::AudioChannelLayout channel_layout;
  ::aidl::android::media::audio::common::AudioFormatDescription format;
  int32_t hifi_config_id = 0;

  bool operator==(const DeviceExtras&) const = default;
  // A source, voice call, sound-trigger AEC or HAC is set.
  bool HasPathExtras() const;
  // "(SOURCE,VOICE,SOUND_TRIGGER_AEC,HAC)" with the tokens that apply; "" for none.
  std::string ToPathString() const;
};

// One connection between a use-case session and a device interface. A value
// type: copies own their strings; the interface pointer is not owned.
struct Edge {
  enum class Direction : int32_t { kOutput = 0, kInput = 1 };

  Direction direction = Direction::kOutput;
  std::string use_case;
  int32_t id = 0;  // session index on the use case
  UseCaseExtras use_case_extras;
  UseCaseAttributes use_case_attributes;
  device::DeviceInterface* device_interface = nullptr;
  std::string device_interface_name;  // the device port's name
  std::string sibling_device;
  DeviceExtras device_extras;
  int32_t use_case_config_id = 0;
  int32_t device_config_id = 0;

  bool operator==(const Edge&) const = default;
  // Equal apart from use-case extras and attributes and device extras.
  bool EqualsWithoutExtras(const Edge& other) const;
  // The first edge of `edges` equal to `edge` without extras; null when none.
  static const Edge* FindEdgeWithoutExtras(const std::vector<Edge>& edges, const Edge& edge);

  // Mixer-path name: "use-case-id -> device" (output), "device -> use-case-id" (input).
  std::string ToPath() const;
  std::string GetDeviceInterfaceNameWithExtras() const;
  int32_t GetMajorPriority() const;
  int32_t GetPriority() const;
  std::string ToString() const;

  // 0: speaker family ("speaker", "speaker-earpiece", "speaker-safe") first; 1: last.
  enum class SortStrategy : int32_t { kSpeakerFirst = 0, kSpeakerLast = 1 };
  bool IsSpeakerFamily() const;
  // Stable: the order is otherwise kept.
  static void SortEdges(SortStrategy strategy, std::vector<Edge>& edges);
  // Compared without extras: `kept` gets (in old order) every old edge with
  // an equal new edge, `removed` every other old edge, `added` (in new order)
  // every new edge without an equal old edge. Always true.
  static bool CompareEdges(const std::vector<Edge>& old_edges, const std::vector<Edge>& new_edges,
                           std::vector<Edge>& removed, std::vector<Edge>& added,
                           std::vector<Edge>& kept);
  // Same device interface, name, sibling, device extras and device config id.
  bool HasSameDeviceSide(const Edge& other) const;
  // Copies the device interface pointer and name, device extras and device config id.
  void CopyDeviceInfo(const Edge& other);
};

// A change of the highest-priority edge of one device interface. The
// pointers point into the two edge lists it was computed from and are valid
// as long as they are: `from` null means a new edge, `to` null a gone one.
struct Transfer {
  const Edge* from = nullptr;
  const Edge* to = nullptr;

  bool operator==(const Transfer&) const = default;
  static std::vector<Transfer> TransferringEdges(const std::vector<Edge>& from_edges,
                                                 const std::vector<Edge>& to_edges);
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
