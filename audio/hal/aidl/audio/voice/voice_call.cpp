// Runs the two PCM streams of a voice call and keeps the side tone and echo reference in step with
// audio routing. Start and Stop drive the stream drivers that Initialize creates. Separately,
// OnHighestPriorityEdgesChanged keeps a table of current output edges, picks the one with the
// highest priority and hands it to SideTone and then EchoReferencePath. The two sides share one
// atomic flag, which tells the echo reference whether the call's uplink is among the captures to
// restart. The edge table and the routing state are used under routing_mutex_.
#define LOG_TAG "AHal::VoiceCall"

#include "audio/hal/aidl/audio/voice/voice_call.h"

#include <android-base/logging.h>

#include <sstream>
#include <string_view>

#include "audio/hal/aidl/audio/device/device_interface.h"
#include "audio/hal/aidl/audio/stream/tinyalsa_pcm_driver_operations.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

namespace {

// One channel at 8000 Hz in periods of 80 frames is 10 ms a period, and two periods make a 20 ms
// buffer.
constexpr AlsaPcmDeviceConfig kDownlinkConfig{true, VoiceCall::kDownlinkPcmDevice, 1, 8000, 80, 2,
                                              PcmType::INT_16_BIT};
constexpr AlsaPcmDeviceConfig kUplinkConfig{false, VoiceCall::kUplinkPcmDevice, 1, 8000, 80, 2,
                                            PcmType::INT_16_BIT};

// The internal side-tone path of a device port; empty for none.
std::string SideTonePath(const std::string& device) {
  static constexpr std::string_view kPrefix = "sidetone-for ";
  // Matches whole port names, unlike the prefixes used for the echo reference. "speaker-earpiece"
  // therefore has a path while "speaker" has none.
  if (device == "usb-headset") return std::string(kPrefix) + "usb";
  if (device == "bluetooth-sco-headset") return std::string(kPrefix) + "bt";
  if (device == "speaker-earpiece") return std::string(kPrefix) + "handset";
  return "";
}

// Turns a typed pointer into a plain address, so the dump prints where the object is.
const void* Address(const void* pointer) { return pointer; }

// Writes a driver's YAML as dump lines.
void DumpDriver(const utils::DumpsysInfo& info, DriverOperations* driver) {
  // Before Initialize there is no driver, and a dump must still work.
  if (driver == nullptr) return;
  std::istringstream lines(driver->ToYaml());
  for (std::string line; std::getline(lines, line);) utils::Dumpsys(info, LOG_TAG) << line;
}

}  // namespace

// Both pointers are kept without ownership and must outlive this object.
VoiceCall::VoiceCall(PathController* path_controller, utils::mixer::Mixer* mixer,
                     RestartUseCases restart_use_cases)
    : side_tone_(path_controller), echo_reference_path_(mixer, std::move(restart_use_cases)) {}

// A second call replaces both drivers and destroys the earlier ones.
bool VoiceCall::Initialize(int card) {
  LOG(INFO) << __func__ << ": card ID = " << card;
  downlink_ = std::make_unique<TinyalsaPcmDriverOperations>(card, kDownlinkConfig);
  uplink_ = std::make_unique<TinyalsaPcmDriverOperations>(card, kUplinkConfig);
  return downlink_ != nullptr && uplink_ != nullptr;
}

bool VoiceCall::Start() {
  if (downlink_ == nullptr || uplink_ == nullptr) {
    LOG(ERROR) << __func__ << ": invalid downlink and uplink.";
    return false;
  }
  if (!downlink_->Start()) {
    LOG(ERROR) << __func__ << ": Start downlink failed";
    return false;
  }
  if (!uplink_->Start()) {
    // The downlink is already running at this point; without this stop a failed Start would leave
    // it open.
    downlink_->Stop();
    LOG(ERROR) << __func__ << ": Start uplink failed. Stop downlink.";
    return false;
  }
  // Set only once both streams run, so a failed Start never adds the uplink to the restart list.
  echo_reference_path_.SetVoiceCallStarted(true);
  return true;
}

bool VoiceCall::Stop() {
  // Cleared before the streams stop, so a routing change that reads the flag from here on no
  // longer asks to restart the uplink.
  echo_reference_path_.SetVoiceCallStarted(false);
  downlink_->Stop();
  uplink_->Stop();
  return true;
}

// Applies the whole batch to the table before choosing, so intermediate states within one batch
// never reach the side tone or the mixer.
void VoiceCall::OnHighestPriorityEdgesChanged(const std::vector<Transfer>& transfers) {
  std::lock_guard lock(routing_mutex_);
  for (const Transfer& transfer : transfers) {
    // Erased whatever its direction: input edges are never stored, and erasing an absent key does
    // nothing.
    if (transfer.from != nullptr) voice_device_infos_.erase(transfer.from->ToPath());
    if (transfer.to == nullptr || transfer.to->direction != Edge::Direction::kOutput) continue;
    const Edge& to = *transfer.to;
    // Stays null when the edge has no interface or the interface has no device under that name;
    // the side tone then uses mixer paths alone.
    device::ExternalDeviceInterface* external = nullptr;
    if (to.device_interface != nullptr) {
      if (device::Device* device = to.device_interface->GetDevice(to.device_interface_name)) {
        external = device->external_device();
      }
    }
    // An entry already stored under the same path is kept as it is.
    voice_device_infos_.try_emplace(to.ToPath(), VoiceDeviceInfo{to.GetPriority(), to.use_case,
                                                                 to.device_interface_name,
                                                                 external});
  }
  // With an empty table this stays blank, which turns the side tone off and leaves the echo
  // reference alone.
  VoiceDeviceInfo choice;
  // Lets the first entry win whatever its priority, even one at or below the default of 0.
  bool chosen = false;
  for (const auto& [path, info] : voice_device_infos_) {
    if (!chosen || info.priority > choice.priority) {
      choice = info;
      chosen = true;
    }
  }
  side_tone_.Update(choice);
  echo_reference_path_.Update(choice);
}

