#pragma once

#include <android-base/parseint.h>
#include <android-base/strings.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {

// A configuration number: leading spaces and tabs skipped, the rest one
// int32 as android::base::ParseInt reads it.
inline std::optional<int32_t> ParseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  int32_t value = 0;
  if (!android::base::ParseInt(std::string(text), &value)) return std::nullopt;
  return value;
}

// Pieces of `text` between any of `separators`; empty pieces are dropped.
inline std::vector<std::string> SplitNonEmpty(const std::string& text,
                                              const std::string& separators) {
  std::vector<std::string> pieces = android::base::Split(text, separators);
  std::erase(pieces, std::string());
  return pieces;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
