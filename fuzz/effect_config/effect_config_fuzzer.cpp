// Effects configuration files: a parse either refuses the file or gives
// maps whose processing entries only hold configured effects; parsing the
// same file twice gives the same result.

#include <media/EffectConfig.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/fuzz_support.h"

namespace {

using android::effect::EffectConfig;

constexpr char kFile[] = "/vendor/etc/audio_effects_config.xml";

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Configured(const EffectConfig& config, const EffectConfig::EffectLibraries& libraries) {
  for (const auto& [name, effect] : config.effectsMap) {
    if (effect == libraries) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hal::fuzz::Root().WriteFile(kFile, std::string(reinterpret_cast<const char*>(data), size));
  auto first = EffectConfig::Parse(kFile);
  if (first == nullptr) return 0;
  for (const auto& [name, effect] : first->effectsMap) {
    Check(!effect.libraries.empty());
    for (const auto& library : effect.libraries) Check(library.uuid.node.size() == 6);
  }
  for (const auto& [type, list] : first->processingMap) {
    for (const auto& effect : list) Check(Configured(*first, effect));
  }
  auto second = EffectConfig::Parse(kFile);
  Check(second != nullptr && second->libraryMap == first->libraryMap &&
        second->effectsMap == first->effectsMap &&
        second->processingMap == first->processingMap &&
        second->skippedElements == first->skippedElements);
  return 0;
}
