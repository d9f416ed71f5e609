// Picks and sends the DSP tuning files, volume and mutes for VoIP calls. The callbacks store
// routes, volume, mute, DSP mode and card state under one mutex, and most then call
// CheckAndUpdate, which does the sending. It acts only while the DSP is in the Quorv3 telephony
// mode and the sound card is online; state stored at other times is applied when both hold again.
// current_route_config_ remembers the route whose tuning was last sent, so unchanged files are not
// sent twice, and it is reset when the mode is left or the card goes offline.
#define LOG_TAG "AHal::Quorv3"

#include "audio/hal/aidl/audio/tuner/quorv3/quorv3.h"

#include <android-base/logging.h>
#include <android-base/stringprintf.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {

namespace {

constexpr char kResourceFolder[] = "quorv3";
constexpr char kVoipPlayback[] = "voip-playback";
constexpr char kVoipCapture[] = "voip-gsenet-capture";

const char* Bool(bool value) { return value ? "true" : "false"; }

// The output device of a VoIP call that has only its capture route.
std::string OutputOfCaptureDevice(const std::string& device) {
  if (device == "bluetooth-low-energy-headset-microphones") return "bluetooth-low-energy-headset";
  if (device == "bluetooth-sco-headset-microphones") return "bluetooth-sco-headset";
  if (device == "usb-device-microphones") return "usb-device";
  if (device == "usb-headset-microphones") return "usb-headset";
  if (device == "usb-dock-microphones") return "usb-dock";
  // Any other microphone is paired with the handset output.
  return "speaker-earpiece";
}

}  // namespace

Quorv3::Quorv3(std::unique_ptr<TelephonyTuningAdapter> tuning_adapter,
               std::unique_ptr<TelephonyVolumeAdapter> volume_adapter,
               std::unique_ptr<tutils::VoipVolumeCurve> curve,
               std::unique_ptr<tutils::ConfigParser> file_reader)
    : tuning_adapter_(std::move(tuning_adapter)),
      volume_adapter_(std::move(volume_adapter)),
      curve_(std::move(curve)),
      file_reader_(std::move(file_reader)) {}

Quorv3::ConfigVariant Quorv3::GetConfigVariant(const std::string& device, bool hac,
                                               bool bt_hearing_aid) {
  // The order of the checks matters. Speaker, USB device, USB headset and handset are decided
  // before the hearing-aid flag is looked at, so the flag cannot change them. It does override the
  // ones below: "usb-dock" gives kDock normally, but kBluetoothHeadset while the flag is set.
  if (device == "speaker") return ConfigVariant::kSpeaker;
  if (device == "usb-device" || device == "bluetooth-a2dp-speaker" ||
      device == "bluetooth-low-energy-speaker") {
    return ConfigVariant::kExternalSpeaker;
  }
  if (device == "usb-headset") return ConfigVariant::kWiredHeadset;
  if (device == "telephony-tx" || device == "speaker-earpiece") {
    // Hearing-aid compatibility has a tuning of its own only for the handset; for other devices
    // hac is ignored.
    return hac ? ConfigVariant::kHandsetHac : ConfigVariant::kHandset;
  }
  if (bt_hearing_aid) {
    LOG(INFO) << __func__ << ": is_bt_hearing_aid_active: " << 1;
    return ConfigVariant::kBluetoothHeadset;
  }
  if (device == "usb-dock") return ConfigVariant::kDock;
  if (device == "bluetooth-sco-default" || device == "bluetooth-sco-headset" ||
      device == "bluetooth-sco-car-kit" || device == "bluetooth-a2dp-device" ||
      device == "bluetooth-a2dp-headphone" || device == "bluetooth-low-energy-headset") {
    return ConfigVariant::kBluetoothHeadset;
  }
  LOG(ERROR) << __func__ << ": Non-handled device " << device
             << ", sending default config (tablet stereo)";
  return ConfigVariant::kExternalSpeaker;
}

