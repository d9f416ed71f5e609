// Keeps one unit per active device and pushes the current bypass flag, rotation, volume and custom
// action data to the controller library for every unit marked as outdated. Event handlers take
// mutex_, store the new state, mark units and call UpdateTuning, which works through the units and
// clears a mark only after a successful flush. A unit that fails stays marked and is retried by
// the next pass. Initialize must succeed first, as it loads the library and picks the custom
// action. Runtime commands, DSP writes and notifications bypass this state and go through the
// controller owner or the adapter.
#define LOG_TAG "AHal::Waves"

#include "audio/hal/aidl/audio/tuner/waves/waves.h"

#include <android-base/logging.h>

#include <algorithm>
#include <sstream>

#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/audio/tuner/tutils/text.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "audio/hal/aidl/utils/resources/resources.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

namespace {

const char* BoolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string InstanceUnit::ToString() const {
  std::string text = "Device: " + device;
  // The parameter name appears only while a custom action update is pending for this unit.
  if (!update_custom_parameter.empty())
    text += ", UpdateCustomParameter: " + update_custom_parameter;
  return text + ", InstanceId: " + std::to_string(static_cast<int32_t>(id)) +
         ", IsInitialize: " + BoolText(is_initialize) +
         ", NeedToUpdate: " + BoolText(need_to_update);
}

std::string TuningParameters::ToString() const {
  std::ostringstream text;
  text << "Parameters{is_bypass:" << BoolText(is_bypass) << ", MaxVolume: " << max_volume
       << ", ScreenOrientation: " << screen_orientation << "}";
  return text.str();
}

// Points to the tuner; rewrites every unit under its state mutex.
class Waves::CustomActionCallbackImpl : public CustomActionCallback {
 public:
  explicit CustomActionCallbackImpl(Waves* waves) : waves_(waves) {}
  // Goes through UpdateTuningFor, which takes mutex_ itself; UpdateTuning expects the caller to
  // hold it already.
  void UpdateTuning(ParameterType type) override { waves_->UpdateTuningFor(type); }

