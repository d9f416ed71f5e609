// Brings the voice call in line with what the framework, the module and the sound card report. The
// entry points that change call state take mutex_, store the new value and hand over to private
// helpers that expect the lock to be held. Device selection follows the links of the telephony
// ports, SetUpPatches writes the chosen ends into the router and notes which end moved, and
// StartVoiceCall reads those notes to choose between a full start and a mere routing pass.
// Initialize has to come first, because the configuration ids are -1 until then. Mode, volume and
// mute are kept between calls, so an interrupted call can be restarted from them.
#define LOG_TAG "ASvc::Telephony"

#include "audio/hal/aidl/services/telephony/telephony.h"

#include <aidl/android/media/audio/common/AudioDeviceType.h>
#include <android-base/logging.h>

#include <tuple>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"

namespace vendor::zorbel::quenlith::audio::hal::services {

namespace {

using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioPortConfig;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::ndk::ScopedAStatus;
using utils::interactionlogger::Logger;
using TtyMode = Telephony::TelecomConfig::TtyMode;

// Used both to look the ports up in Initialize and to name them in the log of DeviceConfigIdOf.
constexpr char kTelephonyRx[] = "telephony-rx";
constexpr char kTelephonyTx[] = "telephony-tx";

const char* BoolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// Only stores its arguments; no port is looked up before Initialize. The router, the stream
// manager and the tuner are borrowed and must outlive this object, while the telephony
// configuration is owned.
Telephony::Telephony(audio::Router& router,
                     std::unique_ptr<audio::TelephonyConfiguration> telephony_configuration,
                     audio::tuner::TelephonyTuner* telephony_tuner,
                     audio::PathController* path_controller, utils::mixer::Mixer* mixer,
                     core::StreamManagerInterface& stream_manager,
                     audio::VoiceCall::RestartUseCases restart_use_cases)
    : router_(router),
      telephony_configuration_(std::move(telephony_configuration)),
      telephony_tuner_(telephony_tuner),
      voice_call_(path_controller, mixer, std::move(restart_use_cases)),
      stream_manager_(stream_manager) {}

Telephony::~Telephony() = default;

// Resolves all ids the call needs and takes the two sessions. It runs without mutex_, so it must
// finish before other threads can reach this object.
void Telephony::Initialize(int sound_card_id) {
  LOG(INFO) << __func__ << ": sound card ID = " << sound_card_id;
  audio::UseCaseManager& use_cases = router_.use_case_manager();
  audio::UseCase* uplink = use_cases.GetUseCase(std::string_view(kUplinkUseCase));
  audio::UseCase* downlink = use_cases.GetUseCase(std::string_view(kDownlinkUseCase));
  // LOG(FATAL) aborts the process, which is why both pointers can be dereferenced below without
  // another check.
  if (uplink == nullptr || downlink == nullptr) {
    LOG(FATAL) << __func__ << ": uplink_use_case = " << uplink
               << ", downlink_use_case = " << downlink;
  }
  // The port id doubles as the id of the port's static configuration, so it can be used for
  // patches and activation.
  uplink_config_id_ = uplink->port().id;
  downlink_config_id_ = downlink->port().id;
  // The holders are members, so the sessions stay with this object across calls rather than being
  // taken for each one.
  uplink_session_ = std::make_unique<audio::UseCase::SessionHolder>(*uplink, uplink_config_id_);
  downlink_session_ =
      std::make_unique<audio::UseCase::SessionHolder>(*downlink, downlink_config_id_);
  // Evaluated left to right and cut short at the first failure: the uplink is opened and acquired
  // before the downlink is touched.
  if (!uplink_session_->Open() || !uplink_session_->AcquireSession() ||
      !downlink_session_->Open() || !downlink_session_->AcquireSession()) {
    LOG(FATAL) << __func__ << ": failed to open and/or acquire uplink and/or downlink session";
  }

  // The pair comes back in argument order, so the sink name must stay first here, and the rx name
  // first in the next call.
  std::tie(null_sink_config_id_, null_source_config_id_) =
      RequirePortConfigs("null-sink", "null-source", "null sink and/or source");
  std::tie(telephony_rx_config_id_, telephony_tx_config_id_) =
      RequirePortConfigs(kTelephonyRx, kTelephonyTx, "telephony rx and/or tx");
  voice_call_.Initialize(sound_card_id);
}

std::pair<int32_t, int32_t> Telephony::RequirePortConfigs(const char* first, const char* second,
                                                       const char* what) {
  auto first_port = router_.GetPortDescriptor(std::string(first));
  auto second_port = router_.GetPortDescriptor(std::string(second));
  // Both descriptors are checked before either is dereferenced; the abort keeps an empty optional
  // from reaching the lines below.
  if (!first_port.has_value() || !second_port.has_value()) {
    LOG(FATAL) << "Initialize: no " << what << " port";
  }
  // A port's static configuration has the port's id.
  if (!router_.ContainsPortConfig(first_port->id) || !router_.ContainsPortConfig(second_port->id)) {
    LOG(FATAL) << "Initialize: no " << what << " config";
  }
  return {first_port->id, second_port->id};
}

ScopedAStatus Telephony::getSupportedAudioModes(std::vector<AudioMode>* _aidl_return) {
  *_aidl_return = {AudioMode::NORMAL, AudioMode::RINGTONE, AudioMode::IN_CALL,
                   AudioMode::IN_COMMUNICATION, AudioMode::CALL_SCREEN};
  std::string text;
  // The separator is added only once the text is non-empty, giving "NORMAL, RINGTONE, ..." without
  // a leading comma.
  for (AudioMode mode : *_aidl_return) text += (text.empty() ? "" : ", ") + toString(mode);
  LOG(INFO) << __func__ << ": " << text;
  return ScopedAStatus::ok();
}

// Records the mode, then starts or stops the call as the mode demands. The status reports only
// whether the mode was valid: a call screen whose call fails to start still returns ok, and
// started() tells the difference.
ScopedAStatus Telephony::switchAudioMode(AudioMode in_mode) {
  Logger& logger = Logger::GetInstance();
  logger.SetAudioMode(in_mode);
  auto entry = logger.CreateEntry(descriptor, __func__);
  entry->Put("in_mode", in_mode);
  // The unsigned cast lets one comparison refuse both ends: -3 becomes 4294967293, which is above
  // CALL_SCREEN.
  if (static_cast<uint32_t>(in_mode) > static_cast<uint32_t>(AudioMode::CALL_SCREEN)) {
    LOG(ERROR) << __func__ << ": invalid audio mode " << toString(in_mode);
    return entry->Finish(ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT));
  }
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": mode = " << toString(in_mode);
  // Stored even when no call starts now, since UpdateVoiceCallPatches and UpdateVoiceCallState
  // decide by it later.
  audio_mode_ = in_mode;
  // Comes before the switch, so the telephony configuration already has the new mode when the call
  // starts or stops.
  telephony_configuration_->SetMode(in_mode);
  switch (in_mode) {
    case AudioMode::CALL_SCREEN:
      // Call screening runs without real devices, so both ends go to the null ports. Patching
      // comes first because a call already running, say from IN_CALL, is then moved by
      // StartVoiceCall with a routing pass instead of a restart.
      SetUpPatches(null_sink_config_id_, null_source_config_id_);
      StartVoiceCall();
      break;
    case AudioMode::NORMAL:
    case AudioMode::IN_COMMUNICATION:
      StopVoiceCall();
      break;
    default:  // RINGTONE, IN_CALL: the call starts with the telephony patches.
      break;
  }
  return entry->Finish(ScopedAStatus::ok());
}

// Applies the fields that are set and returns the complete resulting state, so a request with only
// a TTY mode also gets the stored volume and HAC back.
ScopedAStatus Telephony::setTelecomConfig(const TelecomConfig& in_config,
                                          TelecomConfig* _aidl_return) {
  auto entry = Logger::GetInstance().CreateEntry(descriptor, __func__);
  entry->Put("in_config", in_config.toString());
  std::lock_guard lock(mutex_);
  LOG(INFO) << __func__ << ": in_config: " << in_config.toString();
  // Volume is checked before anything is stored, so a refused request leaves the TTY mode and HAC
  // untouched too.
  if (in_config.voiceVolume.has_value()) {
    const float volume = in_config.voiceVolume->value;
    // NaN compares false both ways: refused like any volume out of range.
    if (!(volume >= TelecomConfig::VOICE_VOLUME_MIN && volume <= TelecomConfig::VOICE_VOLUME_MAX)) {
      return entry->Finish(ScopedAStatus::fromExceptionCode(EX_ILLEGAL_ARGUMENT));
    }
    voice_volume_ = volume;
    if (telephony_tuner_ != nullptr) telephony_tuner_->SetVoiceVolume(volume);
  }
  if (in_config.ttyMode != TtyMode::UNSPECIFIED) {
    telephony_configuration_->SetTtyMode(in_config.ttyMode);
  }
  bool hac_changed = false;
  if (in_config.isHacEnabled.has_value()) {
    // Has to be compared before the setter overwrites the old value.
    hac_changed = in_config.isHacEnabled->value != telephony_configuration_->hac_enabled();
    telephony_configuration_->SetIsHacEnabled(in_config.isHacEnabled->value);
  }
  _aidl_return->voiceVolume = ::aidl::android::media::audio::common::Float{voice_volume_};
  _aidl_return->ttyMode = telephony_configuration_->tty_mode();
  _aidl_return->isHacEnabled =
      ::aidl::android::media::audio::common::Boolean{telephony_configuration_->hac_enabled()};
  // HAC affects the routing of a running call, so only a real change during a call costs a routing
  // pass. InvalidateLocked needs the router's mutex, taken after mutex_ as the lock order
  // requires.
  if (hac_changed && started_) {
    std::lock_guard router_lock(router_.mutex());
    router_.InvalidateLocked();
  }
  return entry->Finish(ScopedAStatus::ok());
}

// Recomputes both ends from the current telephony patches and moves the call's own patches there.
// If either end is refused it returns false without starting or rerouting the call. Outside
// IN_CALL the patches are only prepared, which counts as success.
bool Telephony::UpdateVoiceCallPatches() {
  std::lock_guard lock(mutex_);
  const int32_t sink = GetSinkConfigIdFromDownlink();
  const int32_t source = GetSourceConfigIdToUplink();
  if (!SetUpPatches(sink, source)) {
    LOG(ERROR) << __func__ << ": set up patches failed with sink " << sink << " and/or source "
               << source;
    return false;
  }
  return audio_mode_ == AudioMode::IN_CALL ? StartVoiceCall() : true;
}

void Telephony::SetMicMute(bool mute) {
  std::lock_guard lock(mutex_);
  // Kept as well as forwarded, because StartVoiceCall hands the stored value to the tuner again at
  // each full start.
  mic_mute_ = mute;
  if (telephony_tuner_ != nullptr) telephony_tuner_->SetMicMute(mute);
}

void Telephony::SetNonTerrestrialNetworksMode(bool enabled) {
  std::lock_guard lock(mutex_);
  // A repeated value ends here, so it neither stops nor starts anything.
  if (non_terrestrial_network_mode_ == enabled) return;
  non_terrestrial_network_mode_ = enabled;
  UpdateVoiceCallState();
}

void Telephony::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  subsystem_online_ = online;
  UpdateVoiceCallState();
}

