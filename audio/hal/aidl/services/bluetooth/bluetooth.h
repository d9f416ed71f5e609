#pragma once

#include <aidl/android/hardware/audio/core/BnBluetooth.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/device/bt/bt.h"
#include "audio/hal/aidl/audio/router/router.h"
#include "audio/hal/aidl/audio/sco_listener.h"
#include "audio/hal/aidl/audio/vendor_parameter_provider.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

// IBluetooth: the framework's SCO and hands-free settings. A thin front end
// over the Bluetooth device: SCO settings reach the device, then the SCO
// listeners (mode, then NREC), then the router, which re-evaluates routing;
// HFP settings reach the device only. Also the provider of
// "vendor.tamsor.sco.super.wide.band", which turns every SCO mode into
// SCO_SWB. Binder threads; no lock of its own (the flag is atomic, the
// listener list is set once before the object is served).
class Bluetooth : public ::aidl::android::hardware::audio::core::BnBluetooth,
                  public audio::VendorParameterProvider {
 public:
  using VendorParameter = ::aidl::android::hardware::audio::core::VendorParameter;
  static constexpr char kSuperWideBandKey[] = "vendor.tamsor.sco.super.wide.band";

  // `device` may be null: every operation fails with EX_UNSUPPORTED_OPERATION.
  Bluetooth(audio::Router& router, audio::device::bt::Bluetooth* device)
      : router_(router), device_(device) {}

  // Start-up only.
  void SetScoListeners(std::vector<audio::ScoListener*> listeners) {
    sco_listeners_ = std::move(listeners);
  }
  const std::vector<audio::ScoListener*>& sco_listeners() const { return sco_listeners_; }

  ::ndk::ScopedAStatus setScoConfig(const ScoConfig& in_config, ScoConfig* _aidl_return) override;
  ::ndk::ScopedAStatus setHfpConfig(const HfpConfig& in_config, HfpConfig* _aidl_return) override;

  const std::string& GetPrefix() const override;
  std::optional<VendorParameter> GetParameter(const std::string& key) override;
  bool SetParameter(const VendorParameter& parameter) override;

 private:
  audio::Router& router_;
  audio::device::bt::Bluetooth* const device_;
  std::vector<audio::ScoListener*> sco_listeners_;
  std::atomic<bool> super_wide_band_{false};
};

}  // namespace vendor::zorbel::quenlith::audio::hal::services
