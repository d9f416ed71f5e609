// Connects telephony events, routing and settings to the core, and carries out the core's load and
// enable requests through the adapter. Public entry points take mutex_, store the new facts and
// update the core; the private helpers expect the lock to be held. Core requests come back within
// the same call into Load and Enable, which in downlink-only mode share one module between the
// cellular call and VoIP. A call ends in a fixed order: usage record, stopping state, core update,
// stopped state, reset.
#define LOG_TAG "AHal::PellavoxWrapper"

#include "audio/hal/aidl/audio/tuner/pellavox/pellavox_wrapper.h"

#include <aidl/android/media/audio/common/Boolean.h>
#include <android-base/logging.h>
#include <android-base/parsebool.h>
#include <android-base/properties.h>
#include <android-base/strings.h>

#include <algorithm>
#include <thread>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/tuner/tutils/text.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx {

namespace {

using Type = Pellavox::SupportedType;
using Runtime = Pellavox::RuntimeState;
using ::aidl::android::hardware::audio::core::VendorParameter;
using ::aidl::android::media::audio::common::Boolean;

constexpr std::chrono::milliseconds kMuteSettle{20};
constexpr int64_t kMillisecondsPerSecond = 1000;
// The order of this list, of the dump names and of use_cases_ must agree with TrackedUseCase,
// because UpdateRouting finds an entry by position and the handlers by enum value.
constexpr const char* kTrackedNames[] = {"voice-call-downlink", "voice-call-uplink",
                                          "in-call-capture", "voip-playback"};
constexpr const char* kTrackedDumpNames[] = {"VoiceDownlink", "VoiceUplink", "InCallCapture",
                                             "VoipPlayback"};

const char* Bool(bool value) { return value ? "true" : "false"; }

size_t Index(Type type) { return static_cast<size_t>(type); }

// Sample rates to bands; "NA" ends the list. None for an invalid element.
std::optional<std::vector<Band>> ParseBands(const std::string& value, const char* function) {
  std::vector<Band> bands;
  for (const std::string& element : android::base::Split(value, "|")) {
    if (element == "NA") break;
    const std::optional<int32_t> rate = tutils::ParseNumber(element);
    if (!rate.has_value()) {
      LOG(WARNING) << function << ": invalid band value " << element;
      return std::nullopt;
    }
    const Band band = PellavoxWrapper::SampleRateToBand(*rate);
    // Rates without a band are dropped and the rest kept: 8000|44100|16000 gives NB and WB.
    if (band != Band::UNKNOWN) bands.push_back(band);
  }
  return bands;
}

// Unlike an unlisted sample rate, an unlisted name rejects the whole value, and the caller then
// keeps the list it had. NA ends the list, and on its own it gives an empty one.
std::optional<std::vector<Rat>> ParseRats(const std::string& value) {
  static const std::pair<const char*, Rat> kNames[] = {
      {"VOLTE", Rat::VOLTE}, {"CDMA", Rat::CDMA},     {"WCDMA", Rat::WCDMA},
      {"GSM", Rat::GSM},     {"VOWIFI", Rat::VOWIFI}, {"VONR", Rat::VONR}};
  std::vector<Rat> rats;
  for (const std::string& element : android::base::Split(value, "|")) {
    if (element == "NA") break;
    auto it = std::find_if(std::begin(kNames), std::end(kNames),
                           [&](const auto& entry) { return element == entry.first; });
    if (it == std::end(kNames)) {
      LOG(WARNING) << "ParseUnsupportedRats: invalid rat value " << element;
      return std::nullopt;
    }
    rats.push_back(it->second);
  }
  return rats;
}

bool AnySession(const CallState& state, const std::function<bool(const CallSession&)>& test) {
  return std::any_of(state.ims_sessions.begin(), state.ims_sessions.end(), test) ||
         std::any_of(state.cs_sessions.begin(), state.cs_sessions.end(), test);
}

std::string DspModeName(DspMode mode) {
  return static_cast<int32_t>(mode) > 3 ? "Unknown" : ToString(mode);
}

bool IsTelephony(DspMode mode) {
  return mode == DspMode::kTelephony || mode == DspMode::kTelephonyQuorv3;
}

}  // namespace

