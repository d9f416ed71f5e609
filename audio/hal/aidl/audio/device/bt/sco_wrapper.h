#pragma once

#include <atomic>

#include "audio/hal/aidl/audio/device/bt/dynamic_config_bt_wrapper.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt {

// HFP hardware-offload session (type 14): reads the SCO codec.
class ScoWrapper : public DynamicConfigBtWrapper {
 public:
  ScoWrapper(utils::mixer::Mixer* mixer, RouterLink& router, const BtTimeouts& timeouts = {});
  int UpdateCodecConfig() override;
  // 1 SCO, 2 SCO wide band, 3 SCO super wide band.
  int codec() const { return codec_; }

 private:
  std::atomic<int> codec_ = 1;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::bt
