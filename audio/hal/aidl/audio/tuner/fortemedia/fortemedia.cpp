// Keeps the telephony DSP loaded with the tuning that fits the current call. Routing, stream,
// accessory, Bluetooth and mode events change state under mutex_ and mostly end in UpdateTuning,
// which checks that a load is possible, builds a configuration, fetches its data blocks from the
// parser and writes them through the tuning and volume adapters. Volume and mute setters reach the
// volume adapter directly and are remembered for the next load. Metrics on noise and microphones
// use background_noise_mutex_; where both locks are held, mutex_ is taken first. Raw tuning
// requests bypass this state and go to the tuning adapter.
#define LOG_TAG "AHal::ForteMedia"

#include "audio/hal/aidl/audio/tuner/fortemedia/fortemedia.h"

#include <android-base/logging.h>
#include <android-base/properties.h>
#include <android-base/stringprintf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "audio/hal/aidl/audio/tuner/fortemedia/runtime_tuning_request.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"
#include "platform/paths/path_resolver.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

namespace {

using ProcessState = TelephonyTuner::Extension::ProcessState;
using AudioMode = ::aidl::android::media::audio::common::AudioMode;

constexpr char kVornletKey[] = "audio.hal.internal.oxq.enabled";
constexpr char kVoiceStepsProperty[] = "ro.config.vc_call_vol_steps";
constexpr int32_t kDefaultVoiceSteps = 5;
constexpr int32_t kExpectedVoiceSteps = 7;
// The value passed to SetMcps while a tuning is being loaded; UpdateTuning switches to the
// configuration's own target at the end.
constexpr int kLoadMcps = 450;
// The order must match the indexes returned by GetIndexByUseCase, because Dump pairs these names
// with active_devices_ by position.
constexpr const char* kUseCaseNames[] = {"VoiceDownlink", "VoiceUplink", "VoipDownlink",
                                         "VoipUplink"};

const char* Bool(bool value) { return value ? "true" : "false"; }

std::string ToString(FvsamConfiguration::TuningType type) {
  switch (type) {
    case FvsamConfiguration::TuningType::kVoice:
      return "Voice";
    case FvsamConfiguration::TuningType::kVoip:
      return "Voip";
    default:
      return "Unknown";
  }
}

std::string Volume(float volume) { return android::base::StringPrintf("%f", volume); }

std::string ToString(const std::vector<CallSession>& sessions) {
  std::ostringstream out;
  out << "[";
  for (size_t i = 0; i < sessions.size(); ++i) {
    if (i != 0) out << ", ";
    out << "CallSession{id: " << sessions[i].id << ", call_status: " << sessions[i].status
        << ", session_type: " << sessions[i].type << "}";
  }
  out << "]";
  return out.str();
}

std::string ToString(const CallState& state) {
  return "ims: " + ToString(state.ims_sessions) + ", " + "cs: " + ToString(state.cs_sessions);
}

// A block the library handed out; refused when it is not one.
bool IsBlock(const void* data, int32_t size) { return data != nullptr && size > 0; }

}  // namespace

// Takes ownership of the five parts. The parser, configuration, volume adapter and curve may be
// null; the methods test for that and then skip the work, report failure or return a fallback.
ForteMedia::ForteMedia(std::unique_ptr<ForteMediaParserWrapper> parser,
                       std::unique_ptr<FvsamConfiguration> configuration,
                       std::unique_ptr<TelephonyTuningAdapter> tuning_adapter,
                       std::unique_ptr<TelephonyVolumeAdapter> volume_adapter,
                       std::unique_ptr<tutils::VoipVolumeCurve> curve)
    : parser_(std::move(parser)),
      configuration_(std::move(configuration)),
      tuning_adapter_(std::move(tuning_adapter)),
      volume_adapter_(std::move(volume_adapter)),
      curve_(std::move(curve)) {}

void ForteMedia::ParseConfig(const std::string& arguments) {
  for (const auto& [tag, value] : SplitArguments(arguments, __func__)) {
    if (tag == "MCPS_TABLE") {
      // Any value other than "y" turns the table off. The first MCPS_TABLE tag decides and later
      // ones are not looked at; without the tag the setting stays as it was.
      use_mcps_table_ = value == "y";
      return;
    }
  }
}

void ForteMedia::set_voice_call_only(bool voice_call_only) { voice_call_only_ = voice_call_only; }

void ForteMedia::set_timer_clock(utils::Timer::Clock clock) {
  // The noise query uses timer_ under this lock. Replacing the timer discards a measurement that
  // is still running in the old one.
  std::lock_guard lock(background_noise_mutex_);
  timer_ = utils::Timer(std::move(clock));
}

// The result indexes both active_devices_ and stream_started_. In voice-call-only mode the VoIP
// names give -1 like unknown ones, so callers skip them and VoIP never becomes the tuning type.
int ForteMedia::GetIndexByUseCase(std::string_view use_case) const {
  if (use_case == "voice-call-downlink") return 0;
  if (use_case == "voice-call-uplink") return 1;
  if (voice_call_only_) return -1;
  if (use_case == "voip-playback") return 2;
  if (use_case == "voip-capture") return 3;
  return -1;
}

bool ForteMedia::Initialize() {
  // A parser that cannot be initialised does not fail the tuner: its result is discarded and this
  // method still returns true. An empty folder is handed over as it is, without being resolved to
  // a path.
  if (parser_ != nullptr) {
    const std::string folder = utils::Resources::GetFolderPath("fortemedia");
    (void)parser_->Initialize(folder.empty() ? folder : platform::ResolvePath(folder));
  }
  std::lock_guard lock(mutex_);
  voice_volume_steps_ = android::base::GetIntProperty(kVoiceStepsProperty, kDefaultVoiceSteps);
  // Another count is logged but still used. With the property unset, the tuner works with 5 steps
  // and logs this warning.
  if (voice_volume_steps_ != kExpectedVoiceSteps) {
    LOG(WARNING) << __func__ << ": " << kVoiceStepsProperty << " isn't aligned ";
  }
  ResetTuningState();
  stream_started_ = {false, false, false, false};
  return true;
}