Band PellavoxWrapper::SampleRateToBand(int32_t sample_rate) {
  switch (sample_rate) {
    case 8000: return Band::NB;
    case 16000: return Band::WB;
    case 32000: return Band::SWB;
    case 48000: return Band::FB;
    default: return Band::UNKNOWN;
  }
}

// The core only stores the pointer to this object here, so no request reaches Load or Enable
// before the adapter is set. Without a sleep function the calling thread really sleeps.
PellavoxWrapper::PellavoxWrapper(std::unique_ptr<PellavoxAdapter> adapter,
                                 const std::string& arguments, metric::AudioMetric* audio_metric,
                                 Sleep sleep, utils::Timer::Clock clock)
    : core_(this),
      adapter_(std::move(adapter)),
      audio_metric_(audio_metric),
      sleep_(sleep ? std::move(sleep)
                   : Sleep([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); })),
      enable_timer_(std::move(clock)) {
  std::lock_guard lock(mutex_);
  record_.is_ignored = true;
  ParseConfig(arguments);
  // Three results matter: true means unsupported, false means supported, and a value that does not
  // parse means supported but with no property to change, so SetValue refuses the supported key.
  const android::base::ParseBoolResult unsupported =
      android::base::ParseBool(android::base::GetProperty(kUnsupportedProperty, ""));
  unsupported_property_present_ = unsupported != android::base::ParseBoolResult::kError;
  core_.supported = unsupported != android::base::ParseBoolResult::kTrue;
  core_.ui_enabled = android::base::GetBoolProperty(kEnabledProperty, true);
}

// Reads the first token of the form PVX=key:value,key:value and ignores the others.
// PVX=VoIPMode:Dl,SupportBWE:y,UnsupportBands:32000|48000 selects downlink-only mode, turns
// bandwidth extension support on and lists SWB and FB. Unknown keys and unknown VoIPMode values
// change nothing.
void PellavoxWrapper::ParseConfig(const std::string& arguments) {
  for (const std::string& token : android::base::Split(arguments, " ")) {
    const std::vector<std::string> pair = android::base::Split(token, "=");
    if (pair.size() != 2 || pair[0] != "PVX") continue;
    for (const std::string& item : android::base::Split(pair[1], ",")) {
      const std::vector<std::string> entry = android::base::Split(item, ":");
      // A malformed item ends the parsing, but the settings read before it stay in force.
      if (entry.size() != 2) return;
      const std::string& key = entry[0];
      const std::string& value = entry[1];
      if (key == "VoIPMode") {
        if (value == "Dl") voip_mode_ = VoipMode::kDlOnly;
        if (value == "Both") voip_mode_ = VoipMode::kBoth;
        if (value == "Unsupported") voip_mode_ = VoipMode::kUnsupported;
      } else if (key == "SupportBWE") {
        support_bwe_ = value == "y";
      } else if (key == "UnsupportBands") {
        if (auto bands = ParseBands(value, "ParseUnsupportedBands")) {
          core_.unsupported_bands = std::move(*bands);
        }
      } else if (key == "UnsupportRats") {
        if (auto rats = ParseRats(value)) core_.unsupported_rats = std::move(*rats);
      } else if (key == "ExSharedBands") {
        if (auto bands = ParseBands(value, "ParseExcludedShareModuleBands")) {
          excluded_bands_ = std::move(*bands);
        }
      }
    }
    return;
  }
}

bool PellavoxWrapper::Ready() const {
  if (adapter_ != nullptr) return true;
  LOG(DEBUG) << "service isn't ready.";
  return false;
}

bool PellavoxWrapper::CellCallRuns() const {
  return core_.client(Type::kCell).runtime_state != Runtime::kStopped;
}

bool PellavoxWrapper::VoipRuns() const {
  return core_.client(Type::kVoip).runtime_state != Runtime::kStopped;
}

void PellavoxWrapper::UpdateCore() {
  // The module state goes first: an off is sent while the module is still loaded, and a fresh load
  // then applies the state just stored.
  core_.UpdatePvxState();
  core_.UpdatePvxLoadState();
}

// --- Acting on the DSP ---