// Takes mutex_, which is not recursive, so methods already holding it must read started_ directly.
bool Telephony::started() {
  std::lock_guard lock(mutex_);
  return started_;
}

// Linked ids whose configuration no longer exists, or that belong to something other than a
// device, are passed over.
int32_t Telephony::LinkedDeviceConfigId(int32_t config_id) {
  for (int32_t id : router_.GetLinkedConfigIds(config_id)) {
    std::optional<AudioPortConfig> config = router_.GetPortConfig(id);
    if (config.has_value() && config->ext.getTag() == AudioPortExt::Tag::device) return id;
  }
  return -1;
}

bool Telephony::IsUsbDeviceOrHeadset(int32_t config_id) {
  std::optional<AudioPortConfig> config = router_.GetPortConfig(config_id);
  // The tag must be checked before get, which is valid only for the union member that is currently
  // set.
  if (!config.has_value() || config->ext.getTag() != AudioPortExt::Tag::device) return false;
  const AudioDeviceDescription& type = config->ext.get<AudioPortExt::Tag::device>().device.type;
  if (type.connection != AudioDeviceDescription::CONNECTION_USB) return false;
  // Input and output types are both accepted, as the downlink's sink and the uplink's source are
  // tested through this one method.
  return type.type == AudioDeviceType::IN_DEVICE || type.type == AudioDeviceType::IN_HEADSET ||
         type.type == AudioDeviceType::OUT_DEVICE || type.type == AudioDeviceType::OUT_HEADSET;
}

