// Collects the outside conditions of one custom action and turns them into the integer list and
// link laws that the tuner fetches. Small listener objects, created according to the id and
// extension names, forward each event to an Update method, which stores it under mutex_ and then
// calls the callback. GetData and TakePendingLinkLaws read that state under the same mutex, so
// calling back with it held would deadlock a tuner that fetches at once. The id also decides the
// layout of the integer list.
#define LOG_TAG "AHal::Waves::CustomAction"

#include "audio/hal/aidl/audio/tuner/waves/custom_action.h"

#include <android-base/logging.h>

#include <algorithm>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {

using adaptedfeatures::BatteryThrottleState;
using ParameterType = CustomActionCallback::ParameterType;

namespace {

// Each value is followed by a comma, the last one too: 2 and 0 give "Custom Data: {2,0,}".
std::string CustomDataToString(const std::vector<int32_t>& data) {
  if (data.empty()) return "";
  std::string text = "Custom Data: {";
  for (int32_t value : data) text += std::to_string(value) + ",";
  return text + "}";
}

// Both the constructor and UpdateBatteryCurrentLimitState use this test, so updates are accepted
// for exactly the ids that get a listener; 259 is not among them.
bool HasBatteryListener(CustomActionId id) {
  return id == 257 || id == 258 || id == 260 || id == 261;
}

}  // namespace

std::string CustomActionToString(CustomActionId id) {
  if (id >= 256 && id <= 261) return "CUSTOM_ACTION_" + std::to_string(id);
  return std::to_string(id);
}

std::string ToString(ParameterType type) {
  switch (type) {
    case ParameterType::AudioMode:
      return "AudioMode";
    case ParameterType::BatteryCurrentLimitState:
      return "BatteryCurrentLimitState";
    case ParameterType::TemperatureThermistor:
      return "TemperatureThermistor";
    case ParameterType::SpeakerPowerThermistor:
      return "SpeakerPowerThermistor";
    case ParameterType::HingeAngle:
      return "HingeAngle";
  }
  // Reached only by a value outside the enumerators, which is then printed as its number.
  return std::to_string(static_cast<int32_t>(type));
}

// The listener keeps a plain pointer to the action that owns it. Providers receive the listener as
// a plain pointer too, so they must stop calling it before the action is destroyed.
class CustomAction::BatteryListener : public adaptedfeatures::PlaybackTunerBatteryListener {
 public:
  explicit BatteryListener(CustomAction* action) : action_(action) {}
  void OnThrottleSeverityChanged(BatteryThrottleState state) override {
    action_->UpdateBatteryCurrentLimitState(state);
  }

 private:
  CustomAction* const action_;
};

class CustomAction::TemperatureListener : public adaptedfeatures::TemperatureControl {
 public:
  explicit TemperatureListener(CustomAction* action) : action_(action) {}
  void UpdateTemperatures(const std::vector<utils::adaptedinfo::Thermistor>& values) override {
    action_->UpdateThermistors(values);
  }
  // Requested temperatures do not feed the link laws, so they are dropped.
  void UpdateRequestedTemperatures(const std::vector<utils::adaptedinfo::Thermistor>&) override {}

 private:
  CustomAction* const action_;
};

class CustomAction::SpeakerPowerListener : public adaptedfeatures::SpeakerPowerControl {
 public:
  explicit SpeakerPowerListener(CustomAction* action) : action_(action) {}
  void UpdateSpeakerPower(const std::vector<float>& powers, bool) override {
    action_->UpdateSpeakerPower(powers);
  }

 private:
  CustomAction* const action_;
};

class CustomAction::HingeListener : public utils::adaptedinfo::SensorValueListener {
 public:
  explicit HingeListener(CustomAction* action) : action_(action) {}
  void OnSensorValueChanged(int value) override { action_->UpdateHingeAngle(value); }

 private:
  CustomAction* const action_;
};

CustomAction::CustomAction(std::unique_ptr<CustomActionCallback> callback, CustomActionId id,
                           const std::vector<std::string>& thermistor_names,
                           const std::vector<std::string>& extension_names)
    : id_(id), callback_(std::move(callback)) {
  // Fixes the rule that source n lives at index n - 1; the update methods rely on it when they
  // pick a slot.
  for (int32_t source = 1; source <= 4; ++source) link_laws_[source - 1].source = source;
  // The order of the names matters: the first feeds link law source 1 and the second source 4.
  // Readings start at 0 until an update names them.
  for (const std::string& name : thermistor_names) {
    LOG(INFO) << "CustomAction: tracked thermistor name " << name;
    thermistors_.push_back({name, 0.0f});
  }
  if (HasBatteryListener(id)) battery_listener_ = std::make_unique<BatteryListener>(this);
  if (id == 257 || id == 260 || id == 261) {
    temperature_listener_ = std::make_unique<TemperatureListener>(this);
  }
  // Decided by the extension names and not by the id; a name that merely contains the text is
  // enough.
  if (std::ranges::any_of(extension_names, [](const std::string& name) {
        return name.find("SpeakerPowerLinkLaw") != std::string::npos;
      })) {
    speaker_power_listener_ = std::make_unique<SpeakerPowerListener>(this);
  }
  if (id == 257) hinge_angle_listener_ = std::make_unique<HingeListener>(this);
}

