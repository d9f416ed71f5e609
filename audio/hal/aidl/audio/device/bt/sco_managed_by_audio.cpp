// Bluetooth::IsScoManagedByAudio on its own: the routing graph builder asks
// it without linking the device.
#include <android-base/properties.h>

#include "audio/hal/aidl/audio/device/bt/bt.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

bool Bluetooth::IsScoManagedByAudio() {
  return android::base::GetBoolProperty("bluetooth.sco.managed_by_audio", false);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