int32_t PellavoxWrapper::Load(Pellavox::SupportedType type, bool load) {
  // Called by the core during an update, with mutex_ already held. With VoIP unsupported the
  // cellular call has the module to itself; in downlink-only mode requests go through the sharing
  // logic. Other combinations are refused, and the core then keeps its load state and asks again
  // on a later update.
  if (voip_mode_ == VoipMode::kUnsupported && type == Type::kCell) {
    return HandlePvxLoadOnVoice(load);
  }
  if (voip_mode_ == VoipMode::kDlOnly) {
    LOG(DEBUG) << "HandlePvxLoadForDls: " << Pellavox::SupportedTypeToString(type) << " "
               << Bool(load);
    requested_load_[Index(type)] = load;
    return UpdatePvxLoadForDls();
  }
  return kNoSys;
}

int32_t PellavoxWrapper::Enable(Pellavox::SupportedType type, bool on) {
  if (voip_mode_ == VoipMode::kUnsupported && type == Type::kCell) return HandlePvxEnable(on);
  if (voip_mode_ == VoipMode::kDlOnly) {
    LOG(DEBUG) << "HandlePvxEnableForDls: " << Pellavox::SupportedTypeToString(type) << " "
               << Bool(on);
    requested_enable_[Index(type)] = on;
    return UpdatePvxEnableForDls();
  }
  return kNoSys;
}

int32_t PellavoxWrapper::HandlePvxLoadOnVoice(bool load) {
  if (!adapter_->Mute(true)) {
    LOG(ERROR) << __func__ << ": failed to mute[true]";
    return kNoSys;
  }
  sleep_(kMuteSettle);
  if (!adapter_->Load(load)) {
    LOG(ERROR) << __func__ << ": failed to load or unload.";
    return kNoSys;
  }
  if (!adapter_->Mute(false)) {
    LOG(ERROR) << __func__ << ": failed to mute[false]";
    return kNoSys;
  }
  return 0;
}

void PellavoxWrapper::StopEnableTimer() {
  // A timer that is not running adds nothing. Seconds are cut, not rounded: 2900 ms adds 2.
  if (!enable_timer_.IsStarted()) return;
  enable_timer_.Stop();
  record_.duration_pvx_enabled_second +=
      static_cast<int32_t>(enable_timer_.GetElapsedMs() / kMillisecondsPerSecond);
}

// The timer is touched only after the adapter accepts the request. A repeated enable closes the
// running interval and opens a new one, so the time so far goes into the record.
int32_t PellavoxWrapper::HandlePvxEnable(bool on) {
  LOG(DEBUG) << __func__ << ": " << Bool(on);
  if (support_bwe_) HandleBandwidthExtensionEnable(false);
  if (!adapter_->Enable(on)) return kNoSys;
  StopEnableTimer();
  if (on) enable_timer_.Start();
  return 0;
}

// Settles which client gets the one shared module and brings the adapter in line. A started
// cellular call wins over VoIP; a stopping one already gives way to running VoIP playback. For
// example, with the module loaded for the call and a VoIP load requested, the stopping pass finds
// load and to_voip both true, so the module is moved and not reloaded.
int32_t PellavoxWrapper::UpdatePvxLoadForDls() {
  const Runtime cell = core_.client(Type::kCell).runtime_state;
  const bool voip_active = VoipRuns();
  bool load = false;
  bool to_voip = false;
  switch (cell) {
    case Runtime::kStopped:
      load = requested_load_[Index(Type::kVoip)] && voip_active;
      to_voip = voip_active;
      break;
    case Runtime::kStopping:
      load = voip_active ? requested_load_[Index(Type::kVoip)]
                         : requested_load_[Index(Type::kCell)];
      to_voip = voip_active;
      break;
    case Runtime::kStarted:
      load = requested_load_[Index(Type::kCell)];
      break;
  }
  if (load == module_loaded_) {
    if (module_loaded_ && to_voip != module_moved_ && !MovePvxToVoipDl(to_voip)) return kNoSys;
    return 0;
  }
  int32_t result = 0;
  // A module running on VoIP goes back to the voice path before it is unloaded. From here a
  // failure is remembered in result while the later steps still run, so the unmute is tried even
  // after a failed load.
  if (!load && module_moved_ && !MovePvxToVoipDl(false)) result = kNoSys;
  if (!adapter_->Mute(true)) {
    LOG(ERROR) << __func__ << ": failed to mute[true]";
    result = kNoSys;
  }
  sleep_(kMuteSettle);
  if (!adapter_->Load(load)) {
    LOG(ERROR) << __func__ << ": failed to load or unload.";
    result = kNoSys;
  }
  if (!adapter_->Mute(false)) {
    LOG(ERROR) << __func__ << ": failed to mute[false]";
    result = kNoSys;
  }
  module_loaded_ = load;
  if (load) {
    // A newly loaded module is taken to be on the voice path and off, so both flags start over and
    // a move to VoIP comes after the load.
    module_moved_ = false;
    module_enabled_ = false;
    if (to_voip && !MovePvxToVoipDl(true)) result = kNoSys;
  }
  return result;
}

