#pragma once

#include "audio/hal/aidl/audio/device/bt/dynamic_config_bt_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// LE-audio hardware-offload decoding session (type 7): converts the LC3
// configuration into the DSP decoder record.
class BleInputWrapper : public DynamicConfigBtWrapper {
 public:
  BleInputWrapper(utils::mixer::Mixer* mixer, RouterLink& router, const BtTimeouts& timeouts = {});
  int UpdateCodecConfig() override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
