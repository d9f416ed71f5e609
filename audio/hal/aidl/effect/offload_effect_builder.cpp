/*
 * Maps an effect's implementation UUID to a matching pair of effect and processor and hands back
 * the effect as the owner of both. The UUIDs compared here come from the same static descriptors
 * that are advertised to callers, so listing and building agree. The processor is initialised
 * first, then moved into the effect, and only then is the effect itself initialised; a failure at
 * either step yields an empty pointer. The one state kept between builds is the haptic session id,
 * which a haptic volume build uses up.
 */
#include "audio/hal/aidl/effect/offload_effect_builder.h"

#include <android-base/logging.h>

#include "audio/hal/aidl/effect/bass_boost.h"
#include "audio/hal/aidl/effect/dynamics_processing.h"
#include "audio/hal/aidl/effect/equalizer.h"
#include "audio/hal/aidl/effect/haptic_volume.h"
#include "audio/hal/aidl/effect/pre_processing.h"
#include "audio/hal/aidl/effect/spatializer.h"
#include "audio/hal/aidl/effect/ukt_processor.h"
#include "audio/hal/aidl/effect/visualizer.h"

namespace vendor::zorbel::quenlith::audio::hal::effect {

// Each descriptor listed has a matching UUID branch in Build(); an effect added to one must be
// added to the other, or it is either advertised and unbuildable or buildable and never found.
std::vector<Descriptor> OffloadEffectBuilder::GetDescriptors() const {
  // The haptic volume is listed too: the factory reaches only listed UUIDs.
  return {Equalizer::GetDescriptor(),           BassBoost::GetDescriptor(),
          Virtualizer::GetDescriptor(),         DynamicsProcessing::GetDescriptor(),
          Visualizer::GetDescriptor(),          AcousticEchoCanceler::GetDescriptor(),
          NoiseSuppression::GetDescriptor(),    Spatializer::GetDescriptor(),
          HapticVolume::GetDescriptor()};
}

std::unique_ptr<OffloadEffect> OffloadEffectBuilder::Build(
    const AudioUuid& uuid, utils::ukt::UktTuningCommands& tuning, utils::mixer::Mixer& mixer) {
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
  } else if (uuid == Visualizer::GetDescriptor().common.id.uuid) {
    auto visualizer = std::make_unique<Visualizer>();
    auto visualizer_processor = std::make_unique<VisualizerProcessor>(mixer);
    // The effect gets a raw pointer for calls specific to this processor, while ownership travels
    // separately through set_processor(). Moving a unique_ptr does not move the object, so the
    // pointer taken here stays valid after the moves below.
    visualizer->set_visualizer_processor(visualizer_processor.get());
    effect = std::move(visualizer);
    processor = std::move(visualizer_processor);
  } else if (uuid == AcousticEchoCanceler::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<AcousticEchoCanceler>();
    // The pre-processing effects pack no parameters, so they are paired with a NullProcessor
    // instead of one that takes the tuning commands.
    processor = std::make_unique<NullProcessor>();
  } else if (uuid == NoiseSuppression::GetDescriptor().common.id.uuid) {
    effect = std::make_unique<NoiseSuppression>();
    processor = std::make_unique<NullProcessor>();
  } else if (uuid == Spatializer::GetDescriptor().common.id.uuid) {
    auto spatializer = std::make_unique<Spatializer>();
    auto spatializer_processor = std::make_unique<SpatializerProcessor>(tuning);
    spatializer->set_spatializer_processor(spatializer_processor.get());
    effect = std::move(spatializer);
    processor = std::move(spatializer_processor);
  } else if (uuid == HapticVolume::GetDescriptor().common.id.uuid) {
    auto haptic = std::make_unique<HapticVolume>();
    auto haptic_processor = std::make_unique<HapticVolumeProcessor>(haptic_session_id_);
    // The id serves one build: it is reset as soon as the processor has it, even if an
    // Initialize() below fails. A caller must set it again before each haptic volume build.
    haptic_session_id_ = -1;
    haptic->set_haptic_processor(haptic_processor.get());
    effect = std::move(haptic);
    processor = std::move(haptic_processor);
  } else {
    LOG(ERROR) << __func__ << ": can't create effect 0x0 or processor 0x0 with UUID "
               << ToString(uuid);
    return nullptr;
  }
  if (!processor->Initialize()) {
    LOG(ERROR) << __func__ << ": can't initialize processor with UUID " << ToString(uuid);
    return nullptr;
  }
  // From here the effect owns the processor and the local pointer is empty, so the failure return
  // below destroys both together.
  effect->set_processor(std::move(processor));
  if (!effect->Initialize()) {
    LOG(ERROR) << __func__ << ": can't initialize offload effect with UUID " << ToString(uuid);
    return nullptr;
  }
  return effect;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::effect