int32_t PellavoxWrapper::UpdatePvxEnableForDls() {
  // Not an error: the request stays in requested_enable_, and the core sends its module state
  // again after a load.
  if (!module_loaded_) return 0;
  bool wanted = false;
  if (CellCallRuns()) {
    wanted = requested_enable_[Index(Type::kCell)];
  } else if (VoipRuns()) {
    wanted = requested_enable_[Index(Type::kVoip)];
  }
  LOG(DEBUG) << __func__ << ": enable " << Bool(module_enabled_) << " -> " << Bool(wanted);
  // Must be set before HandlePvxEnable, whose bandwidth extension check reads it; with the old
  // value the extension would follow the previous state.
  module_enabled_ = wanted;
  return HandlePvxEnable(wanted);
}

bool PellavoxWrapper::MovePvxToVoipDl(bool to_voip) {
  LOG(DEBUG) << __func__ << ": " << (to_voip ? "PVX run on VoIP DL" : "PVX run on Voice");
  if (!adapter_->Move(to_voip)) return false;
  // Changes only on success, so UpdatePvxLoadForDls sees the difference and retries a failed move.
  module_moved_ = to_voip;
  return true;
}

void PellavoxWrapper::HandleBandwidthExtensionEnable(bool force) {
  if (!module_loaded_) return;
  // The extension is wanted only for an NB network with the module enabled on the voice path. When
  // the module moves to VoIP, or the band goes from NB to WB, this becomes false.
  const bool wanted = static_cast<Band>(cellular_info_.network_band) == Band::NB &&
                      !module_moved_ && module_enabled_;
  if (!force && bwe_state_ == wanted) return;
  if (adapter_->BandwidthExtension(wanted)) {
    bwe_state_ = wanted;
    LOG(DEBUG) << __func__ << ": BWE " << Bool(bwe_state_);
  } else {
    LOG(WARNING) << __func__ << ": Failed to update BWE " << Bool(bwe_state_);
  }
}

// --- Routing ---

void PellavoxWrapper::UpdateRouting(const std::vector<TelephonyTuner::TelephonyRouteConfig>& removed,
                                    const std::vector<TelephonyTuner::TelephonyRouteConfig>& added) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  auto find = [&](const std::string& use_case) -> UseCaseState* {
    for (size_t i = 0; i < use_cases_.size(); ++i) {
      if (use_case == kTrackedNames[i]) return &use_cases_[i];
    }
    return nullptr;
  };
  // Removals come before additions, so a use case that changes device within one update ends with
  // the new device. A removal that names a device other than the stored one is ignored, because
  // the use case is already elsewhere.
  for (const auto& config : removed) {
    UseCaseState* state = find(config.use_case);
    if (state == nullptr || state->device != config.device) continue;
    state->device.clear();
    state->changed = true;
  }
  for (const auto& config : added) {
    if (UseCaseState* state = find(config.use_case)) {
      state->device = config.device;
      state->changed = true;
    }
  }
  auto& downlink = use_cases_[static_cast<size_t>(TrackedUseCase::kVoiceDownlink)];
  auto& uplink = use_cases_[static_cast<size_t>(TrackedUseCase::kVoiceUplink)];
  // A voice call needs news from both directions. The changed flags stay set between updates, so
  // when the downlink arrives first, the call is handled in the update that brings the uplink.
  if (downlink.changed && uplink.changed) HandleVoiceCall();
  if (use_cases_[static_cast<size_t>(TrackedUseCase::kInCallCapture)].changed) {
    HandleInCallCapture();
  }
  if (use_cases_[static_cast<size_t>(TrackedUseCase::kVoipPlayback)].changed) HandleVoipDl();
}

