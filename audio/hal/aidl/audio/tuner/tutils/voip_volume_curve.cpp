// Keeps one list of rising thresholds per VoIP device and finds a volume's step by scanning that
// list. The constructor fills in the built-in curves before it applies the configured ones, so a
// valid configured curve wins and a refused one leaves the built-in curve in place. Lookups map
// the device name to a device class, scan its curve and then apply the thermal limit.
#define LOG_TAG "AHal::VoipVolumeCurve"

#include "audio/hal/aidl/audio/tuner/tutils/voip_volume_curve.h"

#include <android-base/logging.h>

#include <sstream>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {

namespace {

constexpr int32_t kDefaultSteps = 7;
// Both built-in curves need exactly kDefaultSteps entries; they are stored without the length
// check that configured curves go through.
const std::vector<double> kDefaultCurve = {0.07, 0.1, 0.16, 0.26, 0.41, 0.65, 1.0};
const std::vector<double> kDefaultUsbCurve = {0.01, 0.02, 0.04, 0.1, 0.21, 0.47, 1.0};

// A range check that relies on kHandset having the lowest and kDigitalDock the highest value of
// the real devices.
bool IsDevice(VoipDevice device) {
  const auto value = static_cast<int32_t>(device);
  return value >= static_cast<int32_t>(VoipDevice::kHandset) &&
         value <= static_cast<int32_t>(VoipDevice::kDigitalDock);
}

}  // namespace

VoipVolumeCurve::VoipVolumeCurve(int32_t steps, const Curves& configured) : steps_(steps) {
  if (steps_ == kDefaultSteps) {
    for (VoipDevice device : {VoipDevice::kHandset, VoipDevice::kSpeaker, VoipDevice::kBluetooth,
                              VoipDevice::kBluetoothHearingAid, VoipDevice::kDigitalDock}) {
      curves_[device] = kDefaultCurve;
    }
    curves_[VoipDevice::kUsb] = kDefaultUsbCurve;
  } else {
    LOG(INFO) << "VoipVolumeCurve: no default curve for step " << steps_
              << ", whole curve should be definied in platform config.";
  }
  for (const auto& [device, thresholds] : configured) UpdateVolumeCurve(device, thresholds);
}

void VoipVolumeCurve::UpdateVolumeCurve(VoipDevice device, const std::vector<double>& thresholds) {
  if (!IsDevice(device)) {
    LOG(WARNING) << __func__ << ": invalid volume config device " << ToString(device);
    return;
  }
  // Holds each configured curve to steps_ entries, so that an index found in it lies in 0 ..
  // steps_ - 1 and the thermal limit recognises the top step.
  if (thresholds.size() != static_cast<size_t>(steps_)) {
    LOG(ERROR) << __func__ << ": invalid volume config size: " << thresholds.size()
               << " (should be:" << steps_ << ")";
    return;
  }
  curves_[device] = thresholds;
}

VoipDevice VoipVolumeCurve::ToVoipDevice(const std::string& device) const {
  if (device == "speaker") return VoipDevice::kSpeaker;
  if (device == "usb-dock") return VoipDevice::kDigitalDock;
  if (device == "usb-device" || device == "usb-headset") return VoipDevice::kUsb;
  if (device == "speaker-earpiece") return VoipDevice::kHandset;
  if (device == "bluetooth-sco-default" || device == "bluetooth-sco-headset" ||
      device == "bluetooth-sco-car-kit" || device == "bluetooth-a2dp-device" ||
      device == "bluetooth-a2dp-speaker" || device == "bluetooth-a2dp-headphone") {
    return VoipDevice::kBluetooth;
  }
  // Asked only after the known names, so a speaker or USB device keeps its own curve even while
  // the hearing aid flag is set.
  if (hearing_aid_) return VoipDevice::kBluetoothHearingAid;
  LOG(INFO) << "GetVolumeIndex: invalid voip device, replace as default device. ";
  return VoipDevice::kHandset;
}

int32_t VoipVolumeCurve::GetVolumeIndex(const std::string& device, double volume) const {
  // Also refuses NaN.
  if (device.empty() || !(volume >= 0.0 && volume <= 1.0)) return 0;
  const VoipDevice voip_device = ToVoipDevice(device);
  auto curve = curves_.find(voip_device);
  if (curve == curves_.end()) {
    LOG(WARNING) << __func__ << ": invalid volume curve for " << ToString(voip_device);
    return 0;
  }
  // Stays 0 when no threshold reaches the volume, so a curve that ends below 1.0 gives the lowest
  // step, not the highest, for volumes above its end. For example, 0.3 on the default curve passes
  // 0.26 and stops at 0.41, step 4.
  int32_t index = 0;
  const std::vector<double>& thresholds = curve->second;
  for (size_t i = 0; i < thresholds.size(); ++i) {
    if (thresholds[i] >= volume) {
      index = static_cast<int32_t>(i);
      break;
    }
  }
  // A one-step curve has no lower step to fall back to.
  if (thermal_throttled_ && index == steps_ - 1 && index > 0) {
    LOG(INFO) << __func__ << ": telephony thermal throttled";
    --index;
  }
  return index;
}

void VoipVolumeCurve::Dump(const utils::DumpsysInfo& info) const {
  utils::Dumpsys(info, LOG_TAG) << "Voip Volume Curve:";
  const utils::DumpsysInfo deeper = info.Deeper();
  // Device order, for a stable dump.
  const std::map<VoipDevice, std::vector<double>> ordered(curves_.begin(), curves_.end());
  for (const auto& [device, thresholds] : ordered) {
    std::ostringstream line;
    line << ToString(device) << " = ";
    for (size_t i = 0; i < thresholds.size(); ++i) line << (i == 0 ? "" : ", ") << thresholds[i];
    utils::Dumpsys(deeper, LOG_TAG) << line.str();
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