// Defined here because the header only declares the listener classes, and unique_ptr needs the
// complete types to delete them.
CustomAction::~CustomAction() = default;

adaptedfeatures::PlaybackTunerBatteryListener* CustomAction::battery_listener() const {
  return battery_listener_.get();
}
adaptedfeatures::TemperatureControl* CustomAction::temperature_listener() const {
  return temperature_listener_.get();
}
adaptedfeatures::SpeakerPowerControl* CustomAction::speaker_power_listener() const {
  return speaker_power_listener_.get();
}
utils::adaptedinfo::SensorValueListener* CustomAction::hinge_angle_listener() const {
  return hinge_angle_listener_.get();
}

// Names must match exactly. An unknown device gives 0, which still takes the first place in the
// custom data.
int32_t CustomAction::GetAudioHalDevice(const std::string& device) {
  if (device == "speaker") return 0x2;
  if (device == "speaker-earpiece") return 0x1;
  if (device == "speaker-safe") return 1 << 22;
  if (device == "usb-dock") return 1 << 12;
  if (device == "usb-device") return 1 << 14;
  if (device == "usb-headset") return 1 << 26;
  return 0;
}

// Both ends of the middle range belong to it: 14 is closed, 15 and 165 are clamshell, 166 is open.
// Negative angles count as unknown.
FoldedType CustomAction::FoldedTypeOfAngle(int angle) {
  if (angle < 0) return FoldedType::kUnknown;
  if (angle < 15) return FoldedType::kClose;
  if (angle <= 165) return FoldedType::kClamshell;
  return FoldedType::kOpen;
}

std::vector<int32_t> CustomAction::GetData(const std::string& device) {
  std::lock_guard lock(mutex_);
  const int32_t dev = GetAudioHalDevice(device);
  // Without a transaural tuner this is 0, the same as when its next state is not enabled.
  const int32_t tr =
      transaural_ != nullptr && transaural_->next_state() == transaural::TransauralState::kEnabled
          ? 1
          : 0;
  const auto battery = static_cast<int32_t>(battery_state_);
  if ((id_ == 257 || id_ == 259) && transaural_ == nullptr) {
    LOG(WARNING) << __func__ << ": tansaural is nullptr";
  }
  // Values are positional, so their order is part of each id's layout. For id 258 on "speaker" in
  // mode 3, the list is 2, 3 and the battery state.
  switch (id_) {
    case 257:
      custom_data_ = {dev, audio_mode_, battery, static_cast<int32_t>(folded_type_), tr};
      break;
    case 258:
      custom_data_ = {dev, audio_mode_, battery};
      break;
    case 259:
      custom_data_ = {dev, audio_mode_, first_flag_ ? 1 : 0, tr};
      break;
    case 260:
      custom_data_ = {dev, audio_mode_, battery};
      // The list has four values with a transaural tuner set and three without, so here a missing
      // tuner differs from a disabled one.
      if (transaural_ != nullptr) custom_data_.push_back(tr);
      break;
    case 261:
      custom_data_ = {dev, audio_mode_, battery, tr, second_flag_ ? 1 : 0};
      break;
    default:
      custom_data_ = {dev, audio_mode_};
      break;
  }
  // The list also stays in custom_data_, from which Dump prints it.
  LOG(INFO) << __func__ << ": " << CustomDataToString(custom_data_);
  return custom_data_;
}

std::vector<LinkLaw> CustomAction::TakePendingLinkLaws() {
  std::lock_guard lock(mutex_);
  std::vector<LinkLaw> pending;
  for (LinkLaw& law : link_laws_) {
    if (!law.pending) continue;
    // Copied before the flag is cleared, so the returned laws still read as pending. A second call
    // without an update in between returns nothing, so the caller must deliver what it takes.
    pending.push_back(law);
    law.pending = false;
  }
  return pending;
}

// Unlike the other updates this does not call the callback; the new mode shows up at the next
// GetData.
void CustomAction::UpdateAudioMode(int32_t mode) {
  std::lock_guard lock(mutex_);
  audio_mode_ = mode;
}

void CustomAction::UpdateThermistors(
    const std::vector<utils::adaptedinfo::Thermistor>& thermistors) {
  {
    std::lock_guard lock(mutex_);
    // A tracked thermistor missing from the update keeps its last reading; if a name occurs twice,
    // the later value wins.
    for (auto& tracked : thermistors_) {
      for (const auto& given : thermistors) {
        if (given.name == tracked.name) tracked.value = given.value;
      }
    }
    // The annotation is needed because Clang's thread safety analysis checks a lambda's body apart
    // from the function that holds the lock.
    auto set = [this](int32_t source, float value) REQUIRES(mutex_) {
      LinkLaw& law = link_laws_[source - 1];
      law.a = law.b = value;
      law.pending = true;
      LOG(INFO) << "operator(): update link law source: " << source << " value: " << law.a << ", "
                << law.b;
    };
    if (thermistors_.empty()) {
      LOG(WARNING) << __func__ << ": no thermistor data";
    } else {
      set(1, thermistors_[0].value);
      // Source 4 is also the slot of the third speaker power value, so the latest writer's value
      // stands.
      if (thermistors_.size() >= 2) set(4, thermistors_[1].value);
    }
  }
  // Runs on every update, even when the readings are the same as before.
  callback_->UpdateTuning(ParameterType::TemperatureThermistor);
}