void PellavoxWrapper::HandleVoiceCall() {
  auto& downlink = use_cases_[static_cast<size_t>(TrackedUseCase::kVoiceDownlink)];
  auto& uplink = use_cases_[static_cast<size_t>(TrackedUseCase::kVoiceUplink)];
  const bool active = !downlink.device.empty() && !uplink.device.empty();
  LOG(DEBUG) << __func__ << ": voice call active " << Bool(active);
  downlink.changed = false;
  uplink.changed = false;
  // The telephony callbacks leave the core's indicators alone while no call runs, so these are
  // filled here from the stored copies. The runtime state must be set before the update because
  // the core skips stopped clients, and the update comes last so that it sees the full set.
  if (active && !CellCallRuns()) {
    if (support_bwe_) HandleBandwidthExtensionEnable(true);
    core_.client(Type::kCell).runtime_state = Runtime::kStarted;
    core_.ResetPvxCurrentCellState();
    core_.UpdateNetworkInfo({static_cast<Rat>(cellular_info_.network_rat),
                             static_cast<Band>(cellular_info_.network_band)});
    core_.emergency = AnySession(
        call_state_, [](const CallSession& s) { return s.type == kSessionTypeEmergency; });
    const bool sessions = !call_state_.ims_sessions.empty() || !call_state_.cs_sessions.empty();
    core_.UpdateCallStateInfo(
        sessions,
        AnySession(call_state_, [](const CallSession& s) { return s.status == kCallStatusActive; }));
    core_.tty = tty_mode_ != TtyMode::OFF;
    core_.hearing_aid = hac_ || bt_hearing_aid_;
    core_.call_mode = audio_mode_ == AudioMode::CALL_SCREEN ? 2 : 0;
    UpdateCore();
  } else if (!active && CellCallRuns()) {
    // The record must be written before the reset below clears the logged flag.
    SaveTolvDataEndCall(true);
    // In the stopping state the core still visits the cellular client but can no longer decide for
    // on or loaded, so this pass turns the module off and gives it up. Going straight to kStopped
    // would make the core skip the client and leave it loaded.
    core_.client(Type::kCell).runtime_state = Runtime::kStopping;
    UpdateCore();
    core_.client(Type::kCell).runtime_state = Runtime::kStopped;
    core_.ResetPvxCurrentCellState();
    core_.ResetCellIndicators();
    // While the call was stopping, its own enable request still counted. Now that it is stopped,
    // both steps run again so that the stored VoIP requests take effect.
    if (voip_mode_ != VoipMode::kUnsupported && VoipRuns()) {
      UpdatePvxLoadForDls();
      UpdatePvxEnableForDls();
    }
  }
}

void PellavoxWrapper::HandleInCallCapture() {
  auto& capture = use_cases_[static_cast<size_t>(TrackedUseCase::kInCallCapture)];
  core_.in_call_capture = !capture.device.empty();
  LOG(DEBUG) << __func__ << ": in-call capture " << Bool(core_.in_call_capture);
  if (CellCallRuns()) UpdateCore();
  capture.changed = false;
}

void PellavoxWrapper::HandleVoipDl() {
  auto& playback = use_cases_[static_cast<size_t>(TrackedUseCase::kVoipPlayback)];
  const bool routed = !playback.device.empty();
  if (routed != voip_playback_routed_) {
    LOG(DEBUG) << __func__ << ": voip playback routed " << Bool(voip_playback_routed_) << " -> "
               << Bool(routed);
  }
  voip_playback_routed_ = routed;
  UpdateVoIPDlState();
  playback.changed = false;
}

void PellavoxWrapper::UpdateVoIPDlState() {
  if (voip_mode_ == VoipMode::kUnsupported) return;
  const bool active = VoipRuns();
  bool should_active = audio_mode_ == AudioMode::IN_COMMUNICATION && voip_playback_routed_;
  if (audio_mode_ == AudioMode::RINGTONE) {
    LOG(DEBUG) << __func__ << ": pre dsp mode [" << DspModeName(pre_dsp_mode_)
               << "], cur voip state [" << Bool(active) << "]";
    // A ringtone can keep running VoIP playback active but cannot start it. It stays active only
    // if the DSP mode last announced is kTelephony.
    should_active = active && pre_dsp_mode_ == DspMode::kTelephony;
  }
  if (should_active == active) {
    LOG(DEBUG) << __func__ << ": should_active = " << Bool(should_active)
               << ", pvx_->IsVoipDlActive() = " << Bool(active);
    return;
  }
  LOG(DEBUG) << __func__ << ": change voip downlink state is active: " << Bool(active) << " -> "
             << Bool(should_active);
  if (should_active) {
    core_.client(Type::kVoip).runtime_state = Runtime::kStarted;
    core_.ResetPvxCurrentVoipDlState();
    UpdateCore();
  } else {
    SaveTolvDataEndCall(false);
    core_.client(Type::kVoip).runtime_state = Runtime::kStopping;
    UpdateCore();
    core_.client(Type::kVoip).runtime_state = Runtime::kStopped;
    core_.ResetPvxCurrentVoipDlState();
  }
}

