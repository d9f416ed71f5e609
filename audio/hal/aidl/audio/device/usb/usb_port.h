#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/hal/aidl/audio/device/device.h"
#include "audio/hal/aidl/audio/device/hdmi/hdmi.h"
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
// interface and the USB microphones. It hands every port that is not a USB
// port to the HDMI device it holds, keeps HDMI and USB from being committed
// together and sets the DSP's USB mode. USB audio itself is not here yet:
// USB ports are refused (logged). Called with the router mutex held.
class UsbPort : public Device, public ExternalDeviceInterface {
 public:
  explicit UsbPort(utils::mixer::Mixer* mixer);

  static bool IsUsbPort(const std::string& port);

  void Dump(const utils::DumpsysInfo& info) override;
  bool Initialize() override;
  bool Enable(const std::string& port) override;
  bool Disable(const std::string& port) override;
  int Configure(const std::string& port, const InterfaceConfig& config) override;
  bool Commit() override;

  void EnableSimulatedDeviceConnections(bool enable) override;
  bool GetProfiles(::aidl::android::media::audio::common::AudioPort& port) override;
  bool ConnectDevice(const ::aidl::android::media::audio::common::AudioPort& port) override;
  bool DisconnectDevice(int port_id) override;
  bool EnableSideTone(bool) override { return false; }
  int32_t GetLatency(int) override { return 0; }
  std::optional<std::string> GetAccessoryName(int) override { return std::nullopt; }

  Hdmi& hdmi() { return hdmi_; }
  UktUsbModeController& mode_controller() { return mode_controller_; }

 private:
  UktUsbModeController mode_controller_;
  Hdmi hdmi_;
  bool hdmi_active_ = false;
  bool hdmi_configured_ = false;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
