#pragma once

#include <android/binder_interface_utils.h>

#include "aidl/android/frameworks/sensorservice/IEventQueueCallback.h"

namespace aidl::android::frameworks::sensorservice {

// Served side of IEventQueueCallback.
class BnEventQueueCallback : public ndk::BnCInterface<IEventQueueCallback> {};

}  // namespace aidl::android::frameworks::sensorservice