// --- Telephony configuration ---

void PellavoxWrapper::OnCellularInfoChanged(const CellularInfo& info) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  // Kept even when no call runs, since HandleVoiceCall reads it at the start of the next call.
  cellular_info_ = info;
  record_.band = info.network_band;
  if (!CellCallRuns()) return;
  core_.UpdateNetworkInfo({static_cast<Rat>(info.network_rat), static_cast<Band>(info.network_band)});
  UpdateCore();
  // Repeated after the core update because a band change alone may cause no enable request, and
  // the extension depends on the band.
  if (support_bwe_) HandleBandwidthExtensionEnable(false);
}

void PellavoxWrapper::OnCallStateChanged(const CallState& state) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  call_state_ = state;
  if (!CellCallRuns()) return;
  core_.UpdateCallStateInfo(
      !state.ims_sessions.empty() || !state.cs_sessions.empty(),
      AnySession(state, [](const CallSession& s) { return s.status == kCallStatusActive; }));
  core_.emergency =
      AnySession(state, [](const CallSession& s) { return s.type == kSessionTypeEmergency; });
  UpdateCore();
}

void PellavoxWrapper::OnTtyModeChanged(TtyMode mode) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  tty_mode_ = mode;
  if (!CellCallRuns()) return;
  core_.tty = mode != TtyMode::OFF;
  // TTY affects the module state alone, so the load decision is left out; the same holds for the
  // two hearing aid callbacks.
  core_.UpdatePvxState();
}

void PellavoxWrapper::OnHacStateChanged(bool enabled) {
  std::lock_guard lock(mutex_);
  // Stored before the readiness check. The two hearing aid sources are combined with a logical or,
  // so switching one off has no effect while the other is on.
  hac_ = enabled;
  if (!Ready() || !CellCallRuns()) return;
  core_.hearing_aid = hac_ || bt_hearing_aid_;
  core_.UpdatePvxState();
}

void PellavoxWrapper::OnBtHearingAidChanged(bool on) {
  std::lock_guard lock(mutex_);
  bt_hearing_aid_ = on;
  if (!Ready() || !CellCallRuns()) return;
  core_.hearing_aid = hac_ || bt_hearing_aid_;
  core_.UpdatePvxState();
}

void PellavoxWrapper::OnAudioModeChanged(AudioMode mode) {
  std::lock_guard lock(mutex_);
  if (!Ready() || mode == audio_mode_) return;
  LOG(DEBUG) << __func__ << ": update mode from " << ::aidl::android::media::audio::common::toString(audio_mode_)
             << " to " << ::aidl::android::media::audio::common::toString(mode);
  audio_mode_ = mode;
  UpdateVoIPDlState();
  // In normal mode the stored telephony facts are dropped, so the next call does not start from
  // those of the last one. The hearing aid flags are kept.
  if (mode == AudioMode::NORMAL) {
    cellular_info_ = {};
    call_state_ = {};
    tty_mode_ = TtyMode::OFF;
  }
}

// --- Telephony tuner fan-out ---

void PellavoxWrapper::UpdateDspMode(DspMode mode, bool is_pre_change) {
  std::lock_guard lock(mutex_);
  LOG(DEBUG) << __func__ << ": "
             << (is_pre_change ? "Dsp mode will change to " : "Dsp mode has been changed to ")
             << DspModeName(mode);
  if (!is_pre_change) {
    core_.dsp_mode_supported = IsTelephony(mode);
  } else if (!IsTelephony(mode) && IsTelephony(post_dsp_mode_)) {
    core_.dsp_mode_supported = false;
    LOG(DEBUG) << __func__ << ": Dsp mode will be unsupported. Check and close active PVX";
  }
  // Announced and completed modes have separate slots, so a mode reported first as coming and then
  // as done is handled twice, while a repeat of the same report ends here.
  DspMode& slot = is_pre_change ? pre_dsp_mode_ : post_dsp_mode_;
  if (slot == mode) return;
  slot = mode;
  if (adapter_ != nullptr) UpdateCore();
}

