/*
 * Drives an equaliser and a spatializer obtained from the effect factory over binder. Both runs
 * query by effect type, create the last match, open it, set parameters around START, and finish
 * with STOP, close and destroyEffect. They differ in how the result is observed: the equaliser's
 * comes from the command log of the simulated UKT DSP, which is shared process state, while the
 * spatializer's travels through message queues that open hands back. Steps are chained with
 * short-circuit conditions, so a failed step prevents the later ones in its chain from running.
 */
#include "host/framework/effect_session.h"

#include <aidl/android/hardware/audio/effect/IEffect.h>
#include <aidl/android/hardware/audio/effect/IFactory.h>
#include <android/binder_manager.h>
#include <fmq/AidlMessageQueue.h>
#include <fmq/EventFlag.h>

#include <chrono>
#include <cmath>
#include <numbers>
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
  // Scans the whole log and overwrites on each match, so the newest matching block wins. The
  // result is empty when nothing matched, which the polling caller takes as "not yet".
  std::vector<uint8_t> last;
  for (const auto& command : platform::sim::UktDsp::Get().Commands()) {
    if (command.kind == platform::sim::UktCommand::Kind::kBulk &&
        command.address == platform::sim::UktAddress{14, 0, 0}) {
      last = command.bytes;
    }
  }
  return last;
}

// Returns false so that callers can store the text and leave in one statement. `error` is written
// unconditionally and must not be null.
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
  // The unfiltered query only supplies the total for the progress line; the one filtered by type
  // supplies the candidates.
  if (!factory->queryEffects(std::nullopt, std::nullopt, std::nullopt, &all).isOk() ||
      !factory
           ->queryEffects(effect::Descriptor::EFFECT_TYPE_UUID_EQUALIZER, std::nullopt,
                          std::nullopt, &equalizers)
           .isOk() ||
      equalizers.empty()) {
    return Fail(error, "no equaliser");
  }
  // With several equalisers registered, the last one listed is used. The reference points into
  // `equalizers`, which must stay unchanged while it is in use.
  const effect::Descriptor& descriptor = equalizers.back();
  std::shared_ptr<effect::IEffect> equalizer;
  if (!factory->createEffect(descriptor.common.id.uuid, &equalizer).isOk() ||
      equalizer == nullptr) {
    return Fail(error, "createEffect failed");
  }
  fprintf(out, "effects: IFactory/default lists %zu effects; created \"%s\" (%s)\n", all.size(),
          descriptor.common.name.c_str(), descriptor.common.implementor.c_str());

  // Empties the log before the effect is opened, so a block found later must come from this run
  // and not from an earlier one.
  platform::sim::UktDsp::Get().ClearCommands();
  effect::IEffect::OpenEffectReturn ret;
  effect::Parameter::Common common;
  common.output.base.sampleRate = 48000;
  const std::vector<AudioDeviceDescription> speaker{{AudioDeviceType::OUT_SPEAKER, ""}};
  // The order matters: the effect is opened first, told its device, started, and only then given
  // the preset whose block is awaited below.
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
  // Polls every 20 ms for at most 50 rounds, about one second, which leaves ample margin over the
  // 150 ms delivery. A block longer than 32 bytes also ends the wait, but the exact size check
  // after the loop rejects it.
  for (int i = 0; i < 50 && block.size() < 32; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    block = LastEffectBlock();
  }
  if (block.size() != 32) return Fail(error, "the DSP received no equaliser block");
  // The 32 bytes are eight int32 words: id, size, enable and five levels. The size word counts
  // what follows the first two words, so 6 * 4 = 24. Copying avoids reading the byte buffer
  // through a misaligned or wrongly typed pointer.
  int32_t words[8];
  std::memcpy(words, block.data(), sizeof(words));
  fprintf(out,
          "effects: preset %d set; UKT DSP {14, 0, output} received %zu bytes: id %d, size %d, "
          "enable %d, levels %d %d %d %d %d mB\n",
          preset, block.size(), words[0], words[1], words[2], words[3], words[4], words[5],
          words[6], words[7]);
  // Tear-down comes before the verdict on the block, so an unexpected block still leaves the
  // effect destroyed.
  if (!equalizer->command(effect::CommandId::STOP).isOk() || !equalizer->close().isOk() ||
      !factory->destroyEffect(equalizer).isOk()) {
    return Fail(error, "equaliser tear-down failed");
  }
  // Only id, size and enable decide the result. The levels depend on the preset and are just
  // printed.
  return words[0] == 18 && words[1] == 24 && words[2] == 1 ? true
                                                           : Fail(error, "unexpected block");
}

namespace {

// 480 frames of 5.1 from frame `first`, one tone per channel.
std::vector<float> SurroundBlock(int64_t first) {
  std::vector<float> block(6 * kSpatializerBlockFrames);
  for (int i = 0; i < kSpatializerBlockFrames; ++i) {
    // Time derives from the absolute frame number, which keeps each tone's phase continuous across
    // blocks. Block 1 starts at frame 480, t = 0.01 s, where the 60 Hz tone is 0.6 of a cycle in;
    // restarting at zero would put a jump there.
    const double t = static_cast<double>(first + i) / 48000.0;
    for (int c = 0; c < 6; ++c) {
      // Samples are interleaved by frame: channel 2 of frame 1 lands at index 6 * 1 + 2 = 8. Each
      // tone peaks at a quarter of full scale.
      block[6 * i + c] =
          static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * kSpatializerToneHz[c] * t));
    }
  }
  return block;
}

}  // namespace

