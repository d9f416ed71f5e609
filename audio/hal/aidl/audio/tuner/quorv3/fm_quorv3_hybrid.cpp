/*
 * Presents several telephony tuners as one by passing each call to its members and merging their
 * answers. Commands go through Any, which reports success if at least one member succeeded, and
 * notifications go through ForEach. Some events also go to the hybrid's own extensions, before or
 * after the members depending on the event. Run-time tuning calls bypass the member list and go to
 * a single target, which Make sets to the ForteMedia tuner.
 */
#include "audio/hal/aidl/audio/tuner/quorv3/fm_quorv3_hybrid.h"

#include "audio/hal/aidl/audio/tuner/tutils/route_config.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {

namespace {

// The key that is passed to the members; other keys concern the extensions alone.
constexpr char kVornletKey[] = "audio.hal.internal.oxq.enabled";

}  // namespace

FmQuorv3Hybrid::FmQuorv3Hybrid(std::vector<std::unique_ptr<TelephonyTuner>> members) {
  for (auto& member : members) {
    // Dropping null members here lets ForEach and Any dereference every entry without a check. The
    // order of the rest is kept.
    if (member != nullptr) members_.push_back(std::move(member));
  }
}

std::unique_ptr<FmQuorv3Hybrid> FmQuorv3Hybrid::Make(std::unique_ptr<TelephonyTuner> fortemedia,
                                                     std::unique_ptr<TelephonyTuner> quorv3) {
  // Taken before the move, which would leave fortemedia null. The pointer stays valid because
  // moving a unique_ptr does not move the tuner, and the hybrid owns it from then on.
  TelephonyTuner* const voice = fortemedia.get();
  std::vector<std::unique_ptr<TelephonyTuner>> members;
  members.push_back(std::move(fortemedia));
  members.push_back(std::move(quorv3));
  auto hybrid = std::make_unique<FmQuorv3Hybrid>(std::move(members));
  // Without a ForteMedia tuner there is neither a relay nor a run-time tuning target, so
  // WriteBuffer fails and TuningId gives -1.
  if (voice != nullptr) {
    // The extension holds a plain pointer to the hybrid. It is handed to a member that the hybrid
    // itself owns, so the receiver is there as long as the member is.
    voice->AddExtension(std::make_unique<HybirdExtension>(std::vector<NotifyReceiver*>{hybrid.get()}));
    hybrid->set_runtime_tuning_target(voice);
  }
  return hybrid;
}

bool FmQuorv3Hybrid::Initialize() {
  // Any calls each member before it looks at the result so far, so an early success does not keep
  // later members from being initialized. With no members the answer is false.
  return Any([](TelephonyTuner& t) { return t.Initialize(); });
}

void FmQuorv3Hybrid::Deinitialize() {
  ForEach([](TelephonyTuner& t) { t.Deinitialize(); });
}

bool FmQuorv3Hybrid::UpdateTuningConfiguration(const std::vector<TelephonyRouteConfig>& removed,
                                               const std::vector<TelephonyRouteConfig>& added) {
  // The extensions see the new routes before the members act on them.
  DeliverRoutingUpdateToExtensions(removed, added);
  const bool any = Any([&](TelephonyTuner& t) { return t.UpdateTuningConfiguration(removed, added); });
  for (const auto& route : added) {
    // A voice downlink on a real device clears the hearing-aid state of the extensions: a route to
    // "speaker" sends false, one to "null-sink" sends nothing. OnSinkMetadataChanged sends the
    // matching true.
    if (route.use_case == "voice-call-downlink" && route.device != "null-sink") {
      DeliverOnBtHearingAidChanged(false);
    }
  }
  return any;
}

bool FmQuorv3Hybrid::SetVoiceVolume(float volume) {
  return Any([volume](TelephonyTuner& t) { return t.SetVoiceVolume(volume); });
}

bool FmQuorv3Hybrid::SetMicMute(bool mute) {
  return Any([mute](TelephonyTuner& t) { return t.SetMicMute(mute); });
}