void PellavoxWrapper::UpdateSoundCardState(bool online) {
  std::lock_guard lock(mutex_);
  LOG(DEBUG) << __func__ << ": " << (online ? "online" : "offline");
  // Only the loss of the sound card needs work. What was loaded in the DSP counts as gone, so the
  // flags are cleared without any adapter call.
  if (online) return;
  core_.ResetPvxLoadState();
  module_loaded_ = false;
  module_moved_ = false;
  module_enabled_ = false;
  pre_dsp_mode_ = DspMode::kUnknown;
  post_dsp_mode_ = DspMode::kUnknown;
  for (UseCaseState& state : use_cases_) state = {};
  if (VoipRuns()) {
    core_.client(Type::kVoip).runtime_state = Runtime::kStopped;
    core_.ResetPvxCurrentVoipDlState();
  } else if (CellCallRuns()) {
    core_.client(Type::kCell).runtime_state = Runtime::kStopped;
    core_.ResetPvxCurrentCellState();
    core_.ResetCellIndicators();
  }
  core_.dsp_mode_supported = false;
}

void PellavoxWrapper::Notify(ProcessState state, int sample_rate) {
  std::lock_guard lock(mutex_);
  if (!Ready()) return;
  const Band band = SampleRateToBand(sample_rate);
  const bool excluded =
      std::find(excluded_bands_.begin(), excluded_bands_.end(), band) != excluded_bands_.end();
  switch (state) {
    case ProcessState::kBeforeLoad:
      // Before a load, this notice can only add an exclusion, so the module gives way in time. A
      // band that is not excluded lifts an earlier exclusion only at kLoaded.
      if (!excluded) return;
      core_.share_module_excluded = true;
      break;
    case ProcessState::kLoaded:
      core_.share_module_excluded = excluded;
      break;
    case ProcessState::kRelease:
      core_.share_module_excluded = false;
      break;
    default:
      LOG(WARNING) << __func__ << ": invalid state " << static_cast<int32_t>(state);
      return;
  }
  if (!CellCallRuns()) return;
  LOG(VERBOSE) << __func__ << ": PVX is in call and update. notifier state: "
               << static_cast<int32_t>(state) << ", primary tuner apply band:("
               << static_cast<int32_t>(band) << ") configuration.";
  UpdateCore();
}

// --- Usage record ---

void PellavoxWrapper::SaveTolvDataEndCall(bool voice) {
  record_.source = voice ? 1 : 0;
  // Without a snapshot the two snapshot flags may be left from an earlier call, so the record is
  // marked as ignored.
  record_.is_ignored = !core_.logged;
  record_.is_active = core_.snapshot_active;
  record_.is_ui_on = core_.snapshot_ui_on;
  StopEnableTimer();
  if (audio_metric_ == nullptr) return;
  LOG(DEBUG) << __func__ << ": write to audio metric, is_voice_: " << Bool(voice)
             << ", is_ignored:" << Bool(record_.is_ignored)
             << ", is_active:" << Bool(record_.is_active)
             << ", is_ui_on:" << Bool(record_.is_ui_on) << ", band: " << record_.band
             << ", duration_pvx_enabled_second: " << record_.duration_pvx_enabled_second;
  audio_metric_->WriteVendorAudioHardwareStatsPvxState(record_);
  audio_metric_->WriteIncreaseCallCount(voice);
  record_ = {};
  record_.is_ignored = true;
  enable_timer_.Reset();
}

// --- Parameters ---

std::optional<bool> PellavoxWrapper::GetValue(std::string_view key) const {
  if (key == kSupportedKey) return core_.supported;
  if (key == kVoipCoexKey) return core_.voip_coexistence;
  if (key == kEnabledKey) return core_.ui_enabled;
  // Tells whether the property holds a boolean value, not whether the module is supported.
  if (key == kUnsupportedProtocolKey) return unsupported_property_present_;
  return std::nullopt;
}

