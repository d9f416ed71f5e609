// Fans one Notify() call out to the held extensions, synchronously and in list order, and
// identifies itself in a dump by its address.
#define LOG_TAG "AHal::Factory"

#include "audio/hal/aidl/services/platform/hybird_extension.h"

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::services::platform {

void HybirdExtension::Notify(ProcessState state, int sample_rate) {
  for (Extension* extension : extensions_) {
    // A null entry is skipped; the ones after it still hear the stage.
    if (extension != nullptr) extension->Notify(state, sample_rate);
  }
}

void HybirdExtension::Dump(const utils::DumpsysInfo& info) const {
  utils::Dumpsys(info, LOG_TAG) << "HybirdExtension: " << static_cast<const void*>(this);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