std::optional<bool> FmQuorv3Hybrid::GetMicMute() {
  std::optional<bool> answer;
  ForEach([&answer](TelephonyTuner& t) {
    // The last member with an answer wins: false from the first and true from the second gives
    // true. A member that returns no value leaves the earlier answer in place.
    if (auto mute = t.GetMicMute()) answer = mute;
  });
  return answer;
}

std::optional<bool> FmQuorv3Hybrid::GetParameter(std::string_view key) {
  if (key != kVornletKey) return GetParameterFromExtensions(key);
  for (const auto& member : members_) {
    // Here the first member with an answer wins, unlike in GetMicMute, and later members are not
    // asked.
    if (auto value = member->GetParameter(key)) return value;
  }
  return std::nullopt;
}

void FmQuorv3Hybrid::SetParameter(std::string_view key, bool value) {
  if (key == kVornletKey) ForEach([&](TelephonyTuner& t) { t.SetParameter(key, value); });
  // Runs for every key, so the extensions also hear about the one that was just given to the
  // members.
  SetParametersToExtensions(key, value);
}

void FmQuorv3Hybrid::OnDspModePostChanged(DspMode mode) {
  ForEach([mode](TelephonyTuner& t) { t.OnDspModePostChanged(mode); });
  // Members are told before the extensions on both mode callbacks. The flag tells the extensions
  // which one it is: false after the change, true before it.
  DeliverDspModeToExtensions(mode, false);
}

void FmQuorv3Hybrid::OnDspModePreChanged(DspMode mode) {
  ForEach([mode](TelephonyTuner& t) { t.OnDspModePreChanged(mode); });
  DeliverDspModeToExtensions(mode, true);
}

void FmQuorv3Hybrid::OnSoundCardStateChanged(bool online) {
  // The order is reversed for the sound card: extensions first, then members.
  DeliverSoundCardStateToExtensions(online);
  ForEach([online](TelephonyTuner& t) { t.OnSoundCardStateChanged(online); });
}

void FmQuorv3Hybrid::OnSinkMetadataChanged(
    std::string_view use_case, const services::core::StreamManagerInterface::SinkMetadata& metadata) {
  ForEach([&](TelephonyTuner& t) { t.OnSinkMetadataChanged(use_case, metadata); });
  // Reports only that a hearing-aid track is present. Metadata without one sends nothing, so the
  // extensions keep their state until a voice downlink is routed.
  if (tutils::HasBtHearingAidTrack(metadata)) DeliverOnBtHearingAidChanged(true);
}

// From here to OnStreamStopped the handlers are pure fan-out to the members. An event that the
// hybrid's extensions should also hear needs an explicit delivery call, as in
// OnSoundCardStateChanged.
void FmQuorv3Hybrid::OnAccessoryConnected(int port_id, const std::string& name) {
  ForEach([&](TelephonyTuner& t) { t.OnAccessoryConnected(port_id, name); });
}
void FmQuorv3Hybrid::OnAccessoryDisconnected(int port_id) {
  ForEach([&](TelephonyTuner& t) { t.OnAccessoryDisconnected(port_id); });
}
void FmQuorv3Hybrid::OnScoModeChanged(ScoMode mode) {
  ForEach([&](TelephonyTuner& t) { t.OnScoModeChanged(mode); });
}
void FmQuorv3Hybrid::OnScoNrecChanged(bool nrec) {
  ForEach([&](TelephonyTuner& t) { t.OnScoNrecChanged(nrec); });
}
void FmQuorv3Hybrid::OnSourceMetadataChanged(
    std::string_view use_case,
    const services::core::StreamManagerInterface::SourceMetadata& metadata) {
  ForEach([&](TelephonyTuner& t) { t.OnSourceMetadataChanged(use_case, metadata); });
}
void FmQuorv3Hybrid::OnCellularInfoChanged(const CellularInfo& info) {
  ForEach([&](TelephonyTuner& t) { t.OnCellularInfoChanged(info); });
}
void FmQuorv3Hybrid::OnCallStateChanged(const CallState& state) {
  ForEach([&](TelephonyTuner& t) { t.OnCallStateChanged(state); });
}
void FmQuorv3Hybrid::OnTtyModeChanged(TtyMode mode) {
  ForEach([&](TelephonyTuner& t) { t.OnTtyModeChanged(mode); });
}
void FmQuorv3Hybrid::OnHacStateChanged(bool enabled) {
  ForEach([&](TelephonyTuner& t) { t.OnHacStateChanged(enabled); });
}
void FmQuorv3Hybrid::OnAudioModeChanged(::aidl::android::media::audio::common::AudioMode mode) {
  ForEach([&](TelephonyTuner& t) { t.OnAudioModeChanged(mode); });
}
void FmQuorv3Hybrid::OnScreenRotationChanged(ScreenRotation rotation) {
  ForEach([&](TelephonyTuner& t) { t.OnScreenRotationChanged(rotation); });
}
void FmQuorv3Hybrid::OnScreenStateChanged(bool on) {
  ForEach([&](TelephonyTuner& t) { t.OnScreenStateChanged(on); });
}
void FmQuorv3Hybrid::OnCameraTypeChanged(CameraType type) {
  ForEach([&](TelephonyTuner& t) { t.OnCameraTypeChanged(type); });
}
void FmQuorv3Hybrid::OnThermalThrottleStateChanged(bool throttled) {
  ForEach([&](TelephonyTuner& t) { t.OnThermalThrottleStateChanged(throttled); });
}
void FmQuorv3Hybrid::OnStreamStarted(std::string_view use_case, int32_t stream_id) {
  ForEach([&](TelephonyTuner& t) { t.OnStreamStarted(use_case, stream_id); });
}
void FmQuorv3Hybrid::OnStreamStopped(std::string_view use_case, int32_t stream_id) {
  ForEach([&](TelephonyTuner& t) { t.OnStreamStopped(use_case, stream_id); });
}

