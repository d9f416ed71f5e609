#pragma once

namespace vendor::zorbel::quenlith::audio::hal::audio {

// The second member of the first pair whose first member equals `key`, or
// null. The builders' name and device tables are small arrays of pairs.
template <typename Pairs, typename Key>
const auto* FindSecond(const Pairs& pairs, const Key& key) {
  for (const auto& [first, second] : pairs) {
    if (first == key) return &second;
  }
  return static_cast<decltype(&pairs.begin()->second)>(nullptr);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