bool PellavoxWrapper::SetValue(std::string_view key, bool value) {
  LOG(DEBUG) << __func__ << ": " << key << " " << Bool(value);
  if (key == kSupportedKey || key == kEnabledKey) {
    if (key == kSupportedKey) {
      if (!unsupported_property_present_) return false;
      // The property says the opposite of the key: setting supported to true writes false. A
      // failed write is only logged, and the new value still applies in memory.
      if (!android::base::SetProperty(kUnsupportedProperty, value ? "false" : "true")) {
        LOG(WARNING) << __func__ << ": " << kUnsupportedProperty << ":" << Bool(!value);
      }
      core_.supported = value;
    } else {
      if (!android::base::SetProperty(kEnabledProperty, Bool(value))) {
        LOG(WARNING) << __func__ << ": " << kEnabledProperty << ":" << Bool(value);
      }
      core_.ui_enabled = value;
    }
    if (adapter_ != nullptr && core_.IsAnyCallActive()) UpdateCore();
    return true;
  }
  if (key == kVoipCoexKey) {
    core_.voip_coexistence = value;
    if (adapter_ != nullptr && VoipRuns()) UpdateCore();
    return true;
  }
  return false;
}

std::optional<TelephonyTuner::Extension::Parameter> PellavoxWrapper::GetParameter(
    std::string_view key) {
  std::lock_guard lock(mutex_);
  const std::optional<bool> value = GetValue(key);
  if (!value.has_value()) return std::nullopt;
  // The answer carries the fixed key PVX, not the key asked for.
  return Parameter{.key = "PVX", .value = *value};
}

void PellavoxWrapper::SetParameter(const Parameter& parameter) {
  std::lock_guard lock(mutex_);
  SetValue(parameter.key, parameter.value);
}

std::optional<VendorParameter> PellavoxWrapper::GetParameter(const std::string& key) {
  // With this property set, the vendor parameter route is closed in both directions; the extension
  // route above does not check it.
  if (android::base::GetBoolProperty(kControlDisabledProperty, false)) return std::nullopt;
  if (key != kSupportedKey && key != kVoipCoexKey && key != kEnabledKey) return std::nullopt;
  std::lock_guard lock(mutex_);
  const std::optional<bool> value = GetValue(key);
  if (!value.has_value()) return std::nullopt;
  VendorParameter parameter;
  parameter.id = key;
  parameter.ext.setParcelable(Boolean{*value});
  return parameter;
}

bool PellavoxWrapper::SetParameter(const VendorParameter& parameter) {
  if (android::base::GetBoolProperty(kControlDisabledProperty, false)) return false;
  const std::string& key = parameter.id;
  if (key != kSupportedKey && key != kVoipCoexKey && key != kEnabledKey) return false;
  std::optional<Boolean> value;
  if (parameter.ext.getParcelable(&value) != STATUS_OK || !value.has_value()) return false;
  std::lock_guard lock(mutex_);
  return SetValue(key, value->value);
}

void PellavoxWrapper::Dump(const utils::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  // The core has no lock of its own, so mutex_ is held until its dump is done.
  std::lock_guard lock(mutex_);
  Dumpsys(info, LOG_TAG) << "Pellavox:";
  const utils::DumpsysInfo deeper = info.Deeper();
  Dumpsys(deeper, LOG_TAG) << "Listener Pointer: " << static_cast<const void*>(this);
  Dumpsys(deeper, LOG_TAG) << kUnsupportedProperty << ": existed: "
                           << Bool(unsupported_property_present_);
  for (size_t i = 0; i < use_cases_.size(); ++i) {
    Dumpsys(deeper, LOG_TAG) << kTrackedDumpNames[i] << " device: " << use_cases_[i].device
                             << ", should_update: " << Bool(use_cases_[i].changed);
  }
  // The order must match the values of VoipMode, which index this array.
  const char* modes[] = {"Unsupported", "DlOnly", "Both"};
  Dumpsys(deeper, LOG_TAG) << "voip_mode: " << modes[static_cast<size_t>(voip_mode_)];
  Dumpsys(deeper, LOG_TAG) << "is_supported_bandwidth_extension: " << Bool(support_bwe_);
  Dumpsys(deeper, LOG_TAG) << "audio_metric: " << static_cast<const void*>(audio_metric_);
  core_.Dump(deeper);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::pvx
