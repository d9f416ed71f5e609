// The audio platform configuration file (with the tuners file it may pull in).
// Configuration errors stop the process by design (ExitOnFatal); anything
// else must load, and every feature, device and tuner the file names by a
// plain name="..." attribute is then answered.

#include <cstdint>
#include <regex>
#include <string>

#include "audio/hal/aidl/audio/platform_config.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using vendor::zorbel::quenlith::audio::hal::audio::PlatformConfig;

constexpr char kFile[] = "/vendor/etc/audio_platform_configuration.xml";
constexpr char kTuners[] = "/vendor/etc/audio_platform_tuners.xml";
constexpr char kTunersXml[] = R"(<tuners>
  <tuner type="playback" name="quenbirl">
    <argument name="ConfigFile" value="quenbirl_cfg.pb"/>
    <scenario condition="speaker" output="speaker-tuning"/>
  </tuner>
  <tuner type="telephony" name="quorv3"/>
</tuners>)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hal::fuzz::ExitOnFatal();
  hal::fuzz::Root().WriteFile(kTuners, kTunersXml);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string xml(reinterpret_cast<const char*>(data), size);
  hal::fuzz::Root().WriteFile(kFile, xml);
  const PlatformConfig config(kFile);
  static const std::regex kName(R"re(<(feature|device|tuner)\b[^>]*\sname="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kName);
       it != std::sregex_iterator(); ++it) {
    const std::string kind = (*it)[1];
    const std::string name = (*it)[2];
    if (kind == "feature" && config.HasFeature(name)) config.GetFeatureArguments(name);
    if (kind == "device" && config.HasDeviceConfig(name)) config.GetDeviceConfig(name);
    if (kind == "tuner" && config.HasTunerConfig(name)) config.GetTunerConfig(name);
  }
  return 0;
}