// Forgets the loaded tuning; the caller holds mutex_. Clearing current_config_ keeps UpdateTuning
// from skipping an equal configuration, and zeroing the counts and the rate makes it write the DSP
// configuration again. Routes, volumes and stream states are kept, but with no tuning type
// UpdateTuning refuses to load until a routing update chooses one.
void ForteMedia::ResetTuningState() {
  tuning_type_ = TuningType::kNone;
  current_config_ = FvsamConfiguration::kNoConfiguration;
  downlink_device_.clear();
  uplink_device_.clear();
  microphone_count_ = 0;
  sample_rate_ = 0;
  downlink_channels_ = 0;
}

// Applies removals before additions, so a route that changes device within one call ends on the
// new device. The voice or VoIP choice is then made from all the stored devices and not just from
// the routes passed in. Extensions are told before mutex_ is taken, and also when no stored device
// changes.
bool ForteMedia::UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                           const std::vector<TelephonyRouteConfig>& added) {
  DeliverRoutingUpdateToExtensions(removed, added);
  std::lock_guard lock(mutex_);
  bool changed = false;
  for (const auto& route : removed) {
    const int index = GetIndexByUseCase(route.use_case);
    // A removal counts only while its device is still the stored one. If the downlink has already
    // moved from speaker to handset, a late removal of speaker must not clear handset.
    if (index < 0 || active_devices_[index] != route.device) continue;
    active_devices_[index].clear();
    changed = true;
  }
  // Stays empty unless this call adds a VoIP capture route, so other routing changes leave the
  // echo and noise settings as they are.
  std::optional<std::pair<bool, bool>> voip_capture_flags;
  for (const auto& route : added) {
    const int index = GetIndexByUseCase(route.use_case);
    if (index < 0) continue;
    active_devices_[index] = route.device;
    changed = true;
    if (index == 3) voip_capture_flags = {route.is_aec_enabled, route.is_ns_enabled};
  }
  if (!changed) return true;
  // Voice needs both directions and takes precedence over VoIP, which needs just one. A voice
  // downlink alone, with no VoIP device, changes neither the tuning type nor the chosen devices
  // and returns true.
  if (!active_devices_[0].empty() && !active_devices_[1].empty()) {
    tuning_type_ = TuningType::kVoice;
    downlink_device_ = active_devices_[0];
    uplink_device_ = active_devices_[1];
    // A real downlink device ends the Bluetooth hearing aid state set by OnSinkMetadataChanged.
    // With null-sink the state must stay, because UpdateTuning accepts that device only while it
    // is set.
    if (downlink_device_ != "null-sink") {
      if (configuration_ != nullptr) configuration_->bt_hearing_aid_active = false;
      DeliverOnBtHearingAidChanged(false);
      if (curve_ != nullptr) curve_->set_hearing_aid(false);
    }
  } else if (!active_devices_[2].empty() || !active_devices_[3].empty()) {
    tuning_type_ = TuningType::kVoip;
    downlink_device_ = active_devices_[2];
    uplink_device_ = active_devices_[3];
    LOG(INFO) << __func__ << ": current_uplink_device_ = " << uplink_device_;
  } else {
    return true;
  }
  if (voip_capture_flags.has_value() && configuration_ != nullptr) {
    configuration_->voip_aec_enabled = voip_capture_flags->first;
    configuration_->voip_ns_enabled = voip_capture_flags->second;
  }
  return UpdateTuning();
}

bool ForteMedia::UpdateTuningConfiguration() {
  std::lock_guard lock(mutex_);
  // Without a downlink there is nothing to refresh, and this counts as success. That includes VoIP
  // with a capture device alone.
  if (downlink_device_.empty()) return true;
  LOG(INFO) << __func__ << ": update with device " << downlink_device_;
  return UpdateTuning();
}

