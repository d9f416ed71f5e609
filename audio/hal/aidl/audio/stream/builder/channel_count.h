#pragma once

#include <aidl/android/media/audio/common/AudioChannelLayout.h>

#include <bit>
#include <cstdint>

namespace vendor::zorbel::quenlith::audio::hal::audio {

// Channels of a channel mask: the set bits of a layout, index or voice mask;
// 0 for other kinds.
inline int ChannelCount(const ::aidl::android::media::audio::common::AudioChannelLayout& layout) {
  using Layout = ::aidl::android::media::audio::common::AudioChannelLayout;
  switch (layout.getTag()) {
    case Layout::layoutMask:
      return std::popcount(static_cast<uint32_t>(layout.get<Layout::layoutMask>()));
    case Layout::indexMask:
      return std::popcount(static_cast<uint32_t>(layout.get<Layout::indexMask>()));
    case Layout::voiceMask:
      return std::popcount(static_cast<uint32_t>(layout.get<Layout::voiceMask>()));
    default:
      return 0;
  }
}

}  // namespace vendor::zorbel::quenlith::audio::hal::audio