// Only HCO moves the downlink off a USB device; in FULL or VCO the USB sink is kept.
int32_t Telephony::GetSinkConfigIdFromDownlink() {
  return DeviceConfigIdOf({"GetSinkConfigIdFromDownlink", telephony_rx_config_id_, kTelephonyRx,
                           "null sink", null_sink_config_id_, TtyMode::HCO, "speaker"});
}

// The mirror case for the uplink: VCO moves it from a USB source to the back microphones.
int32_t Telephony::GetSourceConfigIdToUplink() {
  return DeviceConfigIdOf({"GetSourceConfigIdToUplink", telephony_tx_config_id_, kTelephonyTx,
                           "null source", null_source_config_id_, TtyMode::VCO,
                           "back-microphones"});
}

// For example, with a USB headset on both sides and HCO set, the sink becomes the speaker's id
// while the source stays the headset's microphones. A side with no linked device gets its null
// port, so a call can start when only one telephony patch exists.
int32_t Telephony::DeviceConfigIdOf(const CallSide& side) {
  int32_t id = LinkedDeviceConfigId(side.telephony_config_id);
  if (id == -1) {
    LOG(VERBOSE) << side.operation << ": no device port bind to " << side.telephony_port
                 << ", bind to " << side.null_name;
    return side.null_config_id;
  }
  if (IsUsbDeviceOrHeadset(id) && telephony_configuration_->tty_mode() == side.tty_mode) {
    // When the replacement port does not exist, the USB device stays in use.
    if (auto port = router_.GetPortDescriptor(std::string(side.replacement_port))) {
      LOG(INFO) << side.operation << ": TtyMode::" << toString(side.tty_mode)
                << ", replace USB device/handset " << id << " with " << port->name << " "
                << port->id;
      id = port->id;
    }
  }
  return id;
}