namespace {

// These strings become part of the tuning file names, so changing one means renaming the files in
// the resource folder.
const char* VariantName(Quorv3::ConfigVariant variant) {
  switch (variant) {
    case Quorv3::ConfigVariant::kSpeaker:
      return "speaker";
    case Quorv3::ConfigVariant::kExternalSpeaker:
      return "external_speaker";
    case Quorv3::ConfigVariant::kDock:
      return "dock";
    case Quorv3::ConfigVariant::kWiredHeadset:
      return "wired_headset";
    case Quorv3::ConfigVariant::kBluetoothHeadset:
      return "bluetooth_headset";
    case Quorv3::ConfigVariant::kHandset:
      return "handset";
    case Quorv3::ConfigVariant::kHandsetHac:
      return "handset_hac";
  }
  return "external_speaker";
}

}  // namespace

// For example, kDock gives "downlink_dock_config.pb".
std::string Quorv3::DownlinkFile(ConfigVariant variant) {
  return std::string("downlink_") + VariantName(variant) + "_config.pb";
}

std::string Quorv3::UplinkFile(ConfigVariant variant, bool aec, bool ns) {
  // The speaker's AEC-on tuning does not carry NS: with both it takes the
  // AEC-off file.
  const bool aec_on = aec && !(variant == ConfigVariant::kSpeaker && ns);
  // With AEC and NS both on, the speaker gives "uplink_speaker_aec_off_config.pb" and the handset
  // "uplink_handset_aec_on_config.pb". For variants other than the speaker, ns has no effect on
  // the name.
  return std::string("uplink_") + VariantName(variant) + (aec_on ? "_aec_on" : "_aec_off") +
         "_config.pb";
}

// An empty result stands for every kind of failure, including an unresolved path or no reader.
// Callers treat it as an error and send nothing.
std::vector<uint8_t> Quorv3::ReadTuningFile(const std::string& name) {
  const std::string path = utils::Resources::GetFilePath(kResourceFolder, name);
  if (path.empty() || file_reader_ == nullptr) return {};
  return file_reader_->GetConfig(path);
}

void Quorv3::UpdateDownlink(const std::string& device) {
  const ConfigVariant variant =
      GetConfigVariant(device, is_hac_enabled_, is_bt_hearing_aid_active_);
  const std::vector<uint8_t> bytes = ReadTuningFile(DownlinkFile(variant));
  if (bytes.empty()) {
    LOG(ERROR) << __func__ << ": Failed to read downlink config for device " << device;
    return;
  }
  if (!tuning_adapter_->WriteDownLinkTuningBuffer(bytes.data(), bytes.size())) {
    LOG(ERROR) << __func__ << ": Failed to send downlink config.";
  }
}

// The device is the output device here too, because uplink tuning is chosen by the same variant as
// the downlink.
void Quorv3::UpdateUplink(const std::string& device, bool aec, bool ns) {
  const ConfigVariant variant =
      GetConfigVariant(device, is_hac_enabled_, is_bt_hearing_aid_active_);
  const std::vector<uint8_t> bytes = ReadTuningFile(UplinkFile(variant, aec, ns));
  if (bytes.empty()) {
    LOG(ERROR) << __func__ << ": Failed to read uplink config for device " << device;
    return;
  }
  if (!tuning_adapter_->WriteUpLinkTuningBuffer(bytes.data(), bytes.size())) {
    LOG(ERROR) << __func__ << ": Failed to send uplink config.";
  }
}

std::optional<tutils::TelephonyRouteConfig> Quorv3::GetActiveRouteConfig(
    std::string_view use_case) const {
  for (const auto& route : routes_) {
    // The first match wins. New routes are put at the front of the list, so this is the most
    // recently added one.
    if (route.use_case == use_case) return route;
  }
  return std::nullopt;
}

