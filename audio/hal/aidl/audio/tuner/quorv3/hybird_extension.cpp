// Forwards each stage and its value to the receivers, one after another within the caller's call,
// and dumps the object's address so that instances can be told apart.
#define LOG_TAG "AHal::Factory"

#include "audio/hal/aidl/audio/tuner/quorv3/hybird_extension.h"

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {

void HybirdExtension::Notify(ProcessState state, int value) {
  for (NotifyReceiver* receiver : receivers_) {
    if (receiver != nullptr) receiver->OnNotifyReceived(state, value);
  }
}

void HybirdExtension::Dump(const utils::DumpsysInfo& info) const {
  utils::Dumpsys(info, LOG_TAG) << "HybirdExtension: " << static_cast<const void*>(this);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