// Compares the wanted ends with the current patches and asks the router only for what differs. The
// two changed flags are rewritten on each call and tell StartVoiceCall what moved. An empty patch,
// as before the first call, counts as changed.
bool Telephony::SetUpPatches(int32_t sink_config_id, int32_t source_config_id) {
  downlink_changed_ = downlink_patch_.sinkPortConfigIds.empty() ||
                      downlink_patch_.sinkPortConfigIds.front() != sink_config_id;
  uplink_changed_ = uplink_patch_.sourcePortConfigIds.empty() ||
                    uplink_patch_.sourcePortConfigIds.front() != source_config_id;
  if (!downlink_changed_ && !uplink_changed_) return true;
  // Points `patch` from `source` to `sink`; kept as it was when the router refuses.
  auto update = [this](AudioPatch& patch, int32_t source, int32_t sink) {
    // Starting from a copy keeps the patch's other fields, its id among them, so a later request
    // refers to the existing patch.
    AudioPatch requested = patch;
    requested.sourcePortConfigIds = {source};
    requested.sinkPortConfigIds = {sink};
    AudioPatch result;
    if (!router_.UpdateOrAddPatch(requested, result)) return false;
    patch = result;
    return true;
  };
  // The sides are independent: a refused downlink does not keep the uplink from moving. The
  // refused side keeps its old patch, so the next call sees the difference and tries again.
  bool ok = true;
  if (downlink_changed_ && !update(downlink_patch_, downlink_config_id_, sink_config_id)) {
    LOG(ERROR) << __func__ << ": failed to update downlink patch with sink " << sink_config_id;
    ok = false;
  }
  if (uplink_changed_ && !update(uplink_patch_, source_config_id, uplink_config_id_)) {
    LOG(ERROR) << __func__ << ": failed to update uplink patch with source " << source_config_id;
    ok = false;
  }
  return ok;
}

