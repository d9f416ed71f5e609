/*
 * Builds each dump line in memory and hands it to the output buffer in one piece when the line
 * object is destroyed. The section name is matched against the filter at construction, and a
 * rejected line goes to a buffer that discards it, so callers need no check of their own. Long
 * texts are cut into several such lines.
 */
#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"

#include <unistd.h>

#include <algorithm>

namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys {
namespace internal {

// Never deleted, so it stays usable while static objects are being destroyed.
NullStreamBuffer& NullStreamBuffer::Instance() {
  static NullStreamBuffer* instance = new NullStreamBuffer;
  return *instance;
}

std::streamsize NullStreamBuffer::xsputn(const char*, std::streamsize n) { return n; }

NullStreamBuffer::int_type NullStreamBuffer::overflow(int_type c) { return c; }

// A count below n makes the calling ostream set its badbit.
std::streamsize FileDescriptorStreamBuffer::xsputn(const char* s, std::streamsize n) {
  ssize_t written = write(fd_, s, static_cast<size_t>(n));
  return written < 0 ? 0 : static_cast<std::streamsize>(written);
}

FileDescriptorStreamBuffer::int_type FileDescriptorStreamBuffer::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    char ch = traits_type::to_char_type(c);
    if (write(fd_, &ch, 1) != 1) return traits_type::eof();
  }
  return c;
}

}  // namespace internal

namespace {

// Entries match as prefixes: "AUtl::" lets "AUtl::BatteryInfo" pass.
bool Passes(const DumpsysInfo& info, std::string_view section) {
  if (info.filter.empty() || section.empty()) return true;
  return std::any_of(info.filter.begin(), info.filter.end(),
                     [section](std::string_view f) { return section.substr(0, f.size()) == f; });
}

}  // namespace

std::streambuf* Dumpsys::GetStreamBuffer(const DumpsysInfo& info, std::string_view section) {
  if (info.buffer != nullptr && Passes(info, section)) return info.buffer;
  return &internal::NullStreamBuffer::Instance();
}

Dumpsys::Dumpsys(const DumpsysInfo& info, const char* section)
    : info_(info), out_(GetStreamBuffer(info, section != nullptr ? section : "")) {
  // The clamp keeps substr in range: -2 gives no spaces and 60 gives 44.
  const auto spaces = static_cast<size_t>(
      std::clamp<int32_t>(info.indentation, 0, static_cast<int32_t>(kIndentationString.size())));
  line_ << kIndentationString.substr(0, spaces);
}

Dumpsys::~Dumpsys() {
  line_ << '\n';
  line_.flush();
  const std::string text = line_.str();
  // One write for text and newline together keeps a file descriptor line from being split into
  // separate calls.
  out_.write(text.data(), static_cast<std::streamsize>(text.size()));
  out_.flush();
}

void Dumpsys::Split(const DumpsysInfo& info, const std::string& text, const char* section,
                    std::string_view prefix) {
  const std::string_view name = section != nullptr ? section : "";
  if (!Passes(info, name)) return;
  std::string_view rest = text;
  bool first = true;
  while (true) {
    const size_t limit = first ? 150 : 146;
    const std::string_view extra = first ? "" : "    ";
    // An empty text also ends here and still gives one line with the prefix.
    if (rest.size() <= limit) {
      Dumpsys(info, section) << prefix << extra << rest;
      return;
    }
    // Without a ", " to cut after, 300 characters become pieces of 150, 146 and 4. With the last
    // ", " at index 100, the first piece takes 102 characters and the next starts after the space.
    const size_t window = rest.size() - limit < 3 ? rest.size() : (first ? 152 : 148);
    // The last ", " whose comma lies inside the window.
    size_t cut = limit;
    size_t comma = rest.substr(0, std::min(rest.size(), window + 1)).rfind(", ");
    if (comma != std::string_view::npos && comma < window) cut = comma + 2;
    Dumpsys(info, section) << prefix << extra << rest.substr(0, cut);
    rest.remove_prefix(cut);
    first = false;
    // A cut after a closing ", " can use up the text, and no blank continuation line should
    // follow.
    if (rest.empty()) return;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils::dumpsys
