#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include "audio/hal/aidl/utils/dumpsys/dumpable.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys {

namespace internal {

// Accepts and drops everything. One shared, stateless instance.
class NullStreamBuffer : public std::streambuf {
 public:
  static NullStreamBuffer& Instance();

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;
};

// Writes straight to a file descriptor (no put area): one write(2) per call.
// The descriptor is not owned.
class FileDescriptorStreamBuffer : public std::streambuf {
 public:
  explicit FileDescriptorStreamBuffer(int32_t fd) : fd_(fd) {}

 protected:
  // The number of bytes written; 0 when the write fails.
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type overflow(int_type c) override;

 private:
  const int32_t fd_;
};

}  // namespace internal

// One dump line of a section:
//   Dumpsys(info, "AHal::Router") << "Edges: " << count;
// The line starts with min(indentation, 44) spaces and is written with a
// single write when the object is destroyed, to the info's buffer when the
// section passes the filter, else nowhere. Used by one thread at a time.
class Dumpsys {
 public:
  static constexpr std::string_view kIndentationString = "                                            ";

  Dumpsys(const DumpsysInfo& info, const char* section);
  ~Dumpsys();
  Dumpsys(const Dumpsys&) = delete;
  Dumpsys& operator=(const Dumpsys&) = delete;

  template <typename T>
  Dumpsys& operator<<(const T& value) {
    line_ << value;
    return *this;
  }
  Dumpsys& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    line_ << manipulator;
    return *this;
  }
  std::ostream& stream() { return line_; }

  // The info's buffer when the filter is empty, the section is empty or a
  // filter entry is a prefix of the section; else the null buffer.
  static std::streambuf* GetStreamBuffer(const DumpsysInfo& info, std::string_view section);
  // Writes a long text as lines of at most 150 characters (continuation
  // lines 146, indented by 4 more), cutting after ", " where it can.
  static void Split(const DumpsysInfo& info, const std::string& text, const char* section,
                    std::string_view prefix);

 private:
  const DumpsysInfo& info_;
  std::ostream out_;
  std::ostringstream line_;
};

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys

namespace vendor::zorbel::quenlith::audio::hal::utils {
using dumpsys::Dumpsys;
}  // namespace vendor::zorbel::quenlith::audio::hal::utils
