#pragma once

#include <android/binder_interface_utils.h>

#include "aidl/android/frameworks/sensorservice/ISensorManager.h"

namespace aidl::android::frameworks::sensorservice {

// Served side of ISensorManager.
class BnSensorManager : public ndk::BnCInterface<ISensorManager> {};

}  // namespace aidl::android::frameworks::sensorservice
