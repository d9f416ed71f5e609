#pragma once

#include <android/binder_interface_utils.h>
#include <aidl/android/hardware/bluetooth/audio/IBluetoothAudioProviderFactory.h>

namespace aidl::android::hardware::bluetooth::audio {

// Server base of IBluetoothAudioProviderFactory: a service object derives from it and is handed out
// with ndk::SharedRefBase::make.
class BnBluetoothAudioProviderFactory : public ::ndk::BnCInterface<IBluetoothAudioProviderFactory> {};

}  // namespace aidl::android::hardware::bluetooth::audio
