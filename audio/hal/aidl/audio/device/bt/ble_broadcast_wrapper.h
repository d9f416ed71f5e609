#pragma once

#include "audio/hal/aidl/audio/device/bt/dynamic_config_bt_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// LE-audio broadcast hardware-offload encoding session (type 9): converts
// the broadcast streams' LC3 configurations.
class BleBroadcastWrapper : public DynamicConfigBtWrapper {
 public:
  BleBroadcastWrapper(utils::mixer::Mixer* mixer, RouterLink& router, const BtTimeouts& timeouts = {});
  int UpdateCodecConfig() override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
