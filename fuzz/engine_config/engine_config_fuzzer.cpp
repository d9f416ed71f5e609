// Audio policy engine configuration files: a read either fails with -EINVAL
// or gives a configuration whose default strategy is one it holds (or -1);
// reading the same file twice gives the same configuration.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/hal/aidl/services/config/engine_config_xml_converter.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::services::config::EngineConfigXmlConverter;

constexpr char kFile[] = "/vendor/etc/audio_policy_engine_configuration.xml";

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hal::fuzz::Root().WriteFile(kFile, std::string(reinterpret_cast<const char*>(data), size));
  EngineConfigXmlConverter first(kFile);
  first.init();
  Check(first.status() == 0 || first.status() == -EINVAL);
  if (first.status() != 0) return 0;
  const auto& config = first.getAidlEngineConfig();
  bool found = config.defaultProductStrategyId == -1;
  for (const auto& strategy : config.productStrategies) {
    found = found || strategy.id == config.defaultProductStrategyId;
  }
  Check(found);
  config.toString();

  EngineConfigXmlConverter second(kFile);
  second.init();
  Check(second.status() == 0 && second.getAidlEngineConfig() == config);
  return 0;
}
