#pragma once

#include <aidl/android/hardware/audio/core/AudioRoute.h>
#include <aidl/android/media/audio/common/AudioPort.h>
#include <aidl/android/media/audio/common/AudioPortExt.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/hal/aidl/services/interface_holder.h"
#include "platform/audio_reference/bluetooth_audio_provider_factory.h"
#include "platform/audio_reference/module.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// The platform's reference objects the service also serves: the
// remote-submix module, the Bluetooth module with this service's port and
// route table, and the Bluetooth audio provider factory. Initialised once on
// the start-up thread; the objects live as long as the process.
class ExternalServices {
 public:
  void Initialize();

  ::ndk::SpAIBinder r_submix_binder() const { return r_submix_.binder; }
  ::ndk::SpAIBinder bluetooth_binder() const { return bluetooth_.binder; }
  ::ndk::SpAIBinder provider_factory_binder() const { return provider_factory_.binder; }

 private:
  bool initialized_ = false;
  utils::InterfaceHolder<::aidl::android::hardware::audio::core::Module> r_submix_;
  utils::InterfaceHolder<::aidl::android::hardware::audio::core::Module> bluetooth_;
  utils::InterfaceHolder<::aidl::android::hardware::bluetooth::audio::BluetoothAudioProviderFactory>
      provider_factory_;
};

// The Bluetooth module's ports (mix ports 1 to 5, device ports 6 to 13) and
// routes.
std::unique_ptr<::aidl::android::hardware::audio::core::Module::Configuration>
GetBluetoothModuleConfiguration();

// A route to `sink` from `sources`, by port name; a name that is not among
// the ports stops the process.
::aidl::android::hardware::audio::core::AudioRoute BuildRoute(
    const std::vector<::aidl::android::media::audio::common::AudioPort>& ports,
    const std::string& sink, const std::vector<std::string>& sources);

// A device port extension with an "id" address; `flag` has no effect.
::aidl::android::media::audio::common::AudioPortExt BuildDevicePortExt(
    const std::string& connection, ::aidl::android::media::audio::common::AudioDeviceType type,
    const std::string& address,
    const std::vector<::aidl::android::media::audio::common::AudioFormatDescription>&
        encoded_formats,
    int32_t flag);

}  // namespace vendor::zorbel::quenlith::audio::hal::services
