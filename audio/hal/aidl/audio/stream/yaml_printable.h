#pragma once

#include <string>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// An object that can describe its state as YAML text for dumps.
class YamlPrintable {
 public:
  virtual ~YamlPrintable() = default;
  virtual std::string ToYaml() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
