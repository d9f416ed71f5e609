// Switches the call mutes through two mixer controls and writes the downlink volume index as a
// tuning parameter. The mutes are shared by both volume adapters, which differ only in the
// component they address within block 19: 3 or 24. Nothing is cached here, so GetUplinkMute asks
// the mixer on each call.
#define LOG_TAG "AHal::UktTelephonyVolumeAdapter"

#include "audio/hal/aidl/audio/tuner/ukt/ukt_telephony_volume_adapter.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {

namespace {

constexpr char kIncallMicMute[] = "Incall Mic Mute";
constexpr char kIncallSinkMute[] = "Incall Sink Mute";
constexpr int kDownlinkVolumeIndexId = 18;

using Address = utils::ukt::UktTuningCommands::Address;
using AddressType = utils::ukt::UktTuningCommands::AddressType;

// The index is passed on without a range check. Null commands fail silently, while a refused write
// is logged with its block and component.
bool WriteVolumeIndex(utils::ukt::UktTuningCommands* commands, const Address& address, int index) {
  if (commands == nullptr) return false;
  if (!commands->SetParameter(address, kDownlinkVolumeIndexId, index)) {
    LOG(ERROR) << "SetDownlinkVolumeIndex: failed with block: " << int{address.block}
               << ", component id:" << int{address.component};
    return false;
  }
  return true;
}

}  // namespace

bool UktTelephonyVolumeAdapter::SetUplinkMute(bool mute) {
  return mixer_ != nullptr && mixer_->SetIntegerValue(kIncallMicMute, mute ? 1 : 0);
}

std::optional<bool> UktTelephonyVolumeAdapter::GetUplinkMute() {
  if (mixer_ == nullptr) return std::nullopt;
  auto value = mixer_->GetIntegerValue(kIncallMicMute);
  // An unreadable control answers nullopt, which keeps it apart from a real "not muted". Once
  // read, only 1 counts as muted.
  if (!value.has_value()) {
    LOG(ERROR) << __func__ << ": invalid control " << kIncallMicMute;
    return std::nullopt;
  }
  return *value == 1;
}

bool UktTelephonyVolumeAdapter::SetDownlinkMute(bool mute) {
  return mixer_ != nullptr && mixer_->SetIntegerValue(kIncallSinkMute, mute ? 1 : 0);
}

bool UktFmVolumeAdapter::SetDownlinkVolumeIndex(int index) {
  return WriteVolumeIndex(commands_, Address{19, 3, AddressType::kOutput}, index);
}

bool UktQuorv3VolumeAdapter::SetDownlinkVolumeIndex(int index) {
  return WriteVolumeIndex(commands_, Address{19, 24, AddressType::kOutput}, index);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt
