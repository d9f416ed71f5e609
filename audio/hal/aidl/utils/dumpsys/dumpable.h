#pragma once

#include <cstdint>
#include <streambuf>
#include <string_view>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys {

// Where and how a dump writes: built by the module's dump and passed down to
// every component. Copies are cheap; the buffer is not owned.
struct DumpsysInfo {
  std::streambuf* buffer = nullptr;
  int32_t indentation = 0;  // spaces at the start of each line
  // Sections whose name starts with one of these are written; empty = all.
  std::vector<std::string_view> filter;

  // The same output indented by `spaces` more.
  DumpsysInfo Deeper(int32_t spaces = 2) const {
    DumpsysInfo info = *this;
    info.indentation += spaces;
    return info;
  }
};

// A component with a dump section.
class Dumpable {
 public:
  virtual ~Dumpable() = default;
  virtual void Dump(const DumpsysInfo& info) = 0;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys

namespace vendor::zorbel::quenlith::audio::hal::utils {
using dumpsys::Dumpable;
using dumpsys::DumpsysInfo;
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
