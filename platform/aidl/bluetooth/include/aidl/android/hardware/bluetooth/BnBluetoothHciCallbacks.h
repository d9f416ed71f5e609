#pragma once

#include <aidl/android/hardware/bluetooth/IBluetoothHciCallbacks.h>
#include <android/binder_interface_utils.h>

namespace aidl::android::hardware::bluetooth {

// Server base of IBluetoothHciCallbacks (implemented by the Bluetooth stack).
class BnBluetoothHciCallbacks : public ::ndk::BnCInterface<IBluetoothHciCallbacks> {};

}  // namespace aidl::android::hardware::bluetooth
