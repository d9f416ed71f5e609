// Chooses the DSP mode and the state of the spatial capture module from active capture routes,
// stream states and the audio mode, writes both through mixer controls and tells the listeners.
// Route and stream events change the stored state and compute a decision under mutex_, then carry
// it out with only apply_mutex_ held, so that updates run one at a time and listeners can still
// read the current mode. A listener must not send a route or stream event from its callback,
// because apply_mutex_ is still held. While the sound card is offline, decisions are stored and
// not carried out.
#define LOG_TAG "AHal::UktDspModeAdapter"

#include "audio/hal/aidl/audio/tuner/ukt/ukt_dsp_mode_adapter.h"

#include <android-base/logging.h>

#include <algorithm>
#include <array>

#include "audio/hal/aidl/utils/dumpsys/yaml.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt {

namespace {

using ::aidl::android::media::audio::common::AudioSource;

constexpr char kVoiceCallDownlink[] = "voice-call-downlink";
constexpr char kVoiceCallUplink[] = "voice-call-uplink";
constexpr std::array<const char*, 3> kVoipUseCases = {"voip-playback", "voip-capture",
                                                      "voip-gsenet-capture"};
// Stream events for other use cases are dropped. A use case that GetMode looks up by stream state
// must therefore be listed here too, or only its routes would count.
constexpr std::array<std::string_view, 5> kWatchedUseCases = {
    "voip-capture", "voip-playback", "voice-call-uplink", "voice-call-downlink",
    "voip-gsenet-capture"};

bool IsMicrophones(const std::string& device) {
  return device == "microphones" || device == "back-microphones";
}

const char* Bit(bool value) { return value ? "1" : "0"; }
const char* Word(bool value) { return value ? "true" : "false"; }

// Each entry is followed by a comma, the last one too; an empty list gives an empty string.
std::string ListText(const std::vector<tutils::CaptureRouteConfig>& configs) {
  std::string text;
  for (const auto& config : configs) text += "{" + config.ToString() + "},";
  return text;
}

}  // namespace

std::string UktDspModeAdapter::UpdateState::ToString() const {
  return std::string("Update mode = ") + tuner::ToString(mode) +
         ", should_dsp_mode_update_to_listeners = " + Bit(should_dsp_mode_update_to_listeners) +
         ", should_spatial_capture_disable = " + Bit(should_spatial_capture_disable) +
         ", should_spatial_capture_enabled = " + Bit(should_spatial_capture_enabled) +
         ", should_spatial_capture_update_to_listeners = " +
         Bit(should_spatial_capture_update_to_listeners);
}

UktDspModeAdapter::UktDspModeAdapter(
    utils::mixer::Mixer* mixer,
    const std::vector<SpatialCaptureEnablement>& spatial_capture_conditions, bool quorv3_supported)
    : mixer_(mixer),
      quorv3_supported_(quorv3_supported),
      spatial_capture_conditions_(spatial_capture_conditions) {
  std::lock_guard lock(mutex_);
  InitialDspMode();
}

// Expects mutex_ to be held by the caller. Without a mixer or a readable control the stored mode
// stays as it was; a text that matches none of the four names gives kUnknown.
void UktDspModeAdapter::InitialDspMode() {
  if (mixer_ == nullptr) return;
  auto text = mixer_->GetEnumValue(kDspModeControl);
  if (!text.has_value()) return;
  DspMode mode = DspMode::kUnknown;
  for (DspMode candidate :
       {DspMode::kAmbient, DspMode::kRecord, DspMode::kTelephony, DspMode::kTelephonyQuorv3}) {
    if (*text == tuner::ToString(candidate)) mode = candidate;
  }
  dsp_mode_ = mode;
  LOG(INFO) << __func__ << ": " << tuner::ToString(mode);
}

DspMode UktDspModeAdapter::dsp_mode() const {
  std::lock_guard lock(mutex_);
  return dsp_mode_;
}

// Sets the mode directly, without telling the listeners. kUnknown and the current mode succeed
// without a write, and a failed write leaves dsp_mode_ unchanged. The next route or stream event
// decides afresh and may replace this mode.
bool UktDspModeAdapter::SetDspMode(DspMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == DspMode::kUnknown || mode == dsp_mode_) return true;
  const std::string name = tuner::ToString(mode);
  LOG(INFO) << __func__ << ": set dsp mode " << name << " internally.";
  if (mixer_ == nullptr || !mixer_->SetEnumValue(kDspModeControl, name)) {
    LOG(ERROR) << __func__ << ": Failed to set ukt mode: " << name;
    return false;
  }
  dsp_mode_ = mode;
  return true;
}

