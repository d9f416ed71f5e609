#pragma once

#include <android/binder_interface_utils.h>

#include "aidl/android/frameworks/sensorservice/IEventQueue.h"

namespace aidl::android::frameworks::sensorservice {

// Served side of IEventQueue.
class BnEventQueue : public ndk::BnCInterface<IEventQueue> {};

}  // namespace aidl::android::frameworks::sensorservice
