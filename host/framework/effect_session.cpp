#include "host/framework/effect_session.h"

#include <aidl/android/hardware/audio/effect/IEffect.h>
#include <aidl/android/hardware/audio/effect/IFactory.h>
#include <android/binder_manager.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sim/dsp/ukt_dsp.h"

namespace host::framework {

namespace {

namespace effect = ::aidl::android::hardware::audio::effect;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;

// The last bulk block sent to the effect node {14, 0, output}.
std::vector<uint8_t> LastEffectBlock() {
  std::vector<uint8_t> last;
  for (const auto& command : platform::sim::UktDsp::Get().Commands()) {
    if (command.kind == platform::sim::UktCommand::Kind::kBulk &&
        command.address == platform::sim::UktAddress{14, 0, 0}) {
      last = command.bytes;
    }
  }
  return last;
}

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

}  // namespace

bool RunEqualizerSession(FILE* out, int preset, std::string* error) {
  auto factory = effect::IFactory::fromBinder(::ndk::SpAIBinder(
      AServiceManager_checkService("android.hardware.audio.effect.IFactory/default")));
  if (factory == nullptr) return Fail(error, "no IFactory/default");
  std::vector<effect::Descriptor> all;
  std::vector<effect::Descriptor> equalizers;
  if (!factory->queryEffects(std::nullopt, std::nullopt, std::nullopt, &all).isOk() ||
      !factory
           ->queryEffects(effect::Descriptor::EFFECT_TYPE_UUID_EQUALIZER, std::nullopt,
                          std::nullopt, &equalizers)
           .isOk() ||
      equalizers.empty()) {
    return Fail(error, "no equaliser");
  }
  const effect::Descriptor& descriptor = equalizers.back();
  std::shared_ptr<effect::IEffect> equalizer;
  if (!factory->createEffect(descriptor.common.id.uuid, &equalizer).isOk() ||
      equalizer == nullptr) {
    return Fail(error, "createEffect failed");
  }
  fprintf(out, "effects: IFactory/default lists %zu effects; created \"%s\" (%s)\n", all.size(),
          descriptor.common.name.c_str(), descriptor.common.implementor.c_str());

  platform::sim::UktDsp::Get().ClearCommands();
  effect::IEffect::OpenEffectReturn ret;
  effect::Parameter::Common common;
  common.output.base.sampleRate = 48000;
  const std::vector<AudioDeviceDescription> speaker{{AudioDeviceType::OUT_SPEAKER, ""}};
  if (!equalizer->open(common, std::nullopt, &ret).isOk() ||
      !equalizer
           ->setParameter(effect::Parameter::make<effect::Parameter::deviceDescription>(speaker))
           .isOk() ||
      !equalizer->command(effect::CommandId::START).isOk() ||
      !equalizer
           ->setParameter(effect::Parameter::make<effect::Parameter::specific>(
               effect::Parameter::Specific::make<effect::Parameter::Specific::equalizer>(
                   effect::Equalizer::make<effect::Equalizer::preset>(preset))))
           .isOk()) {
    return Fail(error, "equaliser set-up failed");
  }
  // The effect's sender thread delivers the latest block within 150 ms.
  std::vector<uint8_t> block;
  for (int i = 0; i < 50 && block.size() < 32; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    block = LastEffectBlock();
  }
  if (block.size() != 32) return Fail(error, "the DSP received no equaliser block");
  int32_t words[8];
  std::memcpy(words, block.data(), sizeof(words));
  fprintf(out,
          "effects: preset %d set; UKT DSP {14, 0, output} received %zu bytes: id %d, size %d, "
          "enable %d, levels %d %d %d %d %d mB\n",
          preset, block.size(), words[0], words[1], words[2], words[3], words[4], words[5],
          words[6], words[7]);
  if (!equalizer->command(effect::CommandId::STOP).isOk() || !equalizer->close().isOk() ||
      !factory->destroyEffect(equalizer).isOk()) {
    return Fail(error, "equaliser tear-down failed");
  }
  return words[0] == 18 && words[1] == 24 && words[2] == 1 ? true
                                                           : Fail(error, "unexpected block");
}

}  // namespace host::framework