// Requires mutex_ to be held. False means that nothing was loaded or that a write failed, so it is
// also the normal answer while a call is still being set up; many callers ignore it. The load is a
// fixed sequence that stops at the first failed write.
bool ForteMedia::UpdateTuning() {
  const DspMode mode = dsp_mode_.load();
  // Only kTelephony passes; kTelephonyQuorv3 is refused along with the non-telephony modes.
  if (mode != DspMode::kTelephony) {
    LOG(WARNING) << __func__ << ": unsupported dsp mode " << ToString(mode);
    return false;
  }
  if (tuning_type_ == TuningType::kNone) {
    LOG(WARNING) << __func__ << ": unsupported tuning type " << ToString(tuning_type_);
    return false;
  }
  const bool bt_hearing_aid = configuration_ != nullptr && configuration_->bt_hearing_aid_active;
  if (downlink_device_ == "null-source" || (downlink_device_ == "null-sink" && !bt_hearing_aid)) {
    LOG(WARNING) << __func__ << ": unsupported device " << downlink_device_;
    return false;
  }
  // A voice load waits until both streams have started, while one running stream is enough for
  // VoIP. When only the voice downlink has started, this returns false and the start of the uplink
  // triggers the load.
  const bool voip = tuning_type_ == TuningType::kVoip;
  if (voip ? !(stream_started_[2] || stream_started_[3])
           : !(stream_started_[0] && stream_started_[1])) {
    return false;
  }
  // Call screening loads no tuning blocks and only sets the microphone mute and the volume index.
  // A failed mute is logged and tolerated; a failed index makes the update fail.
  if (audio_mode_.load() == AudioMode::CALL_SCREEN) {
    if (volume_adapter_ == nullptr) return false;
    if (volume_adapter_->SetUplinkMute(mic_mute_)) {
      LOG(INFO) << __func__ << ": set uplink mute to : " << Bool(mic_mute_);
    } else {
      LOG(ERROR) << __func__ << ": failed to set uplink mute " << Bool(mic_mute_);
    }
    if (!volume_adapter_->SetDownlinkVolumeIndex(GetVoiceVolumeIndex())) {
      LOG(ERROR) << __func__ << ": failed to update call screen tuning";
      return false;
    }
    LOG(INFO) << __func__ << ": Update tuning for Call screen.";
    return true;
  }
  if (parser_ == nullptr || configuration_ == nullptr) {
    LOG(ERROR) << __func__ << ": configuration modules are not ready.";
    return false;
  }
  const std::optional<fvsam_param_mode_cfg_t> created =
      configuration_->Create(downlink_device_, uplink_device_, tuning_type_);
  if (!created.has_value()) {
    LOG(VERBOSE) << __func__ << ": Can't get valid tuning data by device: " << downlink_device_
                 << ", uplink_device: " << uplink_device_
                 << ", tuning type: " << ToString(tuning_type_);
    return false;
  }
  fvsam_param_mode_cfg_t config = *created;
  // An equal configuration ends here, before any write, so repeated events do not interrupt a
  // running call with a reload.
  if (config == current_config_) {
    LOG(VERBOSE) << __func__ << ": tuning isn't changed, do not update. " << ToString(config);
    return true;
  }
  LOG(INFO) << __func__ << ": new config {" << ToString(config) << "} , current config {"
            << ToString(current_config_) << "}";
  current_config_ = config;

  fvsam_param_info_t info;
  // Blocks that the parser leaves unset stay null with size 0, which IsBlock refuses below.
  std::memset(&info, 0, sizeof(info));
  if (!parser_->GetTuningParameters(&config, &info)) {
    LOG(WARNING) << __func__ << ": failed to get tuning parameters";
    return false;
  }
  // Kept for WriteReadBuffer, which returns it for a kGetDeviceId request.
  device_id_ = config.device_id;
  const int32_t channels = voip ? configuration_->GetDownlinkChannelCount(config) : 1;
  const int32_t microphones = configuration_->GetMicrophoneCount(config);
  const int32_t rate = config.sampling_rate;
  // Compares with the values last used for WriteConfiguration. A device change that keeps the
  // microphone count, rate and channels replaces the blocks alone, without a new configuration or
  // notices to the extensions.
  const bool changed =
      microphones != microphone_count_ || rate != sample_rate_ || channels != downlink_channels_;
  const int32_t target_mcps = use_mcps_table_
                                  ? static_cast<int32_t>(info.mcps)
                                  : configuration_->GetMcps(config, downlink_device_, tuning_type_);
  if (changed) {
    LOG(INFO) << __func__ << ": update tuning and configuration. "
              << "mic count: " << microphones << ", sample rate: " << rate
              << ", downlink channel: " << channels << ", target mcps: " << target_mcps;
  } else {
    LOG(INFO) << __func__ << ": Update tuning without configuration";
  }
  if (!tuning_adapter_->SetMcps(kLoadMcps)) {
    LOG(ERROR) << __func__ << ": failed to set mcps";
    return false;
  }
  // A voice call is held at index 0 while its blocks are replaced; the real index is set near the
  // end. VoIP keeps its index during the load.
  if (!voip && (volume_adapter_ == nullptr || !volume_adapter_->SetDownlinkVolumeIndex(0))) {
    LOG(ERROR) << __func__ << ": failed to set volume";
    return false;
  }
  if (changed) {
    microphone_count_ = microphones;
    sample_rate_ = rate;
    downlink_channels_ = channels;
    // Runs before WriteConfiguration, so a noise reading that is due comes from the DSP as it was
    // set up until now.
    UpdateAndDeliverBackgroundNoise();
    // The matching kLoaded notice follows only when every later write has succeeded.
    NotifyToExtensions(ProcessState::kBeforeLoad, rate);
    if (!tuning_adapter_->WriteConfiguration(microphones, rate, channels, channels)) {
      LOG(ERROR) << __func__ << ": failed to write voice config";
      return false;
    }
  }
  if (!IsBlock(info.uplink, info.uplink_size) ||
      !tuning_adapter_->WriteUpLinkTuningBuffer(info.uplink, info.uplink_size)) {
    LOG(ERROR) << __func__ << ": failed to set uplink tuning data";
    return false;
  }
  if (volume_adapter_ == nullptr || !volume_adapter_->SetUplinkMute(mic_mute_)) {
    LOG(ERROR) << __func__ << ": failed to set uplink mute " << Bool(mic_mute_);
    return false;
  }
  LOG(INFO) << __func__ << ": set uplink mute to : " << Bool(mic_mute_);
  if (!IsBlock(info.downlink, info.downlink_size) ||
      !tuning_adapter_->WriteDownLinkTuningBuffer(info.downlink, info.downlink_size)) {
    LOG(ERROR) << __func__ << ": failed to set downlink tuning data";
    return false;
  }
  if (channels == 2 && (!IsBlock(info.downlink2, info.downlink2_size) ||
                        !tuning_adapter_->WriteDownLinkTuningBuffer(info.downlink2,
                                                                    info.downlink2_size))) {
    LOG(ERROR) << __func__ << ": failed to set downlink tuning data 2";
    return false;
  }
  // Two channels need both volume tables in one write, so the second is appended directly to the
  // first: tables of 100 and 60 bytes would go out as 160 bytes. Both sizes are checked first
  // because the copies read exactly that many bytes.
  if (channels == 2) {
    if (!IsBlock(info.volume_table, info.volume_table_size) ||
        !IsBlock(info.volume_table2, info.volume_table2_size)) {
      LOG(ERROR) << __func__ << ": failed to set volume 2 table";
      return false;
    }
    std::vector<uint8_t> tables(static_cast<const uint8_t*>(info.volume_table),
                                static_cast<const uint8_t*>(info.volume_table) +
                                    info.volume_table_size);
    tables.insert(tables.end(), static_cast<const uint8_t*>(info.volume_table2),
                  static_cast<const uint8_t*>(info.volume_table2) + info.volume_table2_size);
    if (!tuning_adapter_->WriteVolumeTable(tables.data(), tables.size(), info.volume_table_a,
                                           info.volume_table_b)) {
      LOG(ERROR) << __func__ << ": failed to set volume 2 table";
      return false;
    }
  } else if (channels == 1) {
    if (!IsBlock(info.volume_table, info.volume_table_size) ||
        !tuning_adapter_->WriteVolumeTable(info.volume_table, info.volume_table_size,
                                           info.volume_table_a, info.volume_table_b)) {
      LOG(ERROR) << __func__ << ": failed to set volume table";
      return false;
    }
  }
  const int index = voip ? GetVoipVolumeIndex() : GetVoiceVolumeIndex();
  // Mute is set apart from the index because index 0 also stands for the lowest step that is not
  // silent. Only a volume of exactly zero mutes.
  const bool mute = (voip ? voip_volume_ : voice_volume_) == 0.0f;
  if (!volume_adapter_->SetDownlinkMute(mute) || !volume_adapter_->SetDownlinkVolumeIndex(index)) {
    LOG(ERROR) << __func__ << ": failed to SetDownlinkMute or SetDownlinkVolumeIndex ";
    return false;
  }
  // No second call is needed when the target equals the value already set for loading.
  if (target_mcps != kLoadMcps && !tuning_adapter_->SetMcps(target_mcps)) {
    LOG(ERROR) << __func__ << ": failed to set mcps";
    return false;
  }
  if (changed) NotifyToExtensions(ProcessState::kLoaded, rate);
  return true;
}