void UktDspModeAdapter::SetDspModeListeners(std::vector<DspModeListener*> listeners) {
  // Apply walks listeners_ without mutex_, so apply_mutex_ is what keeps the list from being
  // replaced during a dispatch. It is taken before mutex_ here and in Update; the reverse order
  // could deadlock.
  std::lock_guard apply(apply_mutex_);
  DspMode mode;
  {
    std::lock_guard lock(mutex_);
    listeners_ = std::move(listeners);
    mode = dsp_mode_;
  }
  // New listeners are brought up to date at once, but an unknown mode is not reported. The calls
  // are made after mutex_ is released, so a listener may call dsp_mode().
  if (mode == DspMode::kUnknown) return;
  for (DspModeListener* listener : listeners_) listener->OnDspModePostChanged(mode);
}

void UktDspModeAdapter::AddRoutes(const std::vector<CaptureRouteConfig>& configs) {
  Update([&]() {
    for (const auto& config : configs) {
      // A route is kept once however often it is added, so a single removal is enough to end it.
      if (std::find(active_routes_.begin(), active_routes_.end(), config) == active_routes_.end()) {
        active_routes_.push_back(config);
      }
    }
    LOG(VERBOSE) << "AddRoutes: Active Route:" << RoutesText();
    // True even if no route was new: the decision is made again, which also picks up an audio mode
    // that was only stored.
    return true;
  });
}

void UktDspModeAdapter::RemoveRoutes(const std::vector<CaptureRouteConfig>& configs) {
  Update([&]() {
    // Removes by equality of the whole configuration; routes that are not active are ignored.
    std::erase_if(active_routes_, [&](const CaptureRouteConfig& route) {
      return std::find(configs.begin(), configs.end(), route) != configs.end();
    });
    LOG(VERBOSE) << "RemoveRoutes: remove Route:" << ListText(configs)
                 << " current active route: " << RoutesText();
    return true;
  });
}

void UktDspModeAdapter::OnStreamStateChanged(std::string_view use_case, int32_t, State state) {
  if (std::find(kWatchedUseCases.begin(), kWatchedUseCases.end(), use_case) ==
      kWatchedUseCases.end()) {
    return;
  }
  Update([&]() {
    // A first report counts as a change even if it is STANDBY, because the use case was not in the
    // map. A repeated state returns false and skips the decision and the mixer read.
    auto [it, inserted] = use_case_states_.try_emplace(std::string(use_case), state);
    if (!inserted && it->second == state) return false;
    it->second = state;
    LOG(INFO) << "OnStreamStateChanged: " << use_case << " state "
              << ::aidl::android::hardware::audio::core::toString(state);
    return true;
  });
}

// Only stores the mode. It takes effect with the next route or stream event, or in the last check
// of an update already being applied, since this method does not wait for apply_mutex_.
void UktDspModeAdapter::OnAudioModeChanged(AudioMode mode) {
  std::lock_guard lock(mutex_);
  audio_mode_ = mode;
}

void UktDspModeAdapter::OnSoundCardStateChanged(bool online) {
  std::lock_guard lock(mutex_);
  if (online == sound_card_online_) return;
  sound_card_online_ = online;
  if (!online) {
    // GetMode does not return kUnknown, so each decision made while the card is away counts as a
    // mode change.
    dsp_mode_ = DspMode::kUnknown;
    return;
  }
  // The DSP restarted: its mode is read again and the update stored while
  // it was away is dropped; the next event decides afresh.
  InitialDspMode();
  stored_update_.reset();
}

// Common path of the route and stream events: the change callback runs under mutex_ and returns
// false to end the update. apply_mutex_ is held to the end, so a second event cannot decide before
// the first one has been applied.
template <typename Change>
void UktDspModeAdapter::Update(Change change) {
  std::lock_guard apply(apply_mutex_);
  UpdateState state;
  {
    std::lock_guard lock(mutex_);
    if (!change()) return;
    state = Decide();
    if (!sound_card_online_) {
      // Each event during the outage overwrites the previous decision, so only the latest is kept.
      stored_update_ = state;
      LOG(INFO) << "UpdateAndDispatch: During SSR, store update state: " << state.ToString();
      return;
    }
  }
  Apply(state);
}

// A use case is active through its stream state or simply by having a route. VoIP counts any state
// but STANDBY and ERROR, while voice requires ACTIVE: an IDLE "voip-capture" is active, an IDLE
// "voice-call-uplink" is not.
bool UktDspModeAdapter::IsActive(const std::string& use_case, bool voip) const {
  auto it = use_case_states_.find(use_case);
  if (it != use_case_states_.end()) {
    const bool active = voip ? it->second != State::STANDBY && it->second != State::ERROR
                             : it->second == State::ACTIVE;
    if (active) return true;
  }
  return std::any_of(active_routes_.begin(), active_routes_.end(),
                     [&](const CaptureRouteConfig& route) { return route.use_case == use_case; });
}

