#pragma once

#include <string>

#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_types.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {

// Where the ForteMedia tuner gets the tuning data of a mode configuration.
class ForteMediaParserWrapper {
 public:
  virtual ~ForteMediaParserWrapper() = default;
  // `folder`: the tuning database's folder (a device path).
  virtual bool Initialize(const std::string& folder) = 0;
  virtual bool GetTuningParameters(fvsam_param_mode_cfg_t* cfg, fvsam_param_info_t* info) const = 0;
};

// ForteMedia's parameter parser library, loaded from kLibraryPath through
// the path resolver. Initialize() runs once on the composition root's
// thread; GetTuningParameters() under the owning tuner's mutex. Without
// the library, one of its two entry points or a parser handle every query
// answers false.
class FvsamParser : public ForteMediaParserWrapper {
 public:
  static constexpr char kLibraryPath[] = "/vendor/lib64/libfvsam_prm_parser.so";

  FvsamParser() = default;
  ~FvsamParser() override;
  FvsamParser(const FvsamParser&) = delete;
  FvsamParser& operator=(const FvsamParser&) = delete;

  bool Initialize(const std::string& folder) override;
  bool GetTuningParameters(fvsam_param_mode_cfg_t* cfg, fvsam_param_info_t* info) const override;

 private:
  bool LoadSymbolsToExternalHal();
  void* Load(const char* symbol);

  void* library_ = nullptr;
  fvsam_parser_handle_t* handle_ = nullptr;
  fvsam_parser_get_handle_t get_handle_ = nullptr;
  fvsam_parser_put_handle_t put_handle_ = nullptr;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