// Maps a volume from 0 to 1 to an index from 0 to steps - 1. With 7 steps, 0.5 gives 3.5, rounded
// up to 4, so index 3; 0.1 gives 1 and 0 gives 0, both index 0; 1.0 gives index 6. While
// throttled, 1.0 gives index 5, the same as the step below it, and lower volumes are unaffected.
int ForteMedia::GetVoiceVolumeIndex() {
  const float v = voice_volume_;
  const int32_t s = voice_volume_steps_;
  // Written as a negated range so that NaN, which fails both comparisons, is also caught and gives
  // index 0.
  if (!(v >= 0.0f && v <= 1.0f)) {
    LOG(WARNING) << __func__ << ": invalid voice volume " << v;
    return 0;
  }
  if (s < 1 || s > 1000000) {
    LOG(WARNING) << __func__ << ": invalid max voice volume steps " << s;
    return 0;
  }
  const int32_t d = std::min(static_cast<int32_t>(std::ceil(v * static_cast<float>(s))), s);
  if (d < s) return d == 0 ? 0 : d - 1;
  if (thermal_throttled_) {
    LOG(INFO) << __func__ << ": telephony thermal throttled ";
    // With a single step the subtraction gives -1, which the lower bound turns into 0.
    return std::max(s - 2, 0);
  }
  return s - 1;
}

int ForteMedia::GetVoipVolumeIndex() {
  if (curve_ == nullptr) {
    LOG(ERROR) << __func__ << ": invalid voip volume curve.";
    return 0;
  }
  // VoIP can run with a capture route alone. The curve still needs an output device, so one is
  // derived from the uplink device.
  const std::string device = !downlink_device_.empty()
                                 ? downlink_device_
                                 : tutils::GetDownlinkDeviceFromUplinkDevice(uplink_device_);
  return curve_->GetVolumeIndex(device, voip_volume_);
}

bool ForteMedia::SetVoiceVolume(float volume) {
  if (volume_adapter_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid volume adapter";
    return false;
  }
  std::lock_guard lock(mutex_);
  if (volume == voice_volume_) return true;
  if (audio_metric_ != nullptr) audio_metric_->UpdateVoiceVolume(volume);
  // Stored before the type and mode checks: a volume set outside a voice call returns true without
  // touching the DSP and is applied by the next voice load.
  voice_volume_ = volume;
  if (tuning_type_ != TuningType::kVoice) {
    LOG(INFO) << __func__ << ": current type is " << ToString(tuning_type_) << ", volume is "
              << volume;
    return true;
  }
  if (!IsTelephonyMode()) {
    LOG(INFO) << __func__ << ": bypass volume setting due to unsupported dsp mode. volume to "
              << volume;
    return true;
  }
  LOG(INFO) << __func__ << ": " << volume;
  UpdateAndDeliverBackgroundNoise();
  // Both calls are made before the results are combined, so a failed mute does not keep the index
  // from being set.
  const bool muted = volume_adapter_->SetDownlinkMute(volume == 0.0f);
  const bool indexed = volume_adapter_->SetDownlinkVolumeIndex(GetVoiceVolumeIndex());
  return muted && indexed;
}