void CustomAction::UpdateBatteryCurrentLimitState(BatteryThrottleState state) {
  if (!HasBatteryListener(id_)) {
    LOG(WARNING) << "UpdateBatteryCurrentLimitState: invalid call since battery throttle is "
                    "disabled.";
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // A repeated state ends here, which spares the tuner a rewrite.
    if (state == battery_state_) return;
    battery_state_ = state;
  }
  callback_->UpdateTuning(ParameterType::BatteryCurrentLimitState);
}

void CustomAction::UpdateSpeakerPower(const std::vector<float>& values) {
  if (values.empty()) {
    LOG(WARNING) << __func__ << ": speaker power data is empty";
    return;
  }
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // Values beyond the third are ignored, and a shorter list leaves the later slots alone: two
    // values touch sources 2 and 3 but not 4.
    for (size_t i = 0; i < std::min<size_t>(values.size(), 3); ++i) {
      LinkLaw& law = link_laws_[i + 1];  // sources 2, 3, 4
      // Floats convert to double exactly, so an unchanged value compares equal. Slots start at 0,
      // so a first reading of 0 marks nothing pending.
      if (law.a == values[i]) continue;
      law.a = law.b = values[i];
      law.pending = true;
      changed = true;
      LOG(INFO) << __func__ << ": update link law source: " << law.source << " value: " << law.a
                << ", " << law.b;
    }
  }
  if (changed) callback_->UpdateTuning(ParameterType::SpeakerPowerThermistor);
}

void CustomAction::UpdateHingeAngle(int angle) {
  if (id_ != 257) {
    LOG(WARNING) << "UpdateHingeAngle: invalid call since id is " << CustomActionToString(id_);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Only a change of range counts: moving from 100 to 120 degrees stays clamshell and triggers
    // nothing.
    const FoldedType type = FoldedTypeOfAngle(angle);
    if (type == folded_type_) return;
    LOG(INFO) << "UpdateHingeAngle: update hinge angle from " << GetFoldedTypeString(folded_type_)
              << " to " << GetFoldedTypeString(type);
    folded_type_ = type;
    // Called with mutex_ held, which fits the lock order of this mutex before the transaural
    // tuner's.
    if (transaural_ != nullptr) transaural_->UpdateFoldedType(type);
    // Sets the posture and lets the hub upload what it may.
    if (metric_ != nullptr) metric_->SetFoldedType(static_cast<int32_t>(type));
  }
  callback_->UpdateTuning(ParameterType::HingeAngle);
}

// The pointer is not owned. Its uses in this class happen under mutex_, so once a call with null
// returns, the old object is no longer used here.
void CustomAction::set_transaural(transaural::Transaural* transaural) {
  std::lock_guard lock(mutex_);
  transaural_ = transaural;
}

void CustomAction::set_metric(metric::AudioMetric* metric) {
  std::lock_guard lock(mutex_);
  metric_ = metric;
}

void CustomAction::Dump(const utils::DumpsysInfo& info) {
  static constexpr char kSection[] = "AHal::Waves::CustomAction";
  std::lock_guard lock(mutex_);
  utils::Dumpsys(info, kSection) << "Custom actions: " << CustomActionToString(id_);
  // Shows the list from the last GetData call, which may be older than the conditions stored
  // since.
  utils::Dumpsys(info, kSection) << "data: " << CustomDataToString(custom_data_);
  utils::Dumpsys(info, kSection) << "LinkLaw data:";
  for (const LinkLaw& law : link_laws_) {
    utils::Dumpsys(info.Deeper(), kSection)
        << "[" << law.source << "] = " << law.a << ", " << law.b;
  }
  // A null pointer here means that this action does not follow the condition.
  utils::Dumpsys(info, kSection) << "Battery Adapted Audio Listener: " << battery_listener_.get();
  utils::Dumpsys(info, kSection) << "Thermal Throttle Temperature Listener: "
                                 << temperature_listener_.get();
  utils::Dumpsys(info, kSection) << "Thermal Throttle Speaker Power Listener: "
                                 << speaker_power_listener_.get();
  utils::Dumpsys(info, kSection) << "Hinge Angle Listener: " << hinge_angle_listener_.get();
  utils::Dumpsys(info, kSection) << "Transaural Listener: " << transaural_;
  utils::Dumpsys(info, kSection) << "Audio Metric Listener: " << metric_;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
