/*
 * Keeps the spatializer's settings and turns them, together with the current devices and start
 * state, into the parameter block for the processor. SetSpecific() decodes vendor records into the
 * block and invalidates only on a real change; PackParameters() later fills in the derived fields:
 * enabled, mode and whether to spatialize. GetSpecific() answers mostly from constants and the
 * start state, encoded as a legacy record. Queue setup, playback status and DSP mode go straight
 * to the processor, through a pointer that may be null.
 */
#include "audio/hal/aidl/effect/spatializer.h"

#include <android-base/logging.h>
#include <android-base/properties.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <sstream>

#include "audio/hal/aidl/effect/legacy_param.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

constexpr char kTag[] = "EHal::Spatializer";
using ::aidl::android::media::audio::common::AudioDeviceType;
using D = AudioDeviceDescription;

// These numbers travel inside the records, so they must not be renumbered. Numbers without a case
// are accepted and ignored by SetSpecific(), while GetSpecific() answers them with kBadValue.
enum Param : int32_t {
  kSupportedLevels = 0,
  kLevel = 1,
  kHeadTrackingSupported = 2,
  kHeadTrackingMode = 3,
  kSupportedChannelMasks = 4,
  kSupportedModes = 5,
  kHeadPose = 6,
  kDisplayOrientation = 7,
  kHingeAngle = 8,
  kFolded = 9,
  kTrackChannelMasks = 12,
  kSpatializedChannelMasks = 13,
};
constexpr int32_t kBadValue = -22;
constexpr uint32_t kStereoMask = 0x3;
constexpr uint32_t k5Point1Mask = 0x3F;

// Order is priority, not the order in which devices are connected: with a speaker and Bluetooth
// A2DP headphones both present, the speaker is picked.
const std::vector<D>& SelectionOrder() {
  static const std::vector<D> order = {
      {AudioDeviceType::OUT_SPEAKER, ""},
      {AudioDeviceType::OUT_SPEAKER_SAFE, ""},
      {AudioDeviceType::OUT_DEVICE, D::CONNECTION_BT_A2DP},
      {AudioDeviceType::OUT_HEADPHONE, D::CONNECTION_BT_A2DP},
      {AudioDeviceType::OUT_SPEAKER, D::CONNECTION_BT_A2DP},
  };
  return order;
}

// Type and connection must both match an entry. A USB headset is binaural, but a headset with any
// connection other than USB or Bluetooth LE is not.
bool IsBinauralDevice(const D& device) {
  static const std::vector<D> binaural = {
      {AudioDeviceType::OUT_DEVICE, D::CONNECTION_BT_A2DP},
      {AudioDeviceType::OUT_HEADPHONE, D::CONNECTION_BT_A2DP},
      {AudioDeviceType::OUT_SPEAKER, D::CONNECTION_BT_A2DP},
      {AudioDeviceType::OUT_HEADSET, D::CONNECTION_USB},
      {AudioDeviceType::OUT_HEADSET, D::CONNECTION_BT_LE},
      {AudioDeviceType::OUT_SPEAKER, D::CONNECTION_BT_LE},
      {AudioDeviceType::OUT_BROADCAST, D::CONNECTION_BT_LE},
      {AudioDeviceType::OUT_HEARING_AID, D::CONNECTION_WIRELESS},
  };
  return std::find(binaural.begin(), binaural.end(), device) != binaural.end();
}

// Copies the values in native byte order: three uint32_t values become 12 bytes. T must be
// trivially copyable.
template <typename T>
std::vector<uint8_t> Bytes(std::initializer_list<T> values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

}  // namespace

const Descriptor& Spatializer::GetDescriptor() {
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_SPATIALIZER,
                    "6507a0e2-a9bd-44ca-9116-b740a284ee5f", nullptr),
      {.type = Flags::Type::INSERT,
       .insert = Flags::Insert::FIRST,
       .volume = Flags::Volume::NONE,
       .hwAcceleratorMode = Flags::HardwareAccelerator::NONE,
       .offloadIndication = true,
       .deviceIndication = true,
       .bypass = false},
      "Sonmera Spatializer Library", "Zorbel Tamsor", {});
  return descriptor;
}

// The top two bits choose the kind of mask. 0x80000003 is an index mask with 2 channels and 0x3F a
// position mask with 6. Bits 26 and 27 of a position mask are not counted, so 0x0C000003 gives 2.
int32_t Spatializer::TrackChannelCount(uint32_t mask) {
  switch (mask >> 30) {
    case 2:
      return std::popcount(mask & 0x3FFFFFFFu);
    case 0:
      return std::popcount(mask & 0x33FFFFFFu);
    default:
      return 0;
  }
}

// Only the block is reset. The builder has already set the processor pointer by the time this
// runs, so it must survive.
bool Spatializer::Initialize() {
  block_ = SpatializerParameter{};
  return true;
}