bool ForteMedia::SetVoipVolume(float volume) {
  if (volume_adapter_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid volume adapter";
    return false;
  }
  std::lock_guard lock(mutex_);
  // Reported before the comparison, so the metric also receives repeated volumes; SetVoiceVolume
  // reports just changes.
  if (audio_metric_ != nullptr) audio_metric_->UpdateVoipVolume(volume);
  if (volume == voip_volume_) return true;
  voip_volume_ = volume;
  if (tuning_type_ != TuningType::kVoip) {
    LOG(WARNING) << __func__ << ": bypass volume setting due to tuning type "
                 << ToString(tuning_type_) << " is not Voip, volume: " << volume;
    return true;
  }
  if (!IsTelephonyMode()) {
    LOG(WARNING) << __func__ << ": bypass volume setting due to dsp mode "
                 << ToString(dsp_mode_.load()) << " is not Telephony, volume: " << volume;
    return true;
  }
  LOG(INFO) << __func__ << ": " << volume;
  UpdateAndDeliverBackgroundNoise();
  const bool muted = volume_adapter_->SetDownlinkMute(volume == 0.0f);
  const bool indexed = volume_adapter_->SetDownlinkVolumeIndex(GetVoipVolumeIndex());
  return muted && indexed;
}

bool ForteMedia::SetMicMute(bool mute) {
  if (volume_adapter_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid volume adapter";
    return false;
  }
  std::lock_guard lock(mutex_);
  // Remembered even when the adapter is not called, since UpdateTuning applies mic_mute_ with
  // every load. In voice-call-only mode a mute set outside a voice call therefore takes effect
  // when the call's tuning is loaded.
  mic_mute_ = mute;
  if (voice_call_only_ && tuning_type_ != TuningType::kVoice) {
    LOG(INFO) << __func__ << ": only support voice call, current is " << ToString(tuning_type_)
              << ", bypass it. ";
    return true;
  }
  return volume_adapter_->SetUplinkMute(mute);
}

// Asks the adapter and does not answer from mic_mute_. No value means that there is no volume
// adapter, or that a voice-call-only tuner is not in a voice call.
std::optional<bool> ForteMedia::GetMicMute() {
  if (volume_adapter_ == nullptr) {
    LOG(WARNING) << __func__ << ": invalid volume adapter";
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  if (voice_call_only_ && tuning_type_ != TuningType::kVoice) {
    LOG(INFO) << __func__ << ": only support voice call, current is " << ToString(tuning_type_)
              << ", return nullopt ";
    return std::nullopt;
  }
  return volume_adapter_->GetUplinkMute();
}

void ForteMedia::UpdateTelephonyThermalThrottle(bool throttled) {
  std::lock_guard lock(mutex_);
  if (throttled == thermal_throttled_) return;
  // The curve and the flag must both be updated before an index is computed below, because the
  // VoIP index comes from the curve and the voice index depends on the flag. Only the volume index
  // is rewritten; the tuning is not reloaded.
  if (curve_ != nullptr) curve_->set_thermal_throttled(throttled);
  thermal_throttled_ = throttled;
  LOG(INFO) << __func__ << ": telephony thermal throttle enabled:" << Bool(throttled);
  if (volume_adapter_ == nullptr) return;
  if (tuning_type_ == TuningType::kVoip) {
    (void)volume_adapter_->SetDownlinkVolumeIndex(GetVoipVolumeIndex());
  } else if (tuning_type_ == TuningType::kVoice) {
    (void)volume_adapter_->SetDownlinkVolumeIndex(GetVoiceVolumeIndex());
  }
}

void ForteMedia::OnThermalThrottleStateChanged(bool throttled) {
  UpdateTelephonyThermalThrottle(throttled);
}

std::optional<bool> ForteMedia::GetParameter(std::string_view key) {
  if (key == kVornletKey) {
    std::lock_guard lock(mutex_);
    if (configuration_ == nullptr) return std::nullopt;
    return configuration_->audio_vornlet_enabled();
  }
  return GetParameterFromExtensions(key);
}

void ForteMedia::SetParameter(std::string_view key, bool value) {
  if (key == kVornletKey) {
    std::lock_guard lock(mutex_);
    // After storing the switch, the tuning is rebuilt at once. The lock is released before the key
    // goes on to the extensions, which receive this key as well as others.
    if (configuration_ != nullptr) {
      configuration_->SetAudioVornletEnabled(value);
      UpdateTuning();
    }
  }
  SetParametersToExtensions(key, value);
}

void ForteMedia::OnStreamStarted(std::string_view use_case, int32_t) {
  std::lock_guard lock(mutex_);
  const int index = GetIndexByUseCase(use_case);
  // Repeated starts are ignored. The result of UpdateTuning is dropped because the first of two
  // voice streams is expected to be refused.
  if (index < 0 || stream_started_[index]) return;
  stream_started_[index] = true;
  UpdateTuning();
}

void ForteMedia::OnStreamStopped(std::string_view use_case, int32_t) {
  std::lock_guard lock(mutex_);
  const int index = GetIndexByUseCase(use_case);
  if (index < 0 || !stream_started_[index]) return;
  stream_started_[index] = false;
  // After a voice stream stops, this returns without loading, as both are required. VoIP goes on
  // with its remaining stream, if one is running.
  UpdateTuning();
}

void ForteMedia::OnAccessoryConnected(int port_id, const std::string& name) {
  std::lock_guard lock(mutex_);
  if (configuration_ == nullptr) return;
  LOG(INFO) << __func__ << ": " << port_id << " - " << name;
  accessories_.emplace_back(port_id, name);
  configuration_->accessory_name = name;
  UpdateTuning();
}

void ForteMedia::OnAccessoryDisconnected(int port_id) {
  std::lock_guard lock(mutex_);
  if (configuration_ == nullptr) return;
  auto it = std::find_if(accessories_.begin(), accessories_.end(),
                         [port_id](const auto& entry) { return entry.first == port_id; });
  // A port that was never reported as connected is ignored and leaves the tuning alone.
  if (it == accessories_.end()) return;
  LOG(INFO) << __func__ << ": " << port_id;
  configuration_->accessory_name.clear();
  UpdateTuning();
  accessories_.erase(it);
}

void ForteMedia::OnScoModeChanged(ScoMode mode) {
  std::lock_guard lock(mutex_);
  if (configuration_ == nullptr) return;
  const auto value = static_cast<uint8_t>(mode);
  // Repeated modes stop here, so that only a real change triggers an update.
  if (configuration_->sco_mode == value) return;
  configuration_->sco_mode = value;
  UpdateTuning();
}

void ForteMedia::OnScoNrecChanged(bool nrec) {
  std::lock_guard lock(mutex_);
  if (configuration_ == nullptr || configuration_->sco_nrec == nrec) return;
  configuration_->sco_nrec = nrec;
  UpdateTuning();
}

// Turns the Bluetooth hearing aid state on when an in-call capture track calls for it. It is not
// turned off here: a later voice route with a real downlink device does that. The flag is set
// before UpdateTuning because it makes null-sink an acceptable downlink.
void ForteMedia::OnSinkMetadataChanged(
    std::string_view use_case, const services::core::StreamManagerInterface::SinkMetadata& metadata) {
  if (use_case != "in-call-capture") return;
  std::lock_guard lock(mutex_);
  if (configuration_ == nullptr || configuration_->bt_hearing_aid_active ||
      !tutils::HasBtHearingAidTrack(metadata)) {
    return;
  }
  LOG(INFO) << __func__ << ": is_bt_hearing_aid = true";
  configuration_->bt_hearing_aid_active = true;
  DeliverOnBtHearingAidChanged(true);
  if (curve_ != nullptr) curve_->set_hearing_aid(true);
  UpdateTuning();
}

void ForteMedia::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  DeliverSoundCardStateToExtensions(online);
  if (online) return;
  LOG(INFO) << __func__ << ": reset dsp mode due to dsp is offline.";
  ResetTuningState();
  // With the mode unknown, the next OnDspModePostChanged counts as a change even if the DSP
  // returns to the mode it had, so it is not skipped.
  dsp_mode_ = DspMode::kUnknown;
}

