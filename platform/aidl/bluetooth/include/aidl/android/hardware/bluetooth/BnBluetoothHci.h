#pragma once

#include <aidl/android/hardware/bluetooth/IBluetoothHci.h>
#include <android/binder_interface_utils.h>

namespace aidl::android::hardware::bluetooth {

// Server base of IBluetoothHci: the HAL's service object derives from it.
class BnBluetoothHci : public ::ndk::BnCInterface<IBluetoothHci> {};

}  // namespace aidl::android::hardware::bluetooth
