#pragma once

#include <string>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Applies and resets named mixer paths of the sound card. Thread-safe.
// Without a valid route (no card, missing or invalid paths file) every
// operation answers false.
class PathController : public utils::Dumpable {
 public:
  ~PathController() override = default;
  void Dump(const utils::DumpsysInfo& info) override = 0;
  virtual bool Reset(int card) = 0;
  virtual bool SupportsPath(const std::string& name) = 0;
  virtual bool ApplyPath(const std::string& name) = 0;
  virtual bool ResetPath(const std::string& name) = 0;
  virtual bool ResetAllPaths() = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