bool UktDspModeAdapter::IsCamcorderActive() const {
  return std::any_of(active_routes_.begin(), active_routes_.end(),
                     [](const CaptureRouteConfig& route) {
                       return route.use_case == "primary-capture" && IsMicrophones(route.device) &&
                              route.source == AudioSource::CAMCORDER;
                     });
}

// The order of the tests sets the priority. Voice needs both directions active, VoIP any one of
// its use cases. With QUORv3 supported, IN_COMMUNICATION without streams gives kTelephonyQuorv3,
// but an active voice call turns that into kTelephony. IN_CALL without streams also gives
// kTelephony.
DspMode UktDspModeAdapter::GetMode() const {
  const bool voice = IsActive(kVoiceCallDownlink, false) && IsActive(kVoiceCallUplink, false);
  const bool voip = std::any_of(kVoipUseCases.begin(), kVoipUseCases.end(),
                                [&](const char* use_case) { return IsActive(use_case, true); });
  const bool camcorder = IsCamcorderActive();
  LOG(VERBOSE) << __func__ << ": is_voice_active = " << Word(voice)
               << ", is_voip_use_case_active = " << Word(voip)
               << ", is_camcorder_active = " << Word(camcorder);
  // Call screening comes first, so active voice or VoIP streams do not lead to a telephony mode
  // here.
  if (audio_mode_ == AudioMode::CALL_SCREEN) {
    return camcorder ? DspMode::kRecord : DspMode::kAmbient;
  }
  if (quorv3_supported_ && !voice && (audio_mode_ == AudioMode::IN_COMMUNICATION || voip)) {
    return DspMode::kTelephonyQuorv3;
  }
  if (voice || voip) return DspMode::kTelephony;
  if (audio_mode_ == AudioMode::IN_CALL || audio_mode_ == AudioMode::IN_COMMUNICATION) {
    return DspMode::kTelephony;
  }
  return camcorder ? DspMode::kRecord : DspMode::kAmbient;
}

// Takes the mode just decided, not the one still set. If the camcorder runs but a call has won the
// mode, no route counts as spatial. Otherwise a microphone route must match a condition by use
// case and source; only the first condition for a use case is looked at.
bool UktDspModeAdapter::HasSpatialRoute(DspMode mode) const {
  if (IsCamcorderActive() && mode != DspMode::kRecord) return false;
  return std::any_of(
      active_routes_.begin(), active_routes_.end(), [&](const CaptureRouteConfig& route) {
        if (!IsMicrophones(route.device)) return false;
        auto condition =
            std::find_if(spatial_capture_conditions_.begin(), spatial_capture_conditions_.end(),
                         [&](const SpatialCaptureEnablement& entry) {
                           return entry.use_case == route.use_case;
                         });
        return condition != spatial_capture_conditions_.end() &&
               std::find(condition->sources.begin(), condition->sources.end(), route.source) !=
                   condition->sources.end();
      });
}

// Expects mutex_ to be held. It only reads state and computes flags; the writes and callbacks are
// left to Apply.
UktDspModeAdapter::UpdateState UktDspModeAdapter::Decide() {
  const DspMode mode = GetMode();
  const DspMode current = dsp_mode_;
  const bool changes = mode != current;
  const bool spatial_route = HasSpatialRoute(mode);
  const bool camcorder = IsCamcorderActive();
  UpdateState state{.mode = mode, .should_dsp_mode_update_to_listeners = changes};
  std::optional<int> value;
  if (mixer_ != nullptr) value = mixer_->GetIntegerValue(kSpatialModuleControl);
  // With no readable control the module is not switched, and listeners are notified only if a
  // spatial route exists.
  if (!value.has_value()) {
    state.should_spatial_capture_update_to_listeners = spatial_route;
    return state;
  }
  const bool on = *value == 1;
  // Without a mode change the module simply follows the route: on without a route is switched off,
  // off with a route is switched on. With a mode change it is touched only for the camcorder.
  // Going from kAmbient to kRecord with the module on and a spatial route sets both flags, so it
  // is switched off before the mode write and on again after it.
  state.should_spatial_capture_disable =
      on && ((!changes && !spatial_route) || (changes && camcorder));
  state.should_spatial_capture_enabled =
      spatial_route && ((!changes && !on) || (changes && camcorder));
  // Covers a mismatch between route and module, and also the off-and-on case above, where both are
  // true and the first half alone would miss it.
  state.should_spatial_capture_update_to_listeners =
      spatial_route != on || (state.should_spatial_capture_enabled && changes);
  return state;
}