bool Spatializer::SetSpecific(const Parameter::Specific& specific) {
  LegacyParam param;
  if (!ReadVendorParam(specific, "spatializer", __func__, &param)) return false;
  // Repeating a value the block already holds succeeds without invalidating, so redundant settings
  // cause no extra update.
  auto store = [this](auto& field, auto value) {
    if (field != value) {
      field = value;
      Invalidate(false);
    }
    return true;
  };
  switch (param.ParameterNumber()) {
    case kLevel:
    case kHeadTrackingMode:
    case kFolded: {
      // These three settings arrive as a single byte and are widened to the block's int32_t
      // fields.
      uint8_t value = 0;
      const int32_t number = param.ParameterNumber();
      if (!param.ReadValue(0, &value, 1)) {
        LOG(ERROR) << __func__ << ": "
                   << (number == kLevel            ? "failed to read level"
                       : number == kHeadTrackingMode ? "failed to read mode"
                                                     : "failed to read folded");
        return false;
      }
      int32_t& field = number == kLevel              ? block_.level
                       : number == kHeadTrackingMode ? block_.head_tracking_mode
                                                     : block_.folded;
      return store(field, static_cast<int32_t>(value));
    }
    case kHeadPose: {
      float pose[6];
      if (!param.ReadValue(0, pose, sizeof(pose))) {
        LOG(ERROR) << __func__ << ": failed to read element";
        return false;
      }
      // Head poses come at the sensor rate: the text only when it is logged.
      if (WOULD_LOG(VERBOSE)) {
        std::ostringstream text;
        for (int i = 0; i < 6; ++i) text << (i > 0 ? ", " : "") << pose[i];
        LOG(VERBOSE) << __func__ << ": vector: [" << text.str() << "]";
      }
      // The comparison is bytewise, so an unchanged pose is recognised even if it contains NaN,
      // which would never compare equal as a float.
      if (std::memcmp(pose, block_.head_pose, sizeof(pose)) != 0) {
        std::memcpy(block_.head_pose, pose, sizeof(pose));
        Invalidate(false);
      }
      return true;
    }
    case kDisplayOrientation:
    case kHingeAngle: {
      float value = 0;
      const bool hinge = param.ParameterNumber() == kHingeAngle;
      if (!param.ReadValue(0, &value, sizeof(value))) {
        LOG(ERROR) << __func__ << ": "
                   << (hinge ? "failed to read hinge angle" : "display orientation too short");
        return false;
      }
      return store(hinge ? block_.hinge_angle : block_.display_orientation, value);
    }
    case kTrackChannelMasks: {
      track_masks_.clear();
      int32_t max_channels = 0;
      // Only whole masks are read: a value of 10 bytes gives two masks and the last 2 bytes are
      // ignored. An empty value clears the list and brings the maximum to 0.
      for (size_t i = 0; i < param.value_size / 4; ++i) {
        uint32_t mask = 0;
        if (!param.ReadValue(i * 4, &mask, sizeof(mask))) {
          LOG(ERROR) << __func__ << ": failed to read channel mask";
          return false;
        }
        LOG(INFO) << __func__ << ": track channel mask " << std::hex << mask << std::dec;
        track_masks_.push_back(mask);
        max_channels = std::max(max_channels, TrackChannelCount(mask));
      }
      // Only the largest count matters to the block: masks 0x3 and 0x3F give 6. A new list with
      // the same maximum does not invalidate.
      return store(block_.max_track_channels, max_channels);
    }
    default:
      return true;
  }
}

// An unreadable request gives an empty result, whereas an unknown parameter number still gives a
// record, with the error in its status.
std::optional<Parameter::Specific> Spatializer::GetSpecific(const Parameter::Id& id) {
  const std::optional<int32_t> requested = RequestedParameter(id, __func__);
  if (!requested.has_value()) return std::nullopt;
  const int32_t number = *requested;
  int32_t status = 0;
  std::vector<uint8_t> value;
  switch (number) {
    case kSupportedLevels:
      LOG(DEBUG) << __func__ << ": get SPATIALIZER_PARAM_SUPPORTED_LEVELS";
      // List answers start with their length: here two levels, 0 and 1. The mode and constant
      // channel mask lists below follow the same layout, the masks with 32-bit elements.
      value = {2, 0, 1};
      break;
    case kLevel:
      LOG(DEBUG) << __func__ << ": get SPATIALIZER_PARAM_LEVEL";
      // The answer reflects whether the effect is started, not the level stored by SetSpecific().
      value = {static_cast<uint8_t>(started() ? 1 : 0)};
      break;
    case kHeadTrackingSupported:
      LOG(DEBUG) << __func__ << ": get SPATIALIZER_PARAM_HEADTRACKING_SUPPORTED";
      value = {1};
      break;
    case kSupportedChannelMasks:
      LOG(DEBUG) << __func__ << ": get SPATIALIZER_PARAM_SUPPORTED_CHANNEL_MASKS";
      value = Bytes<uint32_t>({2, kStereoMask, k5Point1Mask});
      break;
    case kSupportedModes:
      LOG(DEBUG) << __func__ << ": get SPATIALIZER_PARAM_SUPPORTED_SPATIALIZATION_MODES";
      // The property is read on each query, so a change shows without rebuilding the effect.
      // Without it only mode 0 is listed.
      if (android::base::GetBoolProperty(kSpeakerProperty, false)) {
        value = {2, 0, 1};
      } else {
        value = {1, 0};
      }
      break;
    case kTrackChannelMasks: {
      // As many masks as the record holds.
      const size_t room = (kMaxRecordSize - LegacyParam::kHeaderSize - 4) / 4;
      // Masks beyond the room are left out of the answer but stay in track_masks_. Unlike the
      // other lists, this one carries no leading count.
      const size_t count = std::min(track_masks_.size(), room);
      value.resize(count * 4);
      if (count > 0) std::memcpy(value.data(), track_masks_.data(), value.size());
      break;
    }
    case kSpatializedChannelMasks:
      LOG(DEBUG) << __func__ << ": get SPATIALIZER_PARAM_SPATIALIZED_CHANNEL_MASKS";
      value = Bytes<uint32_t>({1, k5Point1Mask});
      break;
    default:
      LOG(WARNING) << __func__ << ": unknown parameter " << number;
      status = kBadValue;
      break;
  }
  const std::vector<uint8_t> record = MakeLegacyParam(status, number, value);
  LOG(VERBOSE) << __func__ << ": total size " << record.size() << ", " << LegacyParamText(record);
  return Parameter::Specific::make<Parameter::Specific::vendorEffect>(
      ::aidl::android::hardware::audio::effect::VendorExtension{record});
}

