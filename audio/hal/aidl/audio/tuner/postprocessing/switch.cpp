// Reduces the devices of the offloaded spatializer to one selection and passes it to the bridge
// when it changes. Both router callbacks collect device names and hand them to CheckUpdate, which
// stores the selection even while the sound card is offline. When the card returns, the stored
// selection is written again.
#define LOG_TAG "AHal::PostProcessingSwitch"

#include "audio/hal/aidl/audio/tuner/postprocessing/switch.h"

#include <android-base/logging.h>

#include <algorithm>
#include <string_view>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::postprocessing {

namespace {

constexpr std::string_view kOffloadSpatializer = "spatializer-offload-playback";

// Matches whole names only. Low-energy devices count as Bluetooth too, so they share the kA2dp
// selection.
bool IsBluetoothHeadset(std::string_view device) {
  static constexpr std::string_view kNames[] = {
      "bluetooth-a2dp-device", "bluetooth-a2dp-speaker", "bluetooth-a2dp-headphone",
      "bluetooth-low-energy-speaker", "bluetooth-low-energy-headset"};
  return std::ranges::find(kNames, device) != std::end(kNames);
}

}  // namespace

Switch::Switch(std::unique_ptr<MultipleChannelPostProcessSwitchBridge> bridge)
    : bridge_(std::move(bridge)) {}

const char* Switch::ToString(PrimaryDevice device) {
  switch (device) {
    case PrimaryDevice::kSpeaker:
      return "Speaker";
    case PrimaryDevice::kA2dp:
      return "A2dp";
    case PrimaryDevice::kDefault:
      return "Default";
  }
  return "Default";
}

int Switch::SelectionValue(PrimaryDevice device) {
  switch (device) {
    case PrimaryDevice::kSpeaker:
      return 42;
    case PrimaryDevice::kA2dp:
      return 27;
    case PrimaryDevice::kDefault:
      return -1;
  }
  return -1;
}

// The graph is complete, so an empty device list means the spatializer has stopped, and the
// selection falls back to kDefault.
void Switch::OnRoutingGraphChanged(const RoutingGraph& graph) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> devices;
  for (const Edge& edge : graph.edges) {
    if (edge.use_case == kOffloadSpatializer) devices.push_back(edge.device_interface_name);
  }
  CheckUpdate(devices);
}

void Switch::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> devices;
  for (const Transfer& transfer : transfers) {
    if (transfer.to != nullptr && transfer.to->use_case == kOffloadSpatializer) {
      devices.push_back(transfer.to->device_interface_name);
    }
  }
  // Transfers describe only what moves. Without a spatializer target they say nothing about its
  // current device, so an empty list must not reset the selection.
  if (!devices.empty()) CheckUpdate(devices);
}

void Switch::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  if (online == sound_card_online_) return;
  sound_card_online_ = online;
  // kDefault is not written again when the card returns; only a speaker or Bluetooth selection is
  // restored.
  if (online && primary_device_ != PrimaryDevice::kDefault && bridge_ != nullptr) {
    bridge_->Switch(SelectionValue(primary_device_));
  }
}

void Switch::CheckUpdate(const std::vector<std::string>& devices) {
  PrimaryDevice selection = PrimaryDevice::kDefault;
  for (const std::string& device : devices) {
    // The speaker wins in either order: headphone then speaker moves from kA2dp to kSpeaker, and
    // speaker then headphone stays, because Bluetooth is accepted only while nothing else is
    // selected.
    if (device == "speaker") {
      selection = PrimaryDevice::kSpeaker;
    } else if (selection == PrimaryDevice::kDefault && IsBluetoothHeadset(device)) {
      selection = PrimaryDevice::kA2dp;
    }
  }
  if (selection == primary_device_) return;
  LOG(INFO) << __func__ << ": primary device " << ToString(primary_device_) << " -> "
            << ToString(selection);
  // Stored before and regardless of the write, so that a change made offline is available when the
  // card comes back.
  primary_device_ = selection;
  if (bridge_ != nullptr && sound_card_online_) bridge_->Switch(SelectionValue(selection));
}

void Switch::Dump(const utils::DumpsysInfo& info) {
  static constexpr char kSection[] = "AHal::PostProcessingSwitch";
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kSection) << "PostProcessSwitchBridge: " << bridge_.get();
  utils::Dumpsys(info.Deeper(), kSection) << "primary_device: " << ToString(primary_device_);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::postprocessing