void ForteMedia::OnDspModePreChanged(DspMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == dsp_mode_.load()) return;
  // Leaving telephony drops the tuning state and tells the extensions to release. dsp_mode_ still
  // holds the old mode at this point; OnDspModePostChanged stores the new one.
  if (dsp_mode_.load() == DspMode::kTelephony) {
    ResetTuningState();
    NotifyToExtensions(ProcessState::kRelease, 0);
  }
  DeliverDspModeToExtensions(mode, true);
}

void ForteMedia::OnDspModePostChanged(DspMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == dsp_mode_.load()) return;
  // Extensions hear of the mode before it is stored, and it must be stored before UpdateTuning,
  // which refuses to load while dsp_mode_ is not kTelephony.
  DeliverDspModeToExtensions(mode, false);
  dsp_mode_ = mode;
  UpdateTuning();
  LOG(INFO) << __func__ << ": Changed dsp mode as " << ToString(mode);
}

void ForteMedia::OnCellularInfoChanged(const CellularInfo& info) {
  {
    // Held just for the assignment, since UpdateTuningConfiguration takes mutex_ itself and would
    // otherwise lock it twice.
    std::lock_guard lock(mutex_);
    if (configuration_ == nullptr) return;
    configuration_->cellular_info = info;
  }
  if (!UpdateTuningConfiguration()) LOG(WARNING) << __func__ << ": Failed to update tuning.";
}

void ForteMedia::OnScreenRotationChanged(ScreenRotation rotation) {
  {
    std::lock_guard lock(mutex_);
    if (configuration_ == nullptr) return;
    configuration_->screen_rotation = static_cast<int32_t>(rotation);
  }
  if (!UpdateTuningConfiguration()) LOG(WARNING) << __func__ << ": Failed to update tuning.";
}

void ForteMedia::OnTtyModeChanged(TtyMode mode) {
  std::lock_guard lock(mutex_);
  // Only stored; the value is there for the next update that another event triggers.
  if (configuration_ != nullptr) configuration_->tty_mode = static_cast<int32_t>(mode);
}

void ForteMedia::OnHacStateChanged(bool enabled) {
  std::lock_guard lock(mutex_);
  hac_enabled_ = enabled;
  // Selects handset device 1 with hearing aid compatibility on and 0 with it off. No update is
  // triggered here.
  if (configuration_ != nullptr) configuration_->handset_device_id = enabled ? 1 : 0;
}

void ForteMedia::OnAudioModeChanged(AudioMode mode) {
  std::lock_guard lock(mutex_);
  // Set before the reports below, because the noise update reads it to see that communication has
  // ended and then clears its counters.
  audio_mode_ = mode;
  if (mode == AudioMode::NORMAL && in_communication_.load()) {
    GetAndDeliverMicrophoneState(false);
    UpdateAndDeliverBackgroundNoise();
  }
  if (audio_metric_ != nullptr) audio_metric_->SetAudioMode(mode);
  // Ringing and cellular calls leave the flag alone, so a VoIP call that goes from
  // IN_COMMUNICATION through RINGTONE to NORMAL is still reported when it ends. Other modes set or
  // clear it.
  if (mode != AudioMode::RINGTONE && mode != AudioMode::IN_CALL) {
    in_communication_ = mode == AudioMode::IN_COMMUNICATION;
  }
}

