// Keeps the list of edges connected to a device and builds the port description of one; connecting
// and disconnecting both compare edges without their extras, and a refusal is logged, returns
// false and leaves the list as it was.
#define LOG_TAG "AHal::Device"

#include "audio/hal/aidl/audio/device/device.h"

#include <android-base/logging.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioPortDeviceExt;
using ::aidl::android::media::audio::common::AudioPortExt;

// An edge that differs from a connected one in its extras alone counts as a duplicate.
bool Device::Connect(const Edge& edge) {
  if (Edge::FindEdgeWithoutExtras(connected_edges_, edge) != nullptr) {
    LOG(ERROR) << __func__ << ": " << edge.ToString() << " has already connected" << name_;
    return false;
  }
  connected_edges_.push_back(edge);
  return true;
}

bool Device::Disconnect(const Edge& edge) {
  // Removing the first match is enough, since Connect lets in no second edge equal to it.
  auto it = std::find_if(connected_edges_.begin(), connected_edges_.end(),
                         [&edge](const Edge& e) { return e.EqualsWithoutExtras(edge); });
  if (it == connected_edges_.end()) {
    LOG(ERROR) << __func__ << ": " << edge.ToString() << " doesn't connects to " << name_;
    return false;
  }
  connected_edges_.erase(it);
  return true;
}

AudioPortExt BuildDevicePortExt(std::string_view connection, AudioDeviceType type,
                                const AudioDeviceAddress& address,
                                const std::vector<AudioFormatDescription>& encoded_formats,
                                bool is_default) {
  AudioPortDeviceExt ext;
  ext.device.type.type = type;
  ext.device.type.connection = std::string(connection);
  ext.device.address = address;
  // The constant is a bit position, so it is shifted into a mask.
  ext.flags = is_default ? 1 << AudioPortDeviceExt::FLAG_INDEX_DEFAULT_DEVICE : 0;
  ext.encodedFormats = encoded_formats;
  return AudioPortExt::make<AudioPortExt::Tag::device>(std::move(ext));
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