 private:
  Waves* const waves_;
};

Waves::Waves(std::unique_ptr<PlaybackTuningAdapter<InstanceId>> adapter,
             const std::string& arguments, std::unique_ptr<WavesHalWrapper> controller)
    : controller_(std::move(controller)), adapter_(std::move(adapter)) {
  // Arguments are space-separated key=value tokens with comma-separated values, for example
  // "Sink=SPK,USB ThermistorsName=a,b". Unknown keys and unknown sink names are ignored.
  for (const std::string& token : tutils::SplitNonEmpty(arguments, " ")) {
    const std::vector<std::string> pair = tutils::SplitNonEmpty(token, "=");
    // "Sink=" splits into one piece and "a=b=c" into three; both are skipped and parsing goes on.
    if (pair.size() != 2) continue;
    const std::vector<std::string> values = tutils::SplitNonEmpty(pair[1], ",");
    if (pair[0] == "Sink") {
      for (const std::string& sink : values) {
        if (sink == "SPK") supported_sinks_[InstanceId::kLoudspeaker] = true;
        if (sink == "USB") supported_sinks_[InstanceId::kUsb] = true;
      }
    } else if (pair[0] == "ThermistorsName") {
      thermistor_names_ = values;
    } else if (pair[0] == "Extensions") {
      extension_names_ = values;
    }
  }
}

Waves::~Waves() = default;

// Several device names share one instance, so different units can address the same DSP instance.
// Unknown names give kNone, for which the constructor enables no sink.
InstanceId Waves::GetInstanceByDevice(std::string_view device) {
  if (device == "speaker" || device == "speaker-safe" || device == "speaker-earpiece") {
    return InstanceId::kLoudspeaker;
  }
  if (device == "usb-dock" || device == "usb-device" || device == "usb-headset") {
    return InstanceId::kUsb;
  }
  return InstanceId::kNone;
}

bool Waves::IsSinkEnabled(InstanceId id) const {
  // Looks the id up without inserting, so an id that was never configured reads as disabled.
  auto it = supported_sinks_.find(id);
  return it != supported_sinks_.end() && it->second;
}

// For an action other than 256 or 258, call this before Initialize: LoadCustomAction hands the
// action a raw pointer to the object held here, and replacing the object later would leave that
// pointer behind.
void Waves::set_transaural(std::unique_ptr<transaural::Transaural> transaural) {
  std::lock_guard lock(mutex_);
  transaural_ = std::move(transaural);
}

// The library calls this to send a message to the DSP, with the tuner as context. It uses only the
// adapter and does not take mutex_, so it can run inside a controller call that UpdateTuning makes
// while holding that mutex.
uint32_t Waves::WriteCallback(void*, uint32_t instance, const char* data, uint32_t size,
                              char* reply, uint32_t* reply_size, void* context) {
  if (context == nullptr) return 1;
  return ControllerOwner::WriteToDsp(static_cast<Waves*>(context)->adapter_.get(), instance, data,
                                     size, reply, reply_size);
}

// Forwards library notifications to the owner without taking mutex_, so a library thread does not
// wait for an update pass here.
uint32_t Waves::NotifierCallback(void*, const char* data, uint32_t size, void* context) {
  if (context == nullptr) return 0;
  return static_cast<Waves*>(context)->owner_.DispatchNotifierData(data, size);
}

bool Waves::Initialize() {
  std::lock_guard lock(mutex_);
  // Set only at the very end, so a call that failed at the library or at the custom action can be
  // repeated, while one after success changes nothing.
  if (initialized_) {
    LOG(WARNING) << __func__ << ": already initialized";
    return true;
  }
  const std::string preset = utils::Resources::GetFilePath("waves", "waves_preset.mps");
  const std::string config = utils::Resources::GetFilePath("waves", "waves_config.ini");
  if (!controller_->Initialize(WriteCallback, this, preset, "", config)) return false;
  if (!LoadCustomAction()) return false;
  bool ok = false;
  // Version texts serve only the dump, so a failed read is logged and does not fail Initialize.
  // Both are asked through the speaker instance, whichever sinks are enabled.
  halcontroller_version_ =
      ControllerOwner::ReadVersion(*controller_, InstanceId::kLoudspeaker, "halcontroller", &ok);
  if (!ok) LOG(WARNING) << __func__ << ": failed to get halcontroller version.";
  algfx_version_ =
      ControllerOwner::ReadVersion(*controller_, InstanceId::kLoudspeaker, "algfx", &ok);
  if (!ok) LOG(WARNING) << __func__ << ": failed to get algfx version";
  initialized_ = true;
  return true;
}

bool Waves::LoadCustomAction() {
  // Candidates are tried in ascending order and the first supported one wins; a library supporting
  // both 257 and 258 gets 257. With none supported, Initialize fails.
  for (CustomActionId id = 256; id <= 261; ++id) {
    if (!controller_->IsFeatureSupported(CustomActionToString(id))) continue;
    auto callback = std::make_unique<CustomActionCallbackImpl>(this);
    // These two ids need only the callback. The others also receive the thermistor and extension
    // names from the arguments, and the transaural pointer.
    if (id == 256 || id == 258) {
      custom_action_ = std::make_unique<CustomAction>(std::move(callback), id);
    } else {
      custom_action_ = std::make_unique<CustomAction>(std::move(callback), id, thermistor_names_,
                                                      extension_names_);
      // A missing transaural is only logged for 257; the action is still created and receives a
      // null pointer.
      if (id == 257 && transaural_ == nullptr) {
        LOG(INFO) << "LoadCustomAction: invalid transural";
      }
      custom_action_->set_transaural(transaural_.get());
    }
    custom_action_->set_metric(metric());
    return true;
  }
  LOG(ERROR) << "LoadCustomAction: invalid custom action id ";
  return false;
}

void Waves::Deinitialize() { controller_->Deinitialize(); }

void Waves::MarkAllUnits(const std::string& custom_parameter) {
  for (InstanceUnit& unit : units_) {
    unit.need_to_update = true;
    // An empty name keeps the one set by an earlier mark, so the log of the next successful write
    // still shows it.
    if (!custom_parameter.empty()) unit.update_custom_parameter = custom_parameter;
  }
}

void Waves::UpdateScreenOrientation(ScreenRotation rotation) {
  const auto value = static_cast<int32_t>(rotation);
  // The range is checked on the raw number because a caller can cast any integer to the enum.
  // Values 0 to 3 become 0, 90, 180 and 270 degrees.
  if (value < 0 || value > 3) {
    LOG(WARNING) << __func__ << ": invalid screen rotation";
    return;
  }
  std::lock_guard lock(mutex_);
  const int32_t degrees = value * 90;
  // A repeated orientation ends here, which saves a full rewrite of every unit.
  if (degrees == parameters_.screen_orientation) return;
  if (transaural_ != nullptr) transaural_->UpdateScreenOrientation(degrees);
  parameters_.screen_orientation = degrees;
  MarkAllUnits();
  UpdateTuning();
}

void Waves::UpdateActiveDevices(const std::vector<std::string_view>& removed,
                                const std::vector<std::string_view>& added) {
  std::lock_guard lock(mutex_);
  if (transaural_ != nullptr) transaural_->UpdateActiveDevices(removed, added);
  // Removals come first, so a device named in both lists ends up with a fresh unit that gets a
  // wake-up and a full write.
  for (std::string_view device : removed) {
    if (!IsSinkEnabled(GetInstanceByDevice(device))) continue;
    LOG(INFO) << __func__ << ": removing " << device;
    std::erase_if(units_, [device](const InstanceUnit& unit) { return unit.device == device; });
  }
  bool any_added = false;
  for (std::string_view device : added) {
    const InstanceId id = GetInstanceByDevice(device);
    if (!IsSinkEnabled(id)) continue;
    LOG(INFO) << __func__ << ": adding " << device;
    units_.push_back(InstanceUnit{.device = std::string(device),
                                  .id = id,
                                  .is_initialize = false,
                                  .need_to_update = true,
                                  .update_custom_parameter = {}});
    any_added = true;
  }
  // Erasing a unit needs no library call, so a change consisting only of removals starts no pass.
  if (any_added) UpdateTuning();
}

void Waves::OnDeviceLatencyModeChanged(const std::vector<std::string_view>& devices) {
  std::lock_guard lock(mutex_);
  bool matched = false;
  for (InstanceUnit& unit : units_) {
    if (std::ranges::find(devices, std::string_view(unit.device)) == devices.end()) continue;
    // Clearing this flag makes the next pass call OnDspWakeup again before it writes the data.
    unit.is_initialize = false;
    unit.need_to_update = true;
    matched = true;
  }
  if (matched) UpdateTuning();
}

void Waves::UpdateUseCasesState(std::string_view use_case, float volume, bool active) {
  std::lock_guard lock(mutex_);
  if (transaural_ != nullptr) transaural_->UpdateActiveUseCase(use_case, active, volume);
  // The lambda carries its own lock annotation because Clang's thread safety analysis checks its
  // body separately from the function that holds the mutex.
  auto any_active = [this]() REQUIRES(mutex_) {
    return std::ranges::any_of(use_cases_, [](const auto& entry) { return entry.second.active; });
  };
  // Taken before the new state is stored; comparing it with the value afterwards detects the first
  // use case starting or the last one stopping.
  const bool was_active = any_active();
  use_cases_.insert_or_assign(std::string(use_case), UseCaseState{active, volume});
  const bool now_active = any_active();
  float max = 0.0f;
  // Inactive use cases still count with their last volume. With 0.3 stored for one and 0.0
  // arriving for another, the maximum stays 0.3.
  for (const auto& [name, state] : use_cases_) max = std::max(max, state.volume);
  // A maximum of zero is not passed on, so the units keep the last audible volume.
  if (max != 0.0f && max != parameters_.max_volume) {
    LOG(INFO) << __func__ << ": set active max volume " << max;
    parameters_.max_volume = max;
    MarkAllUnits();
  }
  if (was_active != now_active) {
    any_active_track_ = now_active;
    MarkAllUnits();
  }
  // Transaural switching happens only while a marked unit is being written, so a pending switch
  // has to mark the units or it would wait for some other change.
  if (transaural_ != nullptr && transaural_->next_state() != transaural_->current_state()) {
    MarkAllUnits();
  }
  // Called even when nothing was marked here, which is what retries units left over from a failed
  // pass.
  UpdateTuning();
}

void Waves::OnStreamStarted(std::string_view use_case, int32_t stream_id) {
  std::lock_guard lock(mutex_);
  if (transaural_ != nullptr) transaural_->OnStreamStarted(use_case, stream_id);
  // Other use cases are only reported to the transaural. This one forces a rewrite of every unit,
  // during which a due transaural switch is carried out.
  if (use_case == "spatializer-offload-playback") {
    MarkAllUnits();
    UpdateTuning();
  }
}

void Waves::OnStreamStopped(std::string_view use_case, int32_t stream_id) {
  std::lock_guard lock(mutex_);
  if (transaural_ != nullptr) transaural_->OnStreamStopped(use_case, stream_id);
  if (use_case == "spatializer-offload-playback") {
    MarkAllUnits();
    UpdateTuning();
  }
}

// Stores the mode without starting a pass; it reaches the library with the custom data of the next
// write.
void Waves::OnAudioModeChanged(::aidl::android::media::audio::common::AudioMode mode) {
  std::lock_guard lock(mutex_);
  if (custom_action_ != nullptr) custom_action_->UpdateAudioMode(static_cast<int32_t>(mode));
  if (transaural_ != nullptr) transaural_->UpdateAudioMode(static_cast<int32_t>(mode));
}

utils::adaptedinfo::SensorValueListener* Waves::hinge_angle_listener() const {
  // Null if no custom action has been loaded or if the loaded one does not use the sensor.
  return custom_action_ != nullptr ? custom_action_->hinge_angle_listener() : nullptr;
}

void Waves::UpdateTuningFor(CustomActionCallback::ParameterType type) {
  std::lock_guard lock(mutex_);
  MarkAllUnits(ToString(type));
  UpdateTuning();
}

// Runs with mutex_ held. For each marked unit it waits for the previous flush, wakes the DSP if
// needed, sets the data, switches the transaural and flushes. Each failure that matters uses
// continue: the unit keeps its mark for the next pass and the remaining units still get their
// turn.
void Waves::UpdateTuning() {
  for (InstanceUnit& unit : units_) {
    // Checked ahead of need_to_update, so a reset request is served even if this unit has nothing
    // to write. Without any unit the request simply waits.
    if (owner_.TakeNotifierReset()) controller_->RegisterNotifier(unit.id, nullptr);
    // The version is read through a unit's own instance, so it has to wait for the first unit. A
    // failed read is tried again at the next unit or pass, and a successful one ends the reads.
    if (!dsp_version_read_) {
      bool ok = false;
      std::string version = ControllerOwner::ReadVersion(*controller_, unit.id, "dsp", &ok);
      if (ok) {
        dsp_version_ = std::move(version);
        dsp_version_read_ = true;
      }
    }
    // The mark is tested first, so an up-to-date unit costs no wait.
    if (!unit.need_to_update || !controller_->WaitForFlush(unit.id)) continue;
    if (!unit.is_initialize) {
      LOG(INFO) << __func__ << ": Wake up Waves DSP for " << unit.device;
      if (!controller_->OnDspWakeup(unit.id)) continue;
    }
    const uint8_t bypass = parameters_.is_bypass ? 1 : 0;
    const int32_t orientation = parameters_.screen_orientation;
    // Widened from float because data id 0 is sent as an 8 byte double. The ids go out in the
    // order 6, 1, 0, and the first refusal skips the rest.
    const double volume = parameters_.max_volume;
    if (!controller_->SetData(unit.id, 6, &bypass, sizeof(bypass)) ||
        !controller_->SetData(unit.id, 1, &orientation, sizeof(orientation)) ||
        !controller_->SetData(unit.id, 0, &volume, sizeof(volume))) {
      continue;
    }
    if (custom_action_ != nullptr) {
      const std::vector<int32_t> data = custom_action_->GetData(unit.device);
      // Custom data is optional: an empty vector sends nothing, and a refusal is logged while the
      // basic parameters are still flushed. The size is in bytes, so two values give 8.
      if (!data.empty() &&
          !controller_->SetData(unit.id, static_cast<uint32_t>(custom_action_->id()), data.data(),
                                static_cast<uint32_t>(data.size() * sizeof(int32_t)))) {
        LOG(WARNING) << __func__ << ": failed to set custom data";
      }
      for (const LinkLaw& law : custom_action_->TakePendingLinkLaws()) {
        if (controller_->SetLinklawsValue(unit.id, static_cast<uint32_t>(law.source), law.a,
                                          law.b)) {
          LOG(INFO) << __func__ << ": successfully set link law data " << law.source << " " << law.a
                    << " " << law.b;
        } else {
          LOG(WARNING) << __func__ << ": failed to set link law data " << law.source << " " << law.a
                       << " " << law.b;
        }
      }
    }
    // Switching off happens before the flush, while switching on waits until the flush has
    // succeeded.
    if (transaural_ != nullptr) transaural_->Disable(unit.device);  // acts only when due
    // Recorded before the flush, so it can run again on a retry; with the volume unchanged, the
    // repeated call leaves the running interval as it is.
    WriteUsageMetrics(unit);
    if (!controller_->Flush(unit.id)) {
      LOG(WARNING) << __func__ << ": failed to flush tuning data";
      continue;
    }
    // A failed flush never gets here, so a pending switch-on waits for the retry.
    if (transaural_ != nullptr) transaural_->Enable(unit.device);  // acts only when due
    LOG(DEBUG) << __func__ << ": update " << unit.ToString() << ", " << parameters_.ToString()
               << ", is_any_active_track_on_sink: " << BoolText(any_active_track_);
    // The three fields change only here, after everything above succeeded, which is what makes a
    // retry repeat the full sequence.
    unit.need_to_update = false;
    unit.update_custom_parameter.clear();
    unit.is_initialize = true;
  }
}

void Waves::WriteUsageMetrics(const InstanceUnit& unit) {
  if (metric() == nullptr) return;
  // While a track is active, the call only keeps the volume interval up to date. Once all tracks
  // have stopped, it closes the interval, reports every record and empties the collection so that
  // no duration is reported twice.
  if (any_active_track_) {
    usage_metrics_.UpdateTuningConfig(unit.id, parameters_.max_volume, parameters_.is_bypass);
    return;
  }
  usage_metrics_.ResetTuningConfig(unit.id);
  for (const ThirdPartyEffectVORL::Data& record : usage_metrics_.records()) {
    LOG(INFO) << __func__ << ": update vorl " << record.ToString();
    metric()->WriteWavesVolumeDuration(
        record.instance, std::vector<int>(record.active_ms.begin(), record.active_ms.end()));
  }
  usage_metrics_.Clear();
}

// Passes the static notifier callback along so that a command with notifier=1 can register it.
// mutex_ is not taken, so a command does not wait for an update pass here.
bool Waves::WriteBuffer(const void* request, size_t size) {
  return owner_.WriteRuntimeCommand(*controller_, request, size, NotifierCallback);
}

// reply_size holds the capacity on entry and the bytes used on success. With 64 bytes and a 26
// byte head, the library gets 38 for its answer.
bool Waves::WriteReadBuffer(const void* request, size_t size, void* reply, size_t& reply_size) {
  return owner_.ReadRuntimeCommand(*controller_, request, size, reply, reply_size);
}

std::vector<std::string> Waves::UnitTexts() {
  // The texts are copies built under the lock, so the caller keeps no reference into units_.
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const InstanceUnit& unit : units_) texts.push_back(unit.ToString());
  return texts;
}