bool RunSpatializerEffect(FILE* out, int32_t io_handle,
                          const std::vector<AudioDeviceDescription>& devices, int blocks,
                          const std::function<bool(const std::vector<float>&)>& on_block,
                          std::vector<float>* binaural, std::string* error) {
  using ::aidl::android::media::audio::common::AudioChannelLayout;
  auto factory = effect::IFactory::fromBinder(::ndk::SpAIBinder(
      AServiceManager_checkService("android.hardware.audio.effect.IFactory/default")));
  if (factory == nullptr) return Fail(error, "no IFactory/default");
  std::vector<effect::Descriptor> spatializers;
  if (!factory
           ->queryEffects(effect::Descriptor::EFFECT_TYPE_UUID_SPATIALIZER, std::nullopt,
                          std::nullopt, &spatializers)
           .isOk() ||
      spatializers.empty()) {
    return Fail(error, "no spatializer");
  }
  const effect::Descriptor& descriptor = spatializers.back();
  std::shared_ptr<effect::IEffect> spatializer;
  if (!factory->createEffect(descriptor.common.id.uuid, &spatializer).isOk() ||
      spatializer == nullptr) {
    return Fail(error, "createEffect failed");
  }
  fprintf(out, "  created \"%s\" (%s) on output %d\n", descriptor.common.name.c_str(),
          descriptor.common.implementor.c_str(), io_handle);

  effect::Parameter::Common common;
  common.ioHandle = io_handle;
  common.input.base.sampleRate = 48000;
  common.input.base.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_5POINT1);
  common.input.frameCount = kSpatializerBlockFrames;
  // Copied once the input side is complete, so both sides share handle, rate and frame count; only
  // the channel mask is then replaced.
  common.output = common.input;
  common.output.base.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(AudioChannelLayout::LAYOUT_STEREO);
  // Track channel masks (parameter 12): one 5.1 track.
  std::vector<uint8_t> masks(20, 0);
  // The header fills bytes 0 to 15, with the parameter number as its last word, and the mask fills
  // bytes 16 to 19. 0x3F has six bits set, one for each 5.1 channel.
  const int32_t header[4] = {0, 4, 4, 12};
  const uint32_t surround_mask = 0x3F;
  std::memcpy(masks.data(), header, sizeof(header));
  std::memcpy(masks.data() + 16, &surround_mask, 4);
  effect::IEffect::OpenEffectReturn ret;
  if (!spatializer->open(common, std::nullopt, &ret).isOk() ||
      !spatializer->setParameter(effect::Parameter::make<effect::Parameter::deviceDescription>(devices))
           .isOk() ||
      !spatializer
           ->setParameter(effect::Parameter::make<effect::Parameter::specific>(
               effect::Parameter::Specific::make<effect::Parameter::Specific::vendorEffect>(
                   effect::VendorExtension{masks})))
           .isOk() ||
      !spatializer->command(effect::CommandId::START).isOk()) {
    return Fail(error, "spatializer set-up failed");
  }
  using StatusMQ = ::android::AidlMessageQueue<effect::IEffect::Status, ::android::SynchronizedReadWrite>;
  using DataMQ = ::android::AidlMessageQueue<float, ::android::SynchronizedReadWrite>;
  // `ret` is filled by open, so the queues can be mapped only after it succeeded. Passing false
  // keeps the queues' read and write positions instead of resetting them under the effect.
  StatusMQ status_mq(ret.statusMQ, false);
  DataMQ input_mq(ret.inputDataMQ, false);
  DataMQ output_mq(ret.outputDataMQ, false);
  ::android::hardware::EventFlag* flag = nullptr;
  // The event flag uses a word inside the status queue's shared memory, so `status_mq` must
  // outlive `flag`.
  if (!status_mq.isValid() || !input_mq.isValid() || !output_mq.isValid() ||
      ::android::hardware::EventFlag::createEventFlag(status_mq.getEventFlagWord(), &flag) !=
          ::android::OK) {
    return Fail(error, "the spatializer's queues are not valid");
  }
  bool ok = true;
  std::vector<float> stereo(2 * kSpatializerBlockFrames);
  for (int b = 0; b < blocks && ok; ++b) {
    const std::vector<float> block = SurroundBlock(static_cast<int64_t>(b) * kSpatializerBlockFrames);
    effect::IEffect::Status status{};
    // The input is written before the wake so the effect finds a full block, and the status is
    // awaited for up to one second before the output is read. `fmqProduced` counts float samples,
    // not frames: 480 stereo frames must report 960.
    ok = input_mq.write(block.data(), block.size()) &&
         flag->wake(effect::IEffect::DATA_MQ_NOT_EMPTY) == ::android::OK &&
         status_mq.readBlocking(&status, 1, 1'000'000'000) && status.status == 0 &&
         status.fmqProduced == static_cast<int32_t>(stereo.size()) &&
         output_mq.read(stereo.data(), stereo.size());
    if (!ok) {
      Fail(error, "block " + std::to_string(b) + " came back with status " +
                      std::to_string(status.status) + ", " + std::to_string(status.fmqProduced) +
                      " samples");
      break;
    }
    binaural->insert(binaural->end(), stereo.begin(), stereo.end());
    // The callback runs after the stereo block has been appended. When it returns false the loop
    // stops and the function returns false, with `error` left untouched here.
    ok = on_block(block);
  }
  ::android::hardware::EventFlag::deleteEventFlag(&flag);
  // Reached after a failed block as well, so the effect is released either way; `ok` carries the
  // loop's result past the tear-down.
  if (!spatializer->command(effect::CommandId::STOP).isOk() || !spatializer->close().isOk() ||
      !factory->destroyEffect(spatializer).isOk()) {
    return Fail(error, "spatializer tear-down failed");
  }
  return ok;
}

}  // namespace host::framework
