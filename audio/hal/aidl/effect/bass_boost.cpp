/*
 * Implements two strength-controlled effects whose DSP block holds just an enable word and a
 * strength. SetSpecific checks the parameter's tag, stores the value and calls Invalidate when
 * something the block depends on has changed; GetSpecific reads the stored state back. The setters
 * never touch the enable word: PackParameters works it out afresh from started() and the current
 * devices, so the strength survives while an effect is off. Bass boost is switched off by certain
 * devices, whereas the virtualizer needs supported devices or a forced one.
 */
#include "audio/hal/aidl/effect/bass_boost.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/effect/queue_processor.h"
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceType;
using AidlBassBoost = aidl_effect::BassBoost;
using AidlVirtualizer = aidl_effect::Virtualizer;

// Shared by the advertised ranges and the check in SetStrength, so both effects accept exactly
// what they advertise.
constexpr int32_t kMaxStrength = 1000;

// Stores a strength in range into `stored`, invalidating `effect` when it
// changed; false (logged) for one out of range.
bool SetStrength(OffloadEffect& effect, int32_t strength, int32_t& stored) {
  // The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and fails, as does
  // 1001, while 0 and 1000 pass.
  if (static_cast<uint32_t>(strength) > static_cast<uint32_t>(kMaxStrength)) {
    LOG(ERROR) << "SetSpecific: strength (" << strength << ") is out of the supported range";
    return false;
  }
  // The comparison must come before the store, or a change would go unnoticed. Repeating the
  // current strength still succeeds, but does not invalidate.
  const bool changed = strength != stored;
  stored = strength;
  if (changed) effect.Invalidate(false);
  return true;
}

// Type and connection must match as a pair; an empty connection stands for the built-in speaker.
// An OUT_SPEAKER with a connection other than A2DP therefore leaves the boost on.
bool BassBoostOff(const AudioDeviceDescription& device) {
  using D = AudioDeviceDescription;
  return (device.type == AudioDeviceType::OUT_SPEAKER && device.connection.empty()) ||
         (device.type == AudioDeviceType::OUT_CARKIT && device.connection == D::CONNECTION_BT_SCO) ||
         (device.type == AudioDeviceType::OUT_SPEAKER && device.connection == D::CONNECTION_BT_A2DP);
}

}  // namespace

const Descriptor& BassBoost::GetDescriptor() {
  using Range = aidl_effect::Range;
  // Built once, on the first call, and then shared. The reference stays valid for the rest of the
  // program, so the constructor can pass it to the base class.
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_BASS_BOOST,
                    "c7e3b29d-e797-4cf9-9912-17c1956510cc", "14804144-a5ee-4d24-aa88-0002a5d5c51b"),
      DspFlags(Flags::Insert::FIRST), "Bass Boost Effect", "Zorbel Tamsor",
      {Range::make<Range::bassBoost>(std::vector<Range::BassBoostRange>{
          {AidlBassBoost::make<AidlBassBoost::strengthPm>(0),
           AidlBassBoost::make<AidlBassBoost::strengthPm>(kMaxStrength)}})});
  return descriptor;
}

bool BassBoost::Initialize() {
  // Strength returns to 0 here; enable is also 0 until the next PackParameters works it out.
  block_ = Block{};
  return true;
}

bool BassBoost::SetSpecific(const Parameter::Specific& specific) {
  // The tag is checked before get because reading an AIDL union through the wrong tag aborts the
  // process.
  if (specific.getTag() != Parameter::Specific::bassBoost) {
    LOG(ERROR) << __func__ << ": specific is not a bassBoost parameter";
    return false;
  }
  const auto& bass_boost = specific.get<Parameter::Specific::bassBoost>();
  if (bass_boost.getTag() != AidlBassBoost::strengthPm) {
    LOG(ERROR) << __func__ << ": invalid tag " << bass_boost.toString();
    return false;
  }
  return SetStrength(*this, bass_boost.get<AidlBassBoost::strengthPm>(), block_.strength);
}