// A full start begins all three intervals at once, so each of its exits, failed or not, goes
// through here to end them.
void Telephony::StopIntervals(bool start_time) {
  if (start_time) start_time_.Stop();
  downlink_switching_time_.Stop();
  uplink_switching_time_.Stop();
}

// Either reroutes a running call or performs a full start. True also covers the cases where
// starting is put off, so callers must not take it to mean that the call is up.
bool Telephony::StartVoiceCall() {
  // Not an error: OnSoundCardStateChanged tries again through UpdateVoiceCallState when the card
  // is back.
  if (!subsystem_online_) {
    LOG(INFO) << __func__ << ": subsystem is not ready.";
    return true;
  }
  if (non_terrestrial_network_mode_) {
    LOG(INFO) << __func__ << ": non terrestrial networks mode, ignore";
    return true;
  }
  if (started_) {
    if (!downlink_changed_ && !uplink_changed_) return true;
    // Local copies remember which intervals to stop, since the flags are cleared before the
    // routing pass. Clearing them keeps a later call without new patches from routing again.
    const bool downlink = downlink_changed_, uplink = uplink_changed_;
    if (downlink) downlink_switching_time_.Start();
    if (uplink) uplink_switching_time_.Start();
    downlink_changed_ = uplink_changed_ = false;
    LOG(INFO) << __func__ << ": invalidate graph only";
    bool result;
    {
      // Scoped so that the router's mutex is held for the routing pass alone.
      std::lock_guard router_lock(router_.mutex());
      result = router_.InvalidateLocked();
    }
    if (downlink) downlink_switching_time_.Stop();
    if (uplink) uplink_switching_time_.Stop();
    return result;
  }
  start_time_.Start();
  downlink_switching_time_.Start();
  uplink_switching_time_.Start();
  // The tuner gets the stored values before activation, including those set while no call was up.
  if (telephony_tuner_ != nullptr) {
    telephony_tuner_->SetVoiceVolume(voice_volume_);
    telephony_tuner_->SetMicMute(mic_mute_);
  }
  bool voice_call_started;
  {
    // Held over activation and the start of the call; both ways out release the activating id
    // before the lock goes.
    std::unique_lock activation = router_.RequestActivateScopedLock(downlink_config_id_);
    if (!router_.Activate(downlink_config_id_, uplink_config_id_)) {
      LOG(ERROR) << __func__ << ": activate voice call port configs failed";
      router_.ReleaseActivatingConfigId();
      activation.unlock();
      StopIntervals(true);
      return false;
    }
    // The streams turn ACTIVE before the call is started, and the failure branch below has to put
    // them back to STANDBY.
    stream_manager_.UpdateStreamState(kUplinkUseCase, 0, State::ACTIVE);
    stream_manager_.UpdateStreamState(kDownlinkUseCase, 0, State::ACTIVE);
    voice_call_started = voice_call_.Start();
    if (!voice_call_started) {
      LOG(WARNING) << __func__ << ": start voice call failed, retry counter " << 0;
    }
    router_.ReleaseActivatingConfigId();
  }
  // Undoes the activation once the lock's scope has ended. started_ is still false, so a later
  // request makes a full new attempt.
  if (!voice_call_started) {
    LOG(ERROR) << __func__ << ": start voice call failed, deactivate";
    router_.Deactivate(downlink_config_id_, uplink_config_id_);
    stream_manager_.UpdateStreamState(kUplinkUseCase, 0, State::STANDBY);
    stream_manager_.UpdateStreamState(kDownlinkUseCase, 0, State::STANDBY);
    StopIntervals(true);
    return false;
  }
  // Reported only after a successful start; StopVoiceCall sends the matching stopped status.
  stream_manager_.UpdateStreamStartedStatus(kUplinkUseCase, 0);
  stream_manager_.UpdateStreamStartedStatus(kDownlinkUseCase, 0);
  started_ = true;
  LOG(INFO) << __func__ << ": voice call started";
  StopIntervals(true);
  return true;
}

