#include "audio/hal/aidl/effect/offload_effect_builder.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/effect/bass_boost.h"
#include "audio/hal/aidl/effect/dynamics_processing.h"
#include "audio/hal/aidl/effect/equalizer.h"
#include "audio/hal/aidl/effect/pre_processing.h"
#include "audio/hal/aidl/effect/ukt_processor.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

std::vector<Descriptor> OffloadEffectBuilder::GetDescriptors() const {
  return {Equalizer::GetDescriptor(), BassBoost::GetDescriptor(), Virtualizer::GetDescriptor(),
          DynamicsProcessing::GetDescriptor(), AcousticEchoCanceler::GetDescriptor(), NoiseSuppression::GetDescriptor()};
}

std::unique_ptr<OffloadEffect> OffloadEffectBuilder::Build(
    const AudioUuid& uuid, utils::ukt::UktTuningCommands& tuning) {
  std::unique_ptr<OffloadEffect> effect;
  std::unique_ptr<EffectProcessor> processor;
  if (uuid == Equalizer::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<Equalizer>();
    processor = std::make_unique<UktProcessor>(18, 24, tuning, "ap-equalizer");
  } else if (uuid == BassBoost::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<BassBoost>();
    processor = std::make_unique<UktProcessor>(19, 8, tuning, "ap-bass-boost");
  } else if (uuid == Virtualizer::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<Virtualizer>();
    processor = std::make_unique<UktProcessor>(21, 8, tuning, "ap-virtualizer");
  } else if (uuid == DynamicsProcessing::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<DynamicsProcessing>();
    processor = std::make_unique<UktProcessor>(23, 4536, tuning, "ap-dynamics-procseeor-effect");
  } else if (uuid == AcousticEchoCanceler::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<AcousticEchoCanceler>();
    processor = std::make_unique<NullProcessor>();
  } else if (uuid == NoiseSuppression::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<NoiseSuppression>();
    processor = std::make_unique<NullProcessor>();
  } else {
    LOG(ERROR) << __func__ << ": can't create effect 0x0 or processor 0x0 with UUID "
               << ToString(uuid);
    return nullptr;
  }
  if (!processor->Initialize()) {
    LOG(ERROR) << __func__ << ": can't initialize processor with UUID " << ToString(uuid);
    return nullptr;
  }
  effect->set_processor(std::move(processor));
  if (!effect->Initialize()) {
    LOG(ERROR) << __func__ << ": can't initialize offload effect with UUID " << ToString(uuid);
    return nullptr;
  }
  return effect;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
