/*
 * Provides two placeholder effects, an echo canceller and a noise suppressor, that can be
 * discovered and queried but not configured. Each one builds a static descriptor once, refuses
 * every setting with an info log, and answers queries with constants. A query passes two tag
 * checks, first for the effect and then for the common parameters, before a value is chosen. No
 * state is kept, so answers do not depend on earlier calls.
 */
#include "audio/hal/aidl/effect/pre_processing.h"

#include <android-base/logging.h>

namespace vendor::zorbel::quenlith::audio::hal::effect {

namespace {

namespace aidl_effect = ::aidl::android::hardware::audio::effect;
using AidlAec = aidl_effect::AcousticEchoCanceler;
using AidlNs = aidl_effect::NoiseSuppression;
using Range = aidl_effect::Range;

// Shared by both descriptors, so a change here alters how both effects are advertised.
Flags PreProcessingFlags() {
  return {.type = Flags::Type::PRE_PROC,
          .insert = Flags::Insert::FIRST,
          .volume = Flags::Volume::NONE,
          .hwAcceleratorMode = Flags::HardwareAccelerator::TUNNEL,
          .offloadIndication = true,
          .deviceIndication = true,
          .bypass = true};
}

}  // namespace

// The function-local static is built on the first call, and later calls return the same object, so
// the reference stays valid for the constructor and the builder's UUID comparison.
const Descriptor& AcousticEchoCanceler::GetDescriptor() {
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_AEC, "7b491460-8d4d-11e0-bd61-0002a5d5c51b",
                    nullptr),
      PreProcessingFlags(), "Acoustic Echo Canceler", "Fortemedia",
      {Range::make<Range::acousticEchoCanceler>(std::vector<Range::AcousticEchoCancelerRange>{
          {AidlAec::make<AidlAec::echoDelayUs>(1), AidlAec::make<AidlAec::echoDelayUs>(0)},
          {AidlAec::make<AidlAec::mobileMode>(true), AidlAec::make<AidlAec::mobileMode>(false)}})});
  return descriptor;
}

bool AcousticEchoCanceler::SetSpecific(const Parameter::Specific& specific) {
  LOG(INFO) << __func__ << ": not support " << specific.toString();
  return false;
}

std::optional<Parameter::Specific> AcousticEchoCanceler::GetSpecific(const Parameter::Id& id) {
  if (id.getTag() != Parameter::Id::acousticEchoCancelerTag) {
    LOG(ERROR) << __func__ << ": invalid ID tag " << id.toString();
    return std::nullopt;
  }
  // The tag has to be checked before get(), because the generated union asserts that the requested
  // member is the one it holds. The same holds for the nested id below.
  const auto& aec_id = id.get<Parameter::Id::acousticEchoCancelerTag>();
  if (aec_id.getTag() != AidlAec::Id::commonTag) {
    LOG(ERROR) << __func__ << ": invalid acoustic_echo_canceler_id " << aec_id.toString();
    return std::nullopt;
  }
  switch (aec_id.get<AidlAec::Id::commonTag>()) {
    case AidlAec::echoDelayUs:
      // A constant answer: a query for the echo delay gives 10 whatever the client tried to set
      // before.
      return Parameter::Specific::make<Parameter::Specific::acousticEchoCanceler>(
          AidlAec::make<AidlAec::echoDelayUs>(10));
    case AidlAec::mobileMode:
      return Parameter::Specific::make<Parameter::Specific::acousticEchoCanceler>(
          AidlAec::make<AidlAec::mobileMode>(false));
    // Any other common tag gets an empty answer, without the error log that a wrong id tag
    // produces.
    default:
      return std::nullopt;
  }
}

const Descriptor& NoiseSuppression::GetDescriptor() {
  static const Descriptor descriptor = BuildDescriptor(
      BuildIdentity(Descriptor::EFFECT_TYPE_UUID_NS, "58b4b260-8e06-11e0-aa8e-0002a5d5c51b",
                    nullptr),
      PreProcessingFlags(), "Noise Suppression", "Fortemedia",
      {Range::make<Range::noiseSuppression>(std::vector<Range::NoiseSuppressionRange>{
          {AidlNs::make<AidlNs::level>(AidlNs::Level::VERY_HIGH),
           AidlNs::make<AidlNs::level>(AidlNs::Level::LOW)},
          {AidlNs::make<AidlNs::type>(AidlNs::Type::MULTI_CHANNEL),
           AidlNs::make<AidlNs::type>(AidlNs::Type::SINGLE_CHANNEL)}})});
  return descriptor;
}

// Refusal is the normal outcome here, hence the info level rather than an error.
bool NoiseSuppression::SetSpecific(const Parameter::Specific& specific) {
  LOG(INFO) << __func__ << ": not support " << specific.toString();
  return false;
}

std::optional<Parameter::Specific> NoiseSuppression::GetSpecific(const Parameter::Id& id) {
  if (id.getTag() != Parameter::Id::noiseSuppressionTag) {
    LOG(ERROR) << __func__ << ": invalid ID tag " << id.toString();
    return std::nullopt;
  }
  const auto& ns_id = id.get<Parameter::Id::noiseSuppressionTag>();
  if (ns_id.getTag() != AidlNs::Id::commonTag) {
    LOG(ERROR) << __func__ << ": invalid noise_suppression_id " << ns_id.toString();
    return std::nullopt;
  }
  switch (ns_id.get<AidlNs::Id::commonTag>()) {
    case AidlNs::level:
      // The fixed answers for level and type equal the first value of each range in the
      // descriptor; keep them in step if either changes.
      return Parameter::Specific::make<Parameter::Specific::noiseSuppression>(
          AidlNs::make<AidlNs::level>(AidlNs::Level::VERY_HIGH));
    case AidlNs::type:
      return Parameter::Specific::make<Parameter::Specific::noiseSuppression>(
          AidlNs::make<AidlNs::type>(AidlNs::Type::MULTI_CHANNEL));
    default:
      return std::nullopt;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