bool FmQuorv3Hybrid::SetVoipVolume(float volume) {
  // Goes through the members' general SetVolume entry point instead of calling their SetVoipVolume
  // directly.
  return Any([volume](TelephonyTuner& t) { return t.SetVolume({volume}); });
}

bool FmQuorv3Hybrid::WriteBuffer(const void* request, size_t size) {
  return runtime_tuning_ != nullptr && runtime_tuning_->WriteBuffer(request, size);
}

bool FmQuorv3Hybrid::WriteReadBuffer(const void* request, size_t size, void* reply,
                                     size_t& reply_size) {
  // Without a target this returns false and leaves reply and reply_size untouched.
  return runtime_tuning_ != nullptr &&
         runtime_tuning_->WriteReadBuffer(request, size, reply, reply_size);
}

int32_t FmQuorv3Hybrid::TuningId() const {
  // -1 means that no target is set.
  return runtime_tuning_ != nullptr ? runtime_tuning_->TuningId() : -1;
}

void FmQuorv3Hybrid::ResetNotifier() {
  if (runtime_tuning_ != nullptr) runtime_tuning_->ResetNotifier();
}

bool FmQuorv3Hybrid::ShouldNotify() const {
  return runtime_tuning_ != nullptr && runtime_tuning_->ShouldNotify();
}

void FmQuorv3Hybrid::set_listeners(std::vector<RuntimeTuningListener*> listeners) {
  // Listeners passed while no target is set are dropped, not kept for a later one, so the target
  // has to be set first.
  if (runtime_tuning_ != nullptr) runtime_tuning_->set_listeners(std::move(listeners));
}

void FmQuorv3Hybrid::OnNotifyReceived(Extension::ProcessState state, int value) {
  // Last step of the relay: the ForteMedia member notifies its HybirdExtension, which calls this,
  // and the stage goes on to the hybrid's own extensions. A HybirdExtension must not be added to
  // the hybrid itself, since it would send each stage back here.
  NotifyToExtensions(state, value);
}

void FmQuorv3Hybrid::Dump(const utils::DumpsysInfo& info) {
  utils::Dumpsys(info, "") << "FmQuorv3Hybrid Tuner:";
  const utils::DumpsysInfo inner = info.Deeper();
  // Members and extensions are dumped one level deeper than the title, and an empty line closes
  // the block.
  ForEach([&inner](TelephonyTuner& t) { t.Dump(inner); });
  DumpToExtensions(inner);
  utils::Dumpsys(info, "") << "";
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