void ForteMedia::OnCallStateChanged(const CallState& state) {
  const bool active = !state.ims_sessions.empty() || !state.cs_sessions.empty();
  // Must be stored before the noise update, which reads it to decide whether to restart its timer.
  // The reports are made once, on the change from some session to none.
  call_active_ = active;
  if (active != last_call_active_) {
    LOG(INFO) << __func__ << ": " << ToString(state);
    if (!active) {
      GetAndDeliverMicrophoneState(true);
      UpdateAndDeliverBackgroundNoise();
    }
  }
  last_call_active_ = active;
}

void ForteMedia::GetAndDeliverMicrophoneState(bool voice_call) {
  if (!IsTelephonyMode()) {
    LOG(INFO) << __func__ << ": bypass write microphone status atom due to unsupported dsp mode.";
    return;
  }
  if (audio_metric_ == nullptr) return;
  int word = 0;
  // If the DSP cannot be read, nothing is reported and the last state stays. The lock is taken
  // afterwards, as it protects the stored state that Dump also prints.
  if (!tuning_adapter_->GetParameter(kMicrophoneStatusParameter, word)) return;
  std::lock_guard lock(background_noise_mutex_);
  last_microphone_state_ = microphone_interpreter_.GetState(static_cast<uint32_t>(word));
  LOG(INFO) << __func__ << ": " << last_microphone_state_.ToString();
  audio_metric_->WriteMicrophoneState(voice_call, last_microphone_state_.broken,
                                      last_microphone_state_.degraded);
  if (voice_call) audio_metric_->WriteAmsIncrease(last_microphone_state_.ams_count);
}

// Adds up call time and reads the noise level from the DSP once more than one period has passed;
// between readings the last level is reported again. With a period P, 2.5 P of call time gives one
// reading and carries 0.5 P over. Once no call is active, the time and the level are reset after
// this last report.
void ForteMedia::UpdateAndDeliverBackgroundNoise() {
  if (!IsTelephonyMode()) {
    LOG(INFO) << __func__ << ": bypass background noise query due to unsupported dsp mode.";
    return;
  }
  if (audio_metric_ == nullptr) return;
  std::lock_guard lock(background_noise_mutex_);
  if (timer_.IsStarted()) {
    timer_.Stop();
    // Capped at 1073741823, half of the int32_t range, so that the cast from 64 bits cannot
    // overflow and room is left for the time already added up.
    accumulated_ms_ += static_cast<int32_t>(
        std::min<int64_t>(timer_.GetElapsedMs(), std::numeric_limits<int32_t>::max() / 2));
  }
  int level = last_background_noise_;
  if (accumulated_ms_ > kBackgroundNoisePeriodMs) {
    LOG(DEBUG) << __func__ << ": passed background noise threshold: " << accumulated_ms_ << "/"
               << kBackgroundNoisePeriodMs << " ms.";
    level = -1;
    if (!tuning_adapter_->GetParameter(kBackgroundNoiseParameter, level)) {
      LOG(WARNING) << __func__ << ": Cannot get background noise";
      // Set again because a failed read may have written to level. -1 is then reported and kept as
      // the last level.
      level = -1;
    }
    last_background_noise_ = level;
    accumulated_ms_ %= kBackgroundNoisePeriodMs;
  }
  audio_metric_->UpdateBackgroundNoise(level);
  if (!call_active_.load() && audio_mode_.load() != AudioMode::IN_COMMUNICATION) {
    accumulated_ms_ = 0;
    last_background_noise_ = -1;
    LOG(DEBUG) << __func__ << ": call is not active.";
  } else {
    timer_.Start();
    LOG(DEBUG) << __func__ << ": call is active.";
  }
}

bool ForteMedia::WriteBuffer(const void* request, size_t size) {
  if (size == 0 || request == nullptr || tuning_adapter_ == nullptr) return false;
  uint32_t declared = 0;
  const std::optional<TuningRequest> parsed = ParseTuningRequest(request, size, &declared);
  if (!parsed.has_value()) {
    // The expected size is added in 64 bits, so a declared size near 4294967295 does not wrap. A
    // request shorter than the header has no declared size to show and logs 0.
    LOG(WARNING) << __func__ << ": invalid content size. "
                 << (size < TuningRequest::kHeaderSize ? 0 : uint64_t{declared} + 12) << ", "
                 << size << " payload_size " << declared;
    return false;
  }
  LOG(INFO) << __func__ << ": " << ToString(parsed->opcode) << " sz " << size;
  switch (parsed->opcode) {
    case TuningOperatorCode::kSetBulk:
      return tuning_adapter_->SetBulk(parsed->payload, parsed->payload_size);
    case TuningOperatorCode::kSetParameter: {
      // The value takes the first four bytes of the payload; further bytes are ignored.
      if (parsed->payload_size < sizeof(uint32_t)) {
        LOG(WARNING) << __func__ << ": no value for parameter " << parsed->parameter_id;
        return false;
      }
      uint32_t value = 0;
      // Copied bytewise because the payload need not be aligned for a uint32_t.
      std::memcpy(&value, parsed->payload, sizeof(value));
      return tuning_adapter_->SetParameter(parsed->parameter_id, static_cast<int>(value));
    }
    default:
      LOG(WARNING) << __func__ << ": unsupported opcode. " << static_cast<int32_t>(parsed->opcode);
      return false;
  }
}

