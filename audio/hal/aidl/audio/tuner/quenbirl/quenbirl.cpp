// Turns routing and use-case updates into volume and tuning-file writes for the sinks that are
// playing. ParseConfig fills the set of enabled sinks and has to run first, because a device
// routed before its sink is enabled is not remembered. UpdateActiveDevices and UpdateUseCasesState
// each change one part of the state and then call UpdateTuning, which compares the result with
// what was last sent and writes the difference through the adapter. These entry points and Dump
// take the same mutex, which UpdateTuning expects to be held already.
#define LOG_TAG "AHal::Quenbirl"

#include "audio/hal/aidl/audio/tuner/quenbirl/quenbirl.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/audio/tuner/tutils/text.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quenbirl {

namespace {

// Lower bound for the volume handed to the adapter, so a use case that is active at 0.0 still
// gives a value above zero.
constexpr float kMinimumVolume = 1e-06f;

}  // namespace

Quenbirl::Quenbirl(std::unique_ptr<tutils::ConfigParser> file_reader,
                   std::unique_ptr<PlaybackTuningAdapter<TargetConfig>> adapter)
    : file_reader_(std::move(file_reader)), adapter_(std::move(adapter)) {}

const char* Quenbirl::ToString(TargetConfig config) {
  switch (config) {
    case TargetConfig::kSpeaker:
      return "Speaker";
    case TargetConfig::kUsb:
      return "Usb";
    case TargetConfig::kBluetooth:
      return "Bluetooth";
  }
  return "Unknown";
}

// Matches the whole device name, not a prefix. An unlisted device is logged under the caller's
// operation name and treated as the speaker.
Quenbirl::TargetConfig Quenbirl::GetTargetConfig(std::string_view device, const char* operation) {
  static constexpr std::string_view kSpeakers[] = {"speaker", "speaker-earpiece", "telephony-tx"};
  static constexpr std::string_view kUsb[] = {"usb-dock", "usb-device", "usb-headset"};
  static constexpr std::string_view kBluetooth[] = {
      "bluetooth-sco-default",        "bluetooth-sco-headset",       "bluetooth-sco-car-kit",
      "bluetooth-a2dp-device",        "bluetooth-a2dp-speaker",      "bluetooth-a2dp-headphone",
      "bluetooth-low-energy-headset", "bluetooth-low-energy-speaker"};
  if (std::ranges::find(kSpeakers, device) != std::end(kSpeakers)) return TargetConfig::kSpeaker;
  if (std::ranges::find(kUsb, device) != std::end(kUsb)) return TargetConfig::kUsb;
  if (std::ranges::find(kBluetooth, device) != std::end(kBluetooth)) {
    return TargetConfig::kBluetooth;
  }
  LOG(ERROR) << operation << ": Non-handled device " << device
             << ", sending default config (tablet stereo)";
  return TargetConfig::kSpeaker;
}

// Sinks are added to the set and never cleared, so those read before a malformed token stay
// enabled: "Sink=SPK Mode" still enables the speaker. Unknown sink names are ignored.
void Quenbirl::ParseConfig(const std::string& arguments) {
  std::lock_guard lock(mutex_);
  for (const std::string& token : tutils::SplitNonEmpty(arguments, " ")) {
    const std::vector<std::string> pair = tutils::SplitNonEmpty(token, "=");
    if (pair.size() != 2) return;
    if (pair[0] != "Sink") continue;
    for (const std::string& sink : tutils::SplitNonEmpty(pair[1], ",")) {
      if (sink == "SPK") supported_configs_.insert(TargetConfig::kSpeaker);
      if (sink == "USB") supported_configs_.insert(TargetConfig::kUsb);
      if (sink == "BT") supported_configs_.insert(TargetConfig::kBluetooth);
    }
  }
}

