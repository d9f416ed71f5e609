#pragma once

#include <bit>
#include <cstdint>

#include "aidl/android/media/audio/common/AudioChannelLayout.h"

namespace vendor::zorbel::quenlith::audio::hal::utils {

// Channels of an index, layout or voice mask (bit 31 is not a channel);
// 0 for the other kinds of layout.
inline int ChannelCount(const ::aidl::android::media::audio::common::AudioChannelLayout& layout) {
  using ::aidl::android::media::audio::common::AudioChannelLayout;
  int32_t mask = 0;
  switch (layout.getTag()) {
    case AudioChannelLayout::indexMask:
      mask = layout.get<AudioChannelLayout::indexMask>();
      break;
    case AudioChannelLayout::layoutMask:
      mask = layout.get<AudioChannelLayout::layoutMask>();
      break;
    case AudioChannelLayout::voiceMask:
      mask = layout.get<AudioChannelLayout::voiceMask>();
      break;
    default:
      return 0;
  }
  return std::popcount(static_cast<uint32_t>(mask) & 0x7FFFFFFFu);
}

}  // namespace vendor::zorbel::quenlith::audio::hal::utils