// The caller must hold mutex_. Safe to call after any state change, since the files are sent only
// when the route differs from the last one, while volume and mutes are written each time.
void Quorv3::CheckAndUpdate() {
  if (dsp_mode_ != DspMode::kTelephonyQuorv3 || !is_card_online_) return;
  const auto playback = GetActiveRouteConfig(kVoipPlayback);
  const auto capture = GetActiveRouteConfig(kVoipCapture);
  std::string device;
  // The playback route names the output device directly. With only a capture route the output is
  // derived from the microphone.
  if (playback.has_value()) {
    device = playback->device;
  } else if (capture.has_value()) {
    device = OutputOfCaptureDevice(capture->device);
  } else {
    return;
  }
  // While playback is parked on the null sink nothing is written and the remembered route is kept.
  // Going from the speaker to "null-sink" and back with the same flags therefore writes volume and
  // mutes again, but not the files.
  if (device == "null-source" || device == "null-sink") {
    LOG(INFO) << __func__ << ": pass tuning due to middle switching";
    return;
  }
  // The AEC and NS flags come from the capture route alone; without one both count as off.
  const bool aec = capture.has_value() && capture->is_aec_enabled;
  const bool ns = capture.has_value() && capture->is_ns_enabled;
  if (!current_route_config_.has_value() || current_route_config_->device != device ||
      current_route_config_->is_aec_enabled != aec || current_route_config_->is_ns_enabled != ns) {
    current_route_config_ = TelephonyRouteConfig("", device, aec, ns);
    LOG(INFO) << __func__ << ": current_route_config_opt: " << current_route_config_->ToString()
              << ", is_hac_enabled_: " << is_hac_enabled_ << ", dsp_mode_: " << ToString(dsp_mode_);
    UpdateDownlink(device);
    UpdateUplink(device, aec, ns);
  }
  if (playback.has_value()) {
    // Zero volume is expressed as a mute, and the index is still written below. With only a
    // capture route the downlink is left alone.
    if (!volume_adapter_->SetDownlinkMute(voip_volume_ == 0.0f)) {
      LOG(ERROR) << __func__ << ": Failed to set downlink mute: volume " << voip_volume_;
    }
    // Without a curve the index is 0 whatever the volume.
    const int index = curve_ != nullptr ? curve_->GetVolumeIndex(device, voip_volume_) : 0;
    if (!volume_adapter_->SetDownlinkVolumeIndex(index)) {
      LOG(ERROR) << __func__ << ": Failed to set downlink volume index: volume " << voip_volume_;
    }
  }
  // Written on every pass, so a mute stored earlier is put in force again after a mode change or a
  // card restart.
  if (volume_adapter_->SetUplinkMute(mic_mute_)) {
    LOG(INFO) << __func__ << ": set uplink mute to : " << Bool(mic_mute_);
  } else {
    LOG(ERROR) << __func__ << ": Failed to set uplink mute : " << Bool(mic_mute_);
  }
}

bool Quorv3::UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                       const std::vector<TelephonyRouteConfig>& added) {
  std::lock_guard lock(mutex_);
  // Removal comes before insertion, so a route that is in both lists ends up present.
  std::erase_if(routes_, [&](const TelephonyRouteConfig& route) {
    return std::find(removed.begin(), removed.end(), route) != removed.end();
  });
  // Inserting at the front gives new routes precedence in GetActiveRouteConfig: a "voip-playback"
  // route added on "usb-headset" hides an older one on "speaker".
  routes_.insert(routes_.begin(), added.begin(), added.end());
  CheckAndUpdate();
  return true;
}

bool Quorv3::SetVoipVolume(float volume) {
  std::lock_guard lock(mutex_);
  // Stored in any mode. Outside the Quorv3 mode nothing is written now, and CheckAndUpdate applies
  // the value once that mode is entered.
  voip_volume_ = volume;
  if (dsp_mode_ == DspMode::kTelephonyQuorv3) {
    LOG(INFO) << __func__ << ": " << android::base::StringPrintf("%f", volume);
    CheckAndUpdate();
  } else {
    LOG(WARNING) << __func__ << ": unsupported dsp mode: " << ToString(dsp_mode_)
                 << ", bypass the volume update.";
  }
  return true;
}

