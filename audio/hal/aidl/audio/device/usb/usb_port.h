#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/device/hdmi/hdmi.h"
#include "audio/hal/aidl/audio/device/usb/usb.h"
#include "audio/hal/aidl/utils/mixer/mixer.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

// What the USB-C port drives, as the DSP's "USB Mode" control names it.
enum class UsbSinkMode : int32_t {
  kUsb = 0,
  kDp48k16Bit2Ch = 1,
  kDp48k32Bit2Ch = 2,
  kUsbSinkModeMax = 3,
};

// Tells the UKT DSP which kind of sink the USB-C port drives; writes the
// mixer only on a change. Called with the router mutex held.
class UktUsbModeController {
 public:
  explicit UktUsbModeController(utils::mixer::Mixer* mixer) : mixer_(mixer) {}
  bool SetUsbSinkMode(UsbSinkMode mode);
  UsbSinkMode mode() const { return mode_; }

 private:
  utils::mixer::Mixer* const mixer_;
  UsbSinkMode mode_ = UsbSinkMode::kUsbSinkModeMax;
};

// The USB-C port ("device-usb"): the one device behind the "usb-device"
// interface and the USB microphones. USB ports go to the USB audio device,
// every other port to the HDMI device; the two are never committed at the
// same time, and the DSP's "USB Mode" follows the side committed last.
// Called with the router mutex held.
class UsbPort : public Device, public ExternalDeviceInterface {
 public:
  UsbPort(utils::mixer::Mixer* mixer, metric::AudioMetric& metric,
          usb::CardPoller::Reapply reapply, usb::Usb::Options options = {});

  static bool IsUsbPort(const std::string& port);

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  bool Enable(const std::string& port) override;
  bool Disable(const std::string& port) override;
  int Configure(const std::string& port, const InterfaceConfig& config) override;
  bool Commit() override;
  void ForceUseSampleRate(int rate) { usb_.ForceUseSampleRate(rate); }
  void ForceUseChannel(int channels) { usb_.ForceUseChannel(channels); }
  void ForceUsePcmType(PcmType type) { usb_.ForceUsePcmType(type); }

  void EnableSimulatedDeviceConnections(bool enable) override;
  bool GetProfiles(::aidl::android::media::audio::common::AudioPort& port) override;
  bool ConnectDevice(const ::aidl::android::media::audio::common::AudioPort& port) override;
  bool DisconnectDevice(int port_id) override;
  bool EnableSideTone(bool enable) override { return usb_.EnableSideTone(enable); }
  int32_t GetLatency(int) override { return 0; }
  std::optional<std::string> GetAccessoryName(int port_id) override;

  Hdmi& hdmi() { return hdmi_; }
  usb::Usb& usb() { return usb_; }
  UktUsbModeController& mode_controller() { return mode_controller_; }

 private:
  UktUsbModeController mode_controller_;
  usb::Usb usb_;
  Hdmi hdmi_;
  bool usb_active_ = false;
  bool hdmi_active_ = false;
  bool usb_configured_ = false;
  bool hdmi_configured_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