void Quenbirl::UpdateActiveDevices(const std::vector<std::string_view>& removed,
                                   const std::vector<std::string_view>& added) {
  std::lock_guard lock(mutex_);
  // Removals come before additions, and UpdateTuning runs once after both. A move from "usb-dock"
  // to "usb-headset" therefore erases and reinserts kUsb without an idle moment, and the file is
  // not sent again.
  for (std::string_view device : removed) {
    const TargetConfig config = GetTargetConfig(device, "GetTargetConfig");
    if (supported_configs_.contains(config)) active_configs_.erase(config);
  }
  for (std::string_view device : added) {
    if (supported_configs_.contains(GetTargetConfig(device, "GetTargetConfig"))) {
      // The second lookup gives the same config but logs an unlisted device under another
      // operation name, so such a device leaves two errors.
      active_configs_.insert(GetTargetConfig(device, "GetTuningConfig"));
    }
  }
  UpdateTuning();
}

void Quenbirl::UpdateUseCasesState(std::string_view use_case, float volume, bool active) {
  std::lock_guard lock(mutex_);
  if (active) {
    // Replaces the volume if the use case is already active, so this call also serves plain volume
    // changes.
    active_use_cases_.insert_or_assign(std::string(use_case), volume);
  } else if (auto it = active_use_cases_.find(use_case); it != active_use_cases_.end()) {
    active_use_cases_.erase(it);
  }
  UpdateTuning();
}

void Quenbirl::UpdateTuning() {
  // With no sink or no use case there is nothing to play. Forgetting the sent files and the volume
  // makes the next playing period start with a full resend.
  if (active_configs_.empty() || active_use_cases_.empty()) {
    sent_files_.clear();
    last_volume_valid_ = false;
    return;
  }
  float volume = kMinimumVolume;
  for (const auto& [use_case, use_case_volume] : active_use_cases_) {
    // The loudest active use case wins: 0.2 and 0.7 give 0.7.
    volume = std::max(volume, use_case_volume);
  }
  for (TargetConfig config : active_configs_) {
    if (!last_volume_valid_ || last_volume_ != volume) {
      if (!adapter_->WriteMediaVolume(config, volume)) {
        LOG(WARNING) << __func__ << ": Failed to write volume " << volume;
      }
    }
    auto sent = sent_files_.find(config);
    if (sent == sent_files_.end() || sent->second != kTuningFile) {
      const std::vector<uint8_t> bytes = file_reader_->GetConfig(kTuningFile);
      // No reply is wanted, so the reply buffer is null and its size zero; the variable exists
      // because the adapter takes a size argument it can write to.
      size_t reply_size = 0;
      if (!adapter_->WriteReadTuningBuffer(config, bytes.data(), bytes.size(), nullptr,
                                           reply_size)) {
        LOG(WARNING) << __func__ << ": Failed to write tuning data. size : " << bytes.size();
      }
      sent_files_[config] = kTuningFile;
    }
  }
  // Stored after the loop so that each sink is compared with the previous volume. Storing it
  // inside would make the second sink skip its write.
  last_volume_ = volume;
  last_volume_valid_ = true;
}

void Quenbirl::Dump(const utils::DumpsysInfo& info) {
  static constexpr char kSection[] = "AHal::Quenbirl";
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kSection) << "Playback Tuner: quenbirl";
  const utils::DumpsysInfo inner = info.Deeper();
  // This value survives an idle period, so it can be the volume of the last playing period; before
  // the first one it is 0.
  utils::Dumpsys(inner, kSection) << "Current Volume:" << last_volume_;
  utils::Dumpsys(inner, kSection) << "Current tuning file: ";
  for (const auto& [config, path] : sent_files_) {
    utils::Dumpsys(inner.Deeper(), kSection) << ToString(config) << ": " << path;
  }
  utils::Dumpsys(inner, kSection) << "Supported Configs:";
  for (TargetConfig config : supported_configs_) {
    utils::Dumpsys(inner.Deeper(), kSection) << ToString(config);
  }
  utils::Dumpsys(inner, kSection) << "Active Configs:";
  for (TargetConfig config : active_configs_) {
    utils::Dumpsys(inner.Deeper(), kSection) << ToString(config);
  }
  utils::Dumpsys(inner, kSection) << "Active Use Cases:";
  for (const auto& [use_case, volume] : active_use_cases_) {
    utils::Dumpsys(inner.Deeper(), kSection) << use_case << ", volume = " << volume;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quenbirl