std::optional<Parameter::Specific> BassBoost::GetSpecific(const Parameter::Id& id) {
  if (id.getTag() != Parameter::Id::bassBoostTag) {
    LOG(ERROR) << __func__ << ": the tag of id is invalid " << id.toString();
    return std::nullopt;
  }
  const auto& bass_boost_id = id.get<Parameter::Id::bassBoostTag>();
  if (bass_boost_id.getTag() != AidlBassBoost::Id::commonTag) {
    LOG(ERROR) << __func__ << ": the tag of bass_boost_id is invalid " << id.toString();
    return std::nullopt;
  }
  // Strength is the one value that can be queried; another tag gives no answer and no log line.
  if (bass_boost_id.get<AidlBassBoost::Id::commonTag>() != AidlBassBoost::strengthPm) {
    return std::nullopt;
  }
  return Parameter::Specific::make<Parameter::Specific::bassBoost>(
      AidlBassBoost::make<AidlBassBoost::strengthPm>(block_.strength));
}

const void* BassBoost::PackParameters() {
  bool off = false;
  // One matching device is enough to turn the boost off for the whole set: headphones together
  // with the built-in speaker give enable 0. With no devices, started() alone decides.
  for (const auto& device : devices()) off |= BassBoostOff(device);
  block_.enable = started() && !off ? 1 : 0;
  // Points into this object, so later setters and packs change what the caller sees; a receiver
  // that keeps the data must copy it.
  return &block_;
}

void BassBoost::Dump(const utils::dumpsys::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  constexpr char kTag[] = "EHal::BassBoost";
  OffloadEffect::Dump(info);
  Dumpsys(info, kTag) << "Parameters:";
  // This is the value from the last PackParameters call, so it can lag behind a start, stop or
  // device change made since.
  Dumpsys(info.Deeper(), kTag) << "Enable: " << block_.enable;
  Dumpsys(info.Deeper(), kTag) << "Level: " << block_.strength;
}

const Descriptor& Virtualizer::GetDescriptor() {
  using Range = aidl_effect::Range;
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_VIRTUALIZER,
                    "f8f88a03-fdf8-4554-8e60-77fbf8f2d3b0", "d3467faa-acc7-4d34-acaf-0002a5d5c51b"),
      DspFlags(Flags::Insert::LAST), "Virtualizer Effect", "Zorbel Tamsor",
      {Range::make<Range::virtualizer>(std::vector<Range::VirtualizerRange>{
          {AidlVirtualizer::make<AidlVirtualizer::strengthPm>(0),
           AidlVirtualizer::make<AidlVirtualizer::strengthPm>(kMaxStrength)}})});
  return descriptor;
}

bool Virtualizer::IsSupportedDevice(const AudioDeviceDescription& device) {
  // A USB headset or an A2DP headphone qualifies; swapping the connections, as in a USB headphone,
  // does not.
  return (device.type == AudioDeviceType::OUT_HEADPHONE &&
          device.connection == AudioDeviceDescription::CONNECTION_BT_A2DP) ||
         (device.type == AudioDeviceType::OUT_HEADSET &&
          device.connection == AudioDeviceDescription::CONNECTION_USB);
}

bool Virtualizer::Initialize() {
  // Clearing the flag is enough to drop an earlier forced device: GetSpecific returns
  // forced_device_ only while the flag is set, and PackParameters reads the flag alone.
  forced_ = false;
  block_ = Block{};
  return true;
}

bool Virtualizer::SetSpecific(const Parameter::Specific& specific) {
  if (specific.getTag() != Parameter::Specific::virtualizer) {
    LOG(ERROR) << __func__ << ": specific is not a virtualizer parameter";
    return false;
  }
  const auto& virtualizer = specific.get<Parameter::Specific::virtualizer>();
  switch (virtualizer.getTag()) {
    case AidlVirtualizer::device: {
      const auto& device = virtualizer.get<AidlVirtualizer::device>();
      // An unsupported device is no error: it ends the forcing and the call still succeeds.
      const bool forced = IsSupportedDevice(device);
      // Only the flag affects the block, so moving from one supported device to another updates
      // the answer to queries without invalidating.
      const bool changed = forced != forced_;
      forced_ = forced;
      forced_device_ = device;
      if (changed) Invalidate(false);
      return true;
    }
    case AidlVirtualizer::strengthPm:
      return SetStrength(*this, virtualizer.get<AidlVirtualizer::strengthPm>(), block_.strength);
    default:
      LOG(ERROR) << __func__ << ": invalid tag " << virtualizer.toString();
      return false;
  }
}