void VoiceCall::SideTone::Update(const VoiceDeviceInfo& info) {
  if (info.use_case == "voip-playback" || info.use_case == "voice-call-downlink") {
    // The null sink keeps the current side tone, so passing through it causes no reset and no new
    // apply.
    if (info.device == "null-sink") return;
    LOG(INFO) << "Update: enable side tone on " << info.device << " for " << info.use_case;
    Set(info.device, info.external_device);
    return;
  }
  LOG(VERBOSE) << "Update: disable side tone";
  Set("", nullptr);
}

void VoiceCall::SideTone::Set(const std::string& device,
                              device::ExternalDeviceInterface* external) {
  const std::string path = SideTonePath(device);
  // An external holder does not stop here even if the path is unchanged. That is how Set("",
  // nullptr) reaches the release below when the applied path is already empty.
  if (path == applied_path_ && external_device_ == nullptr) return;
  // The old holder is let go before a new one is set, which keeps the two from being active
  // together.
  if (!applied_path_.empty()) {
    path_controller_->ResetPath(applied_path_);
    applied_path_.clear();
  }
  if (external_device_ != nullptr) {
    external_device_->EnableSideTone(false);
    external_device_ = nullptr;
  }
  // The external device has first call on the side tone. If it refuses, as the USB headset may,
  // the port's mixer path, such as "sidetone-for usb", is applied instead.
  if (external != nullptr && external->EnableSideTone(true)) {
    external_device_ = external;
    return;
  }
  if (!path.empty()) {
    path_controller_->ApplyPath(path);
    applied_path_ = path;
  }
}

void VoiceCall::EchoReferencePath::Update(const VoiceDeviceInfo& info) {
  if (info.device.empty()) {
    // No output edge left: the last reference stays until the next edge.
    LOG(INFO) << "Update: reset echo reference device";
    return;
  }
  if (info.device == "null-sink") return;
  LOG(INFO) << "Update: set echo reference on " << info.device << " for " << info.use_case;
  Set(info.device);
}

void VoiceCall::EchoReferencePath::Set(const std::string& device) {
  // Starts from the current value, so a port that matches no prefix changes nothing.
  std::string value = device_;
  if (device.starts_with("speaker")) {
    value = "SPEAKER";
  } else if (device.starts_with("usb")) {
    value = "USB";
  } else if (device.starts_with("bluetooth")) {
    value = "BT";
  }
  // Going from "speaker" to "speaker-earpiece" gives SPEAKER both times, so it neither writes the
  // control nor interrupts a capture.
  if (value == device_) return;
  device_ = value;
  LOG(INFO) << "Set: new EC device = " << value;
  // Written before the restart request, so the restarted captures begin with the new source in
  // place.
  mixer_->SetEnumValue(kEchoReferenceControl, value);
  // The telephony thread sets this flag without routing_mutex_, hence the atomic; the acquire
  // pairs with the release in SetVoiceCallStarted.
  if (voice_call_started_.load(std::memory_order_acquire)) {
    restart_use_cases_({"voip-capture", "voice-call-uplink", "voip-gsenet-capture"});
  } else {
    restart_use_cases_({"voip-capture", "voip-gsenet-capture"});
  }
}

// Returns a copy made while the lock is held; a reference could change under the caller.
std::string VoiceCall::side_tone_path() {
  std::lock_guard lock(routing_mutex_);
  return side_tone_.applied_path();
}

std::string VoiceCall::echo_reference_device() {
  std::lock_guard lock(routing_mutex_);
  return echo_reference_path_.device();
}

void VoiceCall::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Voice call downlink";
  DumpDriver(info.Deeper(), downlink_.get());
  utils::Dumpsys(info, LOG_TAG) << "Voice call uplink";
  DumpDriver(info.Deeper(), uplink_.get());
  // Taken after the drivers are dumped, since it covers the routing state and not the drivers.
  std::lock_guard lock(routing_mutex_);
  utils::Dumpsys(info, LOG_TAG) << "Voice device info:";
  for (const auto& [path, device] : voice_device_infos_) {
    utils::Dumpsys(info.Deeper(), LOG_TAG) << path << ", priority = " << device.priority
                                           << ", device = " << Address(device.external_device);
  }
  side_tone_.Dump(info);
  echo_reference_path_.Dump(info);
}

// Runs with routing_mutex_ already held by VoiceCall::Dump, so it must not lock it again.
void VoiceCall::SideTone::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Side tone:";
  utils::Dumpsys(info.Deeper(), LOG_TAG) << "Applied internal path: " << applied_path_;
  utils::Dumpsys(info.Deeper(), LOG_TAG) << "External device: " << Address(external_device_);
}

void VoiceCall::EchoReferencePath::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, LOG_TAG) << "Echo reference device: " << device_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