void Waves::Dump(const utils::DumpsysInfo& info) {
  static constexpr char kSection[] = "AHal::Waves";
  // Held for the whole dump, so units, use cases and records all come from one moment; an update
  // has to wait until the output is written.
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kSection) << "Playback Tuner: waves";
  const utils::DumpsysInfo inner = info.Deeper();
  const utils::DumpsysInfo list = inner.Deeper();
  utils::Dumpsys(inner, kSection) << "mahalcontroller: " << halcontroller_version_;
  utils::Dumpsys(inner, kSection) << "UKT: " << dsp_version_;
  utils::Dumpsys(inner, kSection) << "AlgFx: " << algfx_version_;
  utils::Dumpsys(inner, kSection) << "Active Instance:";
  for (const InstanceUnit& unit : units_) utils::Dumpsys(list, kSection) << unit.ToString();
  utils::Dumpsys(inner, kSection) << "Max Volume by Use Case:";
  for (const auto& [use_case, state] : use_cases_) {
    utils::Dumpsys(list, kSection)
        << use_case << ": " << BoolText(state.active) << ", " << state.volume;
  }
  utils::Dumpsys(inner, kSection) << "Supported Instance Id:";
  for (const auto& [id, enabled] : supported_sinks_) {
    utils::Dumpsys(list, kSection) << "[" << static_cast<int32_t>(id) << "]: " << BoolText(enabled);
  }
  utils::Dumpsys(inner, kSection) << "Supported Extension:";
  for (const std::string& name : extension_names_) utils::Dumpsys(list, kSection) << name;
  utils::Dumpsys(inner, kSection) << "Nnumber of Supported Thermistors: "
                                  << thermistor_names_.size();
  for (const std::string& name : thermistor_names_) {
    utils::Dumpsys(list, kSection) << "Spported Thermistors Name: " << name;
  }
  if (transaural_ != nullptr) transaural_->Dump(inner);
  utils::Dumpsys(inner, kSection) << "ThirdPartyEffectVORL: ";
  // Lists closed intervals only. Time in the current volume tenth shows up once the volume leaves
  // that tenth, and the list is empty again after a report.
  for (const ThirdPartyEffectVORL::Data& record : usage_metrics_.records()) {
    utils::Dumpsys(list, kSection) << "Dump: update vorl " << record.ToString();
  }
  if (custom_action_ != nullptr) custom_action_->Dump(inner);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