// reply_size is the room in reply on entry and the number of bytes written on success. On failure
// neither it nor the reply buffer is changed.
bool ForteMedia::WriteReadBuffer(const void* request, size_t size, void* reply,
                                 size_t& reply_size) {
  if (request == nullptr || reply == nullptr || tuning_adapter_ == nullptr || reply_size == 0) {
    return false;
  }
  uint32_t declared = 0;
  const std::optional<TuningRequest> parsed = ParseTuningRequest(request, size, &declared);
  if (!parsed.has_value()) {
    LOG(WARNING) << __func__ << ": invalid content size. "
                 << (size < TuningRequest::kHeaderSize ? 0 : uint64_t{declared} + 12) << ", "
                 << declared << ", " << size;
    return false;
  }
  LOG(INFO) << __func__ << ": " << ToString(parsed->opcode) << " sz " << size;
  switch (parsed->opcode) {
    case TuningOperatorCode::kGetBulk:
    case TuningOperatorCode::kSetGetBulk: {
      if (parsed->payload_size == 0) {
        LOG(ERROR) << __func__ << ": invalid parameter for " << ToString(parsed->opcode);
        return false;
      }
      // The answer goes to a buffer of its own first, since its length is known only after the
      // call. With room for 4 bytes and an answer of 8, the request fails and the caller's buffer
      // stays untouched.
      std::vector<uint8_t> scratch(kBulkReplyRoom, 0);
      size_t answer = scratch.size();
      if (!tuning_adapter_->SetGetBulk(parsed->payload, parsed->payload_size, scratch.data(),
                                       answer)) {
        return false;
      }
      if (answer > reply_size || answer > scratch.size()) {
        LOG(WARNING) << __func__ << ": insufficient memory.";
        return false;
      }
      std::memcpy(reply, scratch.data(), answer);
      reply_size = answer;
      return true;
    }
    case TuningOperatorCode::kGetDeviceId: {
      if (reply_size < sizeof(int32_t)) return false;
      // Read atomically, without mutex_, so the request does not wait for a tuning load in
      // progress. It is the device of the last configuration for which the parser found
      // parameters.
      const int32_t id = device_id_.load();
      std::memcpy(reply, &id, sizeof(id));
      reply_size = sizeof(id);
      return true;
    }
    case TuningOperatorCode::kGetParameter: {
      if (reply_size < sizeof(uint32_t)) {
        LOG(WARNING) << __func__ << ": insufficient memory.";
        return false;
      }
      int value = 0;
      if (!tuning_adapter_->GetParameter(parsed->parameter_id, value)) return false;
      const auto word = static_cast<uint32_t>(value);
      std::memcpy(reply, &word, sizeof(word));
      reply_size = sizeof(word);
      return true;
    }
    default:
      LOG(WARNING) << __func__ << ": unsupported opcode. " << static_cast<int32_t>(parsed->opcode);
      return false;
  }
}

void ForteMedia::Dump(const utils::DumpsysInfo& info) {
  {
    std::lock_guard lock(mutex_);
    utils::Dumpsys(info, LOG_TAG) << "ForteMedia Tuner:";
    const utils::DumpsysInfo inner = info.Deeper();
    utils::Dumpsys(inner, LOG_TAG) << "Current Mic Count: " << microphone_count_
                                   << ", Sample Rate: " << sample_rate_
                                   << ", Downlink Channel: " << downlink_channels_
                                   << ", Tuning Type: " << ToString(tuning_type_);
    utils::Dumpsys(inner, LOG_TAG) << "Is Voice Call Only: " << Bool(voice_call_only_);
    if (configuration_ != nullptr) {
      utils::Dumpsys(inner, LOG_TAG)
          << "FvsamConfiguration : [" << " IsSpeakerRotationSupported: "
          << Bool(configuration_->speaker_rotation_supported())
          << ", ShouldBoostUsbSwbClock: " << Bool(configuration_->boost_usb_swb_clock())
          << ", ShouldBoostHandsetSwbClock: " << Bool(configuration_->boost_handset_swb_clock())
          << ", VoipProcessedRate: " << configuration_->voip_processed_rate()
          << ", ConnectedAccessoryName: " << configuration_->accessory_name << "]";
    }
    utils::Dumpsys(inner, LOG_TAG) << "Use MCPS Table: " << Bool(use_mcps_table_);
    utils::Dumpsys(inner, LOG_TAG) << "Voice Volume: " << Volume(voice_volume_);
    utils::Dumpsys(inner, LOG_TAG) << "Voip Volume: " << Volume(voip_volume_);
    {
      // Nested inside mutex_, the same order as in the volume setters; taking the two locks the
      // other way round could deadlock with them.
      std::lock_guard diagnostics(background_noise_mutex_);
      utils::Dumpsys(inner, LOG_TAG) << "Last Reported Microphone State: "
                                     << last_microphone_state_.ToString();
    }
    utils::Dumpsys(inner, LOG_TAG) << "Internal Use Case Active Device:";
    const utils::DumpsysInfo devices = inner.Deeper();
    for (int i = 0; i < kUseCases; ++i) {
      utils::Dumpsys(devices, LOG_TAG)
          << kUseCaseNames[i] << ": "
          << (active_devices_[i].empty() ? std::string("(empty)") : active_devices_[i]);
    }
    utils::Dumpsys(inner, LOG_TAG) << "Voice volume steps = " << voice_volume_steps_;
    if (curve_ != nullptr) curve_->Dump(inner);
    if (configuration_ != nullptr) {
      utils::Dumpsys(inner, LOG_TAG) << "Audio Vornlet enabled: "
                                     << Bool(configuration_->audio_vornlet_enabled());
    }
    utils::Dumpsys(inner, LOG_TAG) << "Dsp mode: " << ToString(dsp_mode_.load());
  }
  // Runs after mutex_ has been released, so the extensions' dumps do not hold up tuning.
  DumpToExtensions(info);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
