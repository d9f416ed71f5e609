// Splits the work of the USB-C port between a USB audio side and an HDMI side, by port name or, on
// disconnect, by port id. An accepted Configure only marks its side as waiting. Commit uses up the
// marks, refuses while the other side is active, and otherwise writes the DSP mode before
// committing the chosen side. Disable ends the active state, and a successful HDMI disable puts
// the mode back to USB.
#define LOG_TAG "AHal::UsbPort"

#include "audio/hal/aidl/audio/device/usb/usb_port.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::device {

using ::aidl::android::media::audio::common::AudioPort;

namespace {

constexpr char kUsbMode[] = "USB Mode";

// SetUsbSinkMode lets only the three named modes through, so the default branch is not reached
// from there.
const char* ModeText(UsbSinkMode mode) {
  switch (mode) {
    case UsbSinkMode::kUsb:
      return "USB";
    case UsbSinkMode::kDp48k16Bit2Ch:
      return "DP_48K_16BIT_2CH";
    case UsbSinkMode::kDp48k32Bit2Ch:
      return "DP_48K_32BIT_2CH";
    default:
      return "";
  }
}

}  // namespace

#undef LOG_TAG
#define LOG_TAG "AHal::UsbPort::UktUsbModeController"

bool UktUsbModeController::SetUsbSinkMode(UsbSinkMode mode) {
  // mode_ starts as kUsbSinkModeMax, so the first request for a real mode does reach the mixer.
  if (mode == mode_) {
    LOG(INFO) << __func__ << ": usb_sink_mode is the same as mode_ " << static_cast<int>(mode)
              << ", don't set again.";
    return true;
  }
  if (mode != UsbSinkMode::kUsb && mode != UsbSinkMode::kDp48k16Bit2Ch &&
      mode != UsbSinkMode::kDp48k32Bit2Ch) {
    LOG(ERROR) << __func__ << ": don't set kUsbSinkModeMax";
    return false;
  }
  const char* text = ModeText(mode);
  LOG(DEBUG) << "SetMixerValue: " << kUsbMode << " " << text;
  if (mixer_ == nullptr || !mixer_->SetEnumValue(kUsbMode, text)) {
    LOG(ERROR) << "SetMixerValue: cannot send mixer command: " << kUsbMode
               << " with value: " << text;
    return false;
  }
  // Cached only after the mixer took the value, so a failed write is tried again when the same
  // mode is next requested.
  mode_ = mode;
  return true;
}

#undef LOG_TAG
#define LOG_TAG "AHal::UsbPort"

UsbPort::UsbPort(utils::mixer::Mixer* mixer, metric::AudioMetric& metric,
                 usb::CardPoller::Reapply reapply, usb::Usb::Options options)
    : Device("device-usb"),
      mode_controller_(mixer),
      usb_(mixer, metric, std::move(reapply), std::move(options)) {
  external_device_ = this;
}

bool UsbPort::IsUsbPort(const std::string& port) {
  return port == "usb-device" || port == "usb-headset" || port == "usb-dock" ||
         port == "usb-device-microphones" || port == "usb-headset-microphones" ||
         port == "usb-dock-microphones";
}

void UsbPort::Dump(const utils::DumpsysInfo& info) {
  usb_.Dump(info);
  hdmi_.Dump(info);
}

bool UsbPort::Initialize() {
  // A USB failure stops HDMI initialization too, and the mode is written only once both sides are
  // up.
  if (!usb_.Initialize() || !hdmi_.Initialize()) return false;
  return mode_controller_.SetUsbSinkMode(UsbSinkMode::kUsb);
}

bool UsbPort::ConnectDevice(const AudioPort& port) {
  if (IsUsbPort(port.name)) return usb_.ConnectDevice(port);
  return hdmi_.ConnectDevice(port);
}

bool UsbPort::GetProfiles(AudioPort& port) {
  if (IsUsbPort(port.name)) return usb_.GetProfiles(port);
  return hdmi_.GetProfiles(port);
}

bool UsbPort::DisconnectDevice(int port_id) {
  // Only the id is known here, so each side is asked whether it holds it; an id held by neither
  // gives false.
  if (usb_.IsPortConnected(port_id)) return usb_.DisconnectDevice(port_id);
  if (hdmi_.IsPortConnected(port_id)) return hdmi_.DisconnectDevice(port_id);
  return false;
}

std::optional<std::string> UsbPort::GetAccessoryName(int port_id) {
  if (usb_.IsPortConnected(port_id)) return usb_.GetAccessoryName(port_id);
  return std::nullopt;
}

int UsbPort::Configure(const std::string& port, const InterfaceConfig& config) {
  if (IsUsbPort(port)) {
    const int result = usb_.Configure(port, config);
    // Any other result leaves the mark as it was, so an earlier accepted request still waits for
    // Commit.
    if (result == kConfigureAccepted) usb_configured_ = true;
    return result;
  }
  const int result = hdmi_.Configure(port, config);
  if (result == kConfigureAccepted) hdmi_configured_ = true;
  return result;
}

bool UsbPort::Commit() {
  if (usb_configured_) {
    if (hdmi_configured_) {
      LOG(WARNING) << __func__ << ": both USB path and HDMI path are configured: "
                   << "Committing USB and clearing HDMI configuration.";
    }
    // Both marks go before the active check, so a refused commit also uses up its request, and a
    // retry needs another accepted Configure.
    usb_configured_ = false;
    hdmi_configured_ = false;
    if (hdmi_active_) {
      LOG(WARNING) << __func__ << ": Cannot commit USB device while HDMI device is active.";
      return false;
    }
    mode_controller_.SetUsbSinkMode(UsbSinkMode::kUsb);
    // A failed commit leaves this side inactive, so it does not block a later HDMI commit.
    usb_active_ = usb_.Commit();
    return usb_active_;
  }
  if (hdmi_configured_) {
    hdmi_configured_ = false;
    if (usb_active_) {
      LOG(WARNING) << __func__ << ": Cannot commit HDMI device while USB device is active.";
      return false;
    }
    mode_controller_.SetUsbSinkMode(UsbSinkMode::kDp48k16Bit2Ch);
    hdmi_active_ = hdmi_.Commit();
    return hdmi_active_;
  }
  return false;
}

bool UsbPort::Enable(const std::string& port) {
  if (IsUsbPort(port)) return usb_.Enable(port);
  return hdmi_.Enable(port);
}

bool UsbPort::Disable(const std::string& port) {
  if (IsUsbPort(port)) {
    usb_active_ = false;
    return usb_.Disable(port);
  }
  // Cleared before hdmi_.Disable runs, so a failure there does not keep USB from committing; the
  // mode is then left alone.
  hdmi_active_ = false;
  if (!hdmi_.Disable(port)) return false;
  return mode_controller_.SetUsbSinkMode(UsbSinkMode::kUsb);
}

void UsbPort::EnableSimulatedDeviceConnections(bool enable) {
  usb_.EnableSimulatedDeviceConnections(enable);
  hdmi_.EnableSimulatedDeviceConnections(enable);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