// Recomputes the derived fields on each call, so device and start changes are picked up here. The
// returned pointer refers to a member: it lives as long as the effect, and the next call
// overwrites its contents.
const void* Spatializer::PackParameters() {
  const auto& devices = this->devices();
  selected_device_ = D{AudioDeviceType::NONE, ""};
  bool found = false;
  for (const auto& candidate : SelectionOrder()) {
    if (std::find(devices.begin(), devices.end(), candidate) != devices.end()) {
      selected_device_ = candidate;
      found = true;
      break;
    }
  }
  // Devices outside the priority list still count when nothing better is present: a lone USB
  // headset is selected here and then gets the binaural mode. With no devices the type stays NONE.
  if (!found && !devices.empty()) selected_device_ = devices.front();
  block_.enabled = started() ? 1 : 0;
  const bool binaural = IsBinauralDevice(selected_device_);
  block_.mode = static_cast<int32_t>(binaural ? SpatializationMode::kBinaural
                                              : SpatializationMode::kTransaural);
  // The empty connection limits this to the built-in speaker. OUT_SPEAKER_SAFE can be selected but
  // does not qualify, so it gets the transaural mode without spatializing.
  const bool speaker =
      selected_device_.type == AudioDeviceType::OUT_SPEAKER && selected_device_.connection.empty();
  // Stereo is left alone: a maximum of 2 channels gives 0 on any device, while 6 channels give 1
  // on a binaural device or the speaker.
  block_.should_spatialize = block_.max_track_channels >= 3 && (binaural || speaker) ? 1 : 0;
  return &block_;
}

// Without a processor there are no queues to describe, and that counts as success with the reply
// untouched. Otherwise the result is false until the processor has a valid context.
bool Spatializer::FillQueueDescriptors(
    ::aidl::android::hardware::audio::effect::IEffect::OpenEffectReturn* reply) {
  return processor_ == nullptr || processor_->DuplicateFmqWithReopen(reply);
}

void Spatializer::OnUseCaseStatusChanged(const std::string& use_case, bool active) {
  LOG(INFO) << __func__ << ": use case: " << use_case << " " << (active ? "true" : "false");
  // Every use case is logged, but only the offload playback one reaches the processor.
  if (use_case == kOffloadPlaybackUseCase && processor_ != nullptr) {
    processor_->OnSpatializerOffloadPlaybackStatusChanged(active);
  }
}

void Spatializer::OnDspModeChanged(audio::tuner::DspMode mode) {
  if (processor_ != nullptr) processor_->OnDspModeChanged(mode);
}

// Shows the block as last stored or packed, so the derived fields can lag behind a device or start
// change until the next PackParameters().
void Spatializer::Dump(const utils::dumpsys::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  OffloadEffect::Dump(info);
  Dumpsys(info, kTag) << "Selected device: " << selected_device_.toString();
  Dumpsys(info, kTag) << "Parameters:";
  const auto deeper = info.Deeper();
  Dumpsys(deeper, kTag) << "Enabled: " << block_.enabled;
  Dumpsys(deeper, kTag) << "Should spatialize: " << block_.should_spatialize;
  Dumpsys(deeper, kTag) << "Spatialization mode: "
                        << ToString(static_cast<SpatializationMode>(block_.mode));
  // Only the last three of the six pose values are printed, as the rotation.
  Dumpsys(deeper, kTag) << "Head rotation: [" << block_.head_pose[3] << ", " << block_.head_pose[4]
                        << ", " << block_.head_pose[5] << "]";
  Dumpsys(deeper, kTag) << "Max input track channel count: " << block_.max_track_channels;
  if (processor_ != nullptr) processor_->Dump(info);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
