#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {

// Reads a whole tuning file for the tuners that send files to the DSP.
class ConfigParser {
 public:
  virtual ~ConfigParser() = default;
  // Every byte of the file; empty when it cannot be read.
  virtual std::vector<uint8_t> GetConfig(const std::string& path) = 0;
};

// `path` is a device path, read through the path resolver. Logs nothing.
class FileConfigParser : public ConfigParser {
 public:
  std::vector<uint8_t> GetConfig(const std::string& path) override;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