std::optional<Parameter::Specific> Virtualizer::GetSpecific(const Parameter::Id& id) {
  if (id.getTag() != Parameter::Id::virtualizerTag) {
    LOG(ERROR) << __func__ << ": the tag of id is invalid " << id.toString();
    return std::nullopt;
  }
  const auto& virtualizer_id = id.get<Parameter::Id::virtualizerTag>();
  if (virtualizer_id.getTag() == AidlVirtualizer::Id::speakerAnglesPayload) {
    const auto& payload = virtualizer_id.get<AidlVirtualizer::Id::speakerAnglesPayload>();
    if (!IsSupportedDevice(payload.device)) {
      LOG(ERROR) << __func__ << ": unsupported device " << payload.device.toString();
      return std::nullopt;
    }
    const int32_t channels = ChannelCount(payload.layout);
    std::vector<AidlVirtualizer::ChannelAngle> angles;
    // Angles exist for mono and stereo only: one channel sits straight ahead at 0 degrees, two sit
    // at -90 and 90. Other channel counts, zero included, give no answer.
    if (channels == 1) {
      angles = {{AudioChannelLayout::CHANNEL_FRONT_LEFT, 0, 0}};
    } else if (channels == 2) {
      angles = {{AudioChannelLayout::CHANNEL_FRONT_LEFT, -90, 0},
                {AudioChannelLayout::CHANNEL_FRONT_RIGHT, 90, 0}};
    } else {
      return std::nullopt;
    }
    return Parameter::Specific::make<Parameter::Specific::virtualizer>(
        AidlVirtualizer::make<AidlVirtualizer::speakerAngles>(std::move(angles)));
  }
  if (virtualizer_id.getTag() != AidlVirtualizer::Id::commonTag) return std::nullopt;
  switch (virtualizer_id.get<AidlVirtualizer::Id::commonTag>()) {
    case AidlVirtualizer::device:
      // Without forcing there is no device to report, even though forced_device_ may still hold
      // the last one requested.
      if (!forced_) return std::nullopt;
      return Parameter::Specific::make<Parameter::Specific::virtualizer>(
          AidlVirtualizer::make<AidlVirtualizer::device>(forced_device_));
    case AidlVirtualizer::strengthPm:
      return Parameter::Specific::make<Parameter::Specific::virtualizer>(
          AidlVirtualizer::make<AidlVirtualizer::strengthPm>(block_.strength));
    default:
      return std::nullopt;
  }
}

const void* Virtualizer::PackParameters() {
  if (!started()) {
    block_.enable = 0;
  } else {
    // Starts true, so an empty device list counts as supported. With a USB headset and a speaker
    // the result is false, and enable is 1 only if a device is forced.
    bool all_supported = true;
    for (const auto& device : devices()) all_supported &= IsSupportedDevice(device);
    block_.enable = all_supported ? 1 : (forced_ ? 1 : 0);
  }
  return &block_;
}

void Virtualizer::Dump(const utils::dumpsys::DumpsysInfo& info) const {
  using utils::dumpsys::Dumpsys;
  constexpr char kTag[] = "EHal::Virtualizer";
  OffloadEffect::Dump(info);
  Dumpsys(info, kTag) << "Forced device: " << (forced_ ? "true" : "false");
  // Shows the last device requested, which may be an unsupported one when the flag above is false.
  Dumpsys(info, kTag) << "Device: " << forced_device_.toString();
  Dumpsys(info, kTag) << "Parameters:";
  Dumpsys(info.Deeper(), kTag) << "Enable: " << block_.enable;
  Dumpsys(info.Deeper(), kTag) << "Strength: " << block_.strength;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