// Takes the call down in the reverse direction: first the call itself, then the stream status,
// then the router's activation. The patches stay, so a restart with the same ends needs no patch
// request.
void Telephony::StopVoiceCall() {
  // An ordinary case, for example NORMAL set while no call is up.
  if (!started_) {
    LOG(WARNING) << __func__ << ": voice call has not been started yet";
    return;
  }
  voice_call_.Stop();
  stream_manager_.UpdateStreamStoppedStatus(kUplinkUseCase, 0);
  stream_manager_.UpdateStreamStoppedStatus(kDownlinkUseCase, 0);
  router_.Deactivate(downlink_config_id_, uplink_config_id_);
  stream_manager_.UpdateStreamState(kUplinkUseCase, 0, State::STANDBY);
  stream_manager_.UpdateStreamState(kDownlinkUseCase, 0, State::STANDBY);
  started_ = false;
  LOG(INFO) << __func__ << ": voice call stopped";
}

// Both obstacles must be gone before a start: a card coming online in non-terrestrial mode still
// takes the stop branch. Otherwise the stored mode decides, which brings back a call that was
// interrupted.
void Telephony::UpdateVoiceCallState() {
  if (non_terrestrial_network_mode_ || !subsystem_online_) {
    StopVoiceCall();
  } else if (audio_mode_ == AudioMode::IN_CALL || audio_mode_ == AudioMode::CALL_SCREEN) {
    StartVoiceCall();
  } else {
    LOG(INFO) << __func__ << ": no call active";
  }
}

void Telephony::Dump(const utils::DumpsysInfo& info) {
  // Held for the whole print, so the guarded fields shown belong to one moment; a start or stop in
  // progress delays the dump.
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, LOG_TAG) << "Telephony:";
  const utils::DumpsysInfo deeper = info.Deeper();
  voice_call_.Dump(deeper);
  utils::Dumpsys(deeper, LOG_TAG) << "Started: " << BoolText(started_);
  utils::Dumpsys(deeper, LOG_TAG) << "Downlink patch: " << downlink_patch_.toString();
  utils::Dumpsys(deeper, LOG_TAG) << "Uplink patch: " << uplink_patch_.toString();
  utils::Dumpsys(deeper, LOG_TAG) << "Downlink config ID: " << downlink_config_id_;
  utils::Dumpsys(deeper, LOG_TAG) << "Uplink config ID: " << uplink_config_id_;
  utils::Dumpsys(deeper, LOG_TAG) << "Null sink config ID: " << null_sink_config_id_;
  utils::Dumpsys(deeper, LOG_TAG) << "Null source config ID: " << null_source_config_id_;
  utils::Dumpsys(deeper, LOG_TAG) << "Voice call started: " << BoolText(started_);
  utils::Dumpsys(deeper, LOG_TAG) << "Mic muted: " << BoolText(mic_mute_);
  utils::Dumpsys(deeper, LOG_TAG) << "Voice volume: " << voice_volume_;
  utils::Dumpsys(deeper, LOG_TAG) << "Non Terrestrial Networks Mode: "
                                  << BoolText(non_terrestrial_network_mode_);
  utils::Dumpsys(deeper, LOG_TAG) << "Stats:";
  // The intervals sit one level below the other fields; the telephony configuration afterwards
  // returns to the outer level.
  const utils::DumpsysInfo stats = deeper.Deeper();
  utils::Dumpsys(stats, LOG_TAG) << "Start time: " << start_time_.ToString();
  utils::Dumpsys(stats, LOG_TAG) << "Downlink switching time: "
                                 << downlink_switching_time_.ToString();
  utils::Dumpsys(stats, LOG_TAG) << "Uplink switching time: " << uplink_switching_time_.ToString();
  telephony_configuration_->Dump(deeper);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services