bool Quorv3::SetMicMute(bool mute) {
  std::lock_guard lock(mutex_);
  // A repeated value is reported as success without a write.
  if (volume_adapter_ == nullptr || mute == mic_mute_) return true;
  // Stored before the write, so CheckAndUpdate sends the new value again on its next pass whatever
  // this write returns.
  mic_mute_ = mute;
  return volume_adapter_->SetUplinkMute(mute);
}

std::optional<bool> Quorv3::GetMicMute() {
  std::lock_guard lock(mutex_);
  if (volume_adapter_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid volume adapter";
    return std::nullopt;
  }
  // Asks the adapter rather than returning mic_mute_, which is just the last requested value.
  return volume_adapter_->GetUplinkMute();
}

void Quorv3::OnDspModePreChanged(DspMode mode) {
  std::lock_guard lock(mutex_);
  // Handles only leaving the Quorv3 mode. Changing dsp_mode_ already here keeps a routing or
  // volume update that arrives before the post callback from writing to the DSP. Resetting the
  // route makes the files go out again when the mode returns. Entering the mode is left to
  // OnDspModePostChanged.
  if (dsp_mode_ == DspMode::kTelephonyQuorv3 && mode != DspMode::kTelephonyQuorv3) {
    current_route_config_.reset();
    dsp_mode_ = mode;
  }
}

void Quorv3::OnDspModePostChanged(DspMode mode) {
  std::lock_guard lock(mutex_);
  // After leaving the Quorv3 mode the pre callback has already stored the new mode, so the post
  // callback ends here.
  if (mode == dsp_mode_) return;
  dsp_mode_ = mode;
  if (mode == DspMode::kTelephonyQuorv3) CheckAndUpdate();
}

void Quorv3::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  if (online == is_card_online_) return;
  is_card_online_ = online;
  if (online) {
    CheckAndUpdate();
  } else {
    // Forgets what was sent, so the files are written again once the card is back online.
    current_route_config_.reset();
  }
}

void Quorv3::OnHacStateChanged(bool enabled) {
  std::lock_guard lock(mutex_);
  is_hac_enabled_ = enabled;
}

void Quorv3::OnSinkMetadataChanged(
    std::string_view, const services::core::StreamManagerInterface::SinkMetadata& metadata) {
  // Needs no member state, so metadata without a hearing-aid track returns without taking the
  // lock.
  if (!tutils::HasBtHearingAidTrack(metadata)) return;
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": is_bt_hearing_aid_active_ = true";
  // The curve is switched before CheckAndUpdate so that the volume index written there is already
  // looked up with the hearing-aid setting.
  if (curve_ != nullptr) curve_->set_hearing_aid(true);
  is_bt_hearing_aid_active_ = true;
  CheckAndUpdate();
}

void Quorv3::Dump(const utils::DumpsysInfo& info) {
  {
    std::lock_guard lock(mutex_);
    utils::Dumpsys(info, LOG_TAG) << "Quorv3 Tuner:";
    const utils::DumpsysInfo inner = info.Deeper();
    utils::Dumpsys(inner, LOG_TAG) << "Voip Volume: " << voip_volume_;
    if (current_route_config_.has_value()) {
      utils::Dumpsys(inner, LOG_TAG) << "TelephonyRouteConfig: "
                                     << current_route_config_->ToString();
    }
    utils::Dumpsys(inner, LOG_TAG) << "is_hac_enabled_: " << is_hac_enabled_;
    utils::Dumpsys(inner, LOG_TAG) << "is_bt_hearing_aid_active_: " << is_bt_hearing_aid_active_;
    utils::Dumpsys(inner, LOG_TAG) << "is_card_online_: " << is_card_online_;
    utils::Dumpsys(inner, LOG_TAG) << "mic_mute_: " << Bool(mic_mute_);
    utils::Dumpsys(inner, LOG_TAG) << "dsp_mode_: " << ToString(dsp_mode_);
  }
  DumpToExtensions(info);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