// The order matters: listeners hear of the change first, the module is switched off before the
// mode is written and on after it, and only then does the second callback follow. The caller holds
// apply_mutex_; mutex_ is taken just for the field updates, so neither mixer writes nor callbacks
// run under it.
void UktDspModeAdapter::Apply(const UpdateState& state) {
  const bool changes = state.should_dsp_mode_update_to_listeners;
  if (changes) {
    for (DspModeListener* listener : listeners_) listener->OnDspModePreChanged(state.mode);
  }
  if (state.should_spatial_capture_disable) {
    if (mixer_ != nullptr) mixer_->SetIntegerValue(kSpatialModuleControl, 0);
    std::lock_guard lock(mutex_);
    spatial_capture_enabled_ = false;
  }
  if (changes) {
    const std::string name = tuner::ToString(state.mode);
    LOG(INFO) << "ProcessUpdating: set dsp mode " << name;
    if (mixer_ == nullptr || !mixer_->SetEnumValue(kDspModeControl, name)) {
      LOG(ERROR) << "ProcessUpdating: Failed to set ukt mode: " << name;
    }
    std::lock_guard lock(mutex_);
    dsp_mode_ = state.mode;
  }
  if (state.should_spatial_capture_enabled) {
    if (mixer_ != nullptr) mixer_->SetIntegerValue(kSpatialModuleControl, 1);
    std::lock_guard lock(mutex_);
    spatial_capture_enabled_ = true;
  }
  if (changes) {
    for (DspModeListener* listener : listeners_) listener->OnDspModePostChanged(state.mode);
  }
  if (!state.should_spatial_capture_update_to_listeners) return;
  bool enabled = false;
  {
    std::lock_guard lock(mutex_);
    // The audio mode can change after the decision was made. If a call now takes priority over the
    // camcorder, the spatial state is not announced.
    if (IsCamcorderActive() && GetMode() != DspMode::kRecord) return;
    // Copied out so that the listeners are called without mutex_.
    enabled = spatial_capture_enabled_;
  }
  LOG(INFO) << "DispatchAndUpdate: Dispatch spatial capture enable = " << Bit(enabled);
  for (DspModeListener* listener : listeners_) listener->OnSpatialCaptureChanged(enabled);
}

// Reads active_routes_ without locking, so it belongs inside an Update callback or another place
// where mutex_ is held.
std::string UktDspModeAdapter::RoutesText() const { return ListText(active_routes_); }

// Holds mutex_ for the whole text, so that the values belong to one moment. It must not be called
// by code that already holds that lock.
std::string UktDspModeAdapter::ToYaml() const {
  using utils::YamlMapping;
  using utils::YamlSequence;
  std::lock_guard lock(mutex_);
  YamlSequence conditions;
  for (const auto& condition : spatial_capture_conditions_) {
    YamlSequence sources;
    for (AudioSource source : condition.sources) {
      sources.Put(::aidl::android::media::audio::common::toString(source));
    }
    YamlMapping entry;
    entry.Put("Use case", condition.use_case);
    entry.Put("Device interface", condition.device_interface);
    entry.Put("Sources", sources);
    conditions.Put(entry);
  }
  YamlMapping spatial;
  // The last state this class set, not a fresh reading of the mixer control.
  spatial.Put("Current spatial audio enabled", spatial_capture_enabled_);
  spatial.Put("Supported conditions", conditions);
  YamlMapping control;
  control.Put("QUORv3 supported", quorv3_supported_);
  control.Put("Mic Spatial Module Enable", spatial);
  control.Put("Active route configs", tutils::ToYaml(active_routes_));
  control.Put("Current mode", tuner::ToString(dsp_mode_));
  control.Put("sound card online", sound_card_online_);
  // Present only from the first event during an outage until the card is back online.
  if (stored_update_.has_value()) {
    YamlMapping stored;
    stored.Put("Next dsp mode", tuner::ToString(stored_update_->mode));
    stored.Put("Should update mode", stored_update_->should_dsp_mode_update_to_listeners);
    stored.Put("Should spatial capture disable", stored_update_->should_spatial_capture_disable);
    stored.Put("Should spatial capture enable", stored_update_->should_spatial_capture_enabled);
    stored.Put("Should update spatial capture",
               stored_update_->should_spatial_capture_update_to_listeners);
    control.Put("Stored update state", stored);
  } else {
    control.Put("Stored update state", "None");
  }
  YamlMapping root;
  root.Put("DSP mode control", control);
  return root.ToString();
}

void UktDspModeAdapter::Dump(const utils::DumpsysInfo& info) {
  utils::dumpsys::YamlScope::Dump(info, "dsp-mode-control", utils::Yaml{ToYaml()});
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::ukt
