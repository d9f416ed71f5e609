// A software effect library for the factory tests: every query answers a
// descriptor named after the UUID; creation fails.
#include <aidl/android/hardware/audio/effect/IEffect.h>

#include <cstdint>
#include <cstdio>
#include <memory>

using ::aidl::android::hardware::audio::effect::Descriptor;
using ::aidl::android::hardware::audio::effect::IEffect;
using ::aidl::android::media::audio::common::AudioUuid;

// Exports the three C entry points of an effect library, unmangled and with default visibility so
// that they can be looked up by name. A query builds its answer from the UUID alone, with no list
// of known effects, while creation leaves its output pointer untouched.
extern "C" __attribute__((visibility("default"))) int32_t queryEffect(const AudioUuid* uuid,
                                                                      Descriptor* descriptor) {
  if (uuid == nullptr || descriptor == nullptr) return -22;
  char name[32];
  // The cast gives %08x the unsigned argument it needs. A timeLow of 0x1a2b yields "test
  // 00001a2b", 13 characters plus the terminator, so the 32 bytes are ample.
  std::snprintf(name, sizeof(name), "test %08x", static_cast<unsigned>(uuid->timeLow));
  descriptor->common.id.uuid = *uuid;
  descriptor->common.id.type = *uuid;
  descriptor->common.name = name;
  descriptor->common.implementor = "test";
  return 0;
}

extern "C" __attribute__((visibility("default"))) int32_t createEffect(
    const AudioUuid*, std::shared_ptr<IEffect>*) {
  return -38;
}

extern "C" __attribute__((visibility("default"))) int32_t destroyEffect(
    const std::shared_ptr<IEffect>&) {
  return 0;
}
