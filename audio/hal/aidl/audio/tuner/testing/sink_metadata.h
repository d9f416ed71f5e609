/*
 * Builds the sink metadata of a capture whose single track names a wireless hearing aid as its
 * destination, for tests of code that reacts to such tracks.
 */
#pragma once

#include <aidl/android/hardware/audio/common/SinkMetadata.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing {

// Sink metadata with one record track going to a wireless hearing aid.
inline ::aidl::android::hardware::audio::common::SinkMetadata HearingAidTrack() {
  using namespace ::aidl::android::media::audio::common;
  ::aidl::android::hardware::audio::common::RecordTrackMetadata track;
  AudioDevice device;
  device.type.type = AudioDeviceType::OUT_HEARING_AID;
  device.type.connection = AudioDeviceDescription::CONNECTION_WIRELESS;
  // The destination is an optional field, unset in a new track, so this assignment is what makes
  // it present.
  track.destinationDevice = device;
  ::aidl::android::hardware::audio::common::SinkMetadata metadata;
  metadata.tracks.push_back(track);
  return metadata;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::testing
