#pragma once

#include <sstream>
#include <string>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::testing {

// What an object's Dump(const DumpsysInfo&) writes, as text.
template <typename T>
std::string DumpText(T& object) {
  std::stringstream out;
  utils::DumpsysInfo info;
  info.buffer = out.rdbuf();
  object.Dump(info);
  return out.str();
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::testing
