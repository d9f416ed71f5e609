#pragma once

#include <aidl/android/hardware/bluetooth/audio/BnBluetoothAudioProviderFactory.h>

// Host stand-in of the platform's Bluetooth audio provider factory. It is
// served so that the framework finds it; it hands out no provider yet.
namespace aidl::android::hardware::bluetooth::audio {

class BluetoothAudioProviderFactory : public BnBluetoothAudioProviderFactory {
 public:
  BluetoothAudioProviderFactory() = default;
};

}  // namespace aidl::android::hardware::bluetooth::audio
