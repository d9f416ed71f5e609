/*
 * Represents a set of audio channels as a tagged 32-bit number. The five alternatives share the
 * type int32_t, so the tag alone tells whether the number is a positional layout, an index mask, a
 * voice mask or one of the two special states. The constants build up in steps: single channel
 * bits first, then layouts made by combining them, then index and voice masks. Use a constant only
 * with the tag of its own group, because the groups overlap in value.
 */
#pragma once

#include <aidl/audio_internal/to_string.h>
#include <aidl/audio_internal/union.h>
#include <android/binder_interface_utils.h>

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace aidl::android::media::audio::common {

// Channel mask: none, invalid, a channel index mask, a positional layout mask
// (CHANNEL_* bits, LAYOUT_* sets) or a voice mask.
enum class AudioChannelLayoutTag : int32_t {
  none = 0,
  invalid = 1,
  indexMask = 2,
  layoutMask = 3,
  voiceMask = 4,
};

// With five alternatives of one type, selection by type would be ambiguous; values have to be made
// and read by tag.
class AudioChannelLayout
    : public ::aidl::audio_internal::Union<AudioChannelLayout, AudioChannelLayoutTag,
                                           int32_t, int32_t, int32_t, int32_t, int32_t> {
 public:
  static inline const char* descriptor = "android.media.audio.common.AudioChannelLayout";
  // Each channel owns one bit, so a layout is the OR of its channels and its channel count is the
  // number of set bits.
  static constexpr int32_t CHANNEL_FRONT_LEFT = 1 << 0;
  static constexpr int32_t CHANNEL_FRONT_RIGHT = 1 << 1;
  static constexpr int32_t CHANNEL_FRONT_CENTER = 1 << 2;
  static constexpr int32_t CHANNEL_LOW_FREQUENCY = 1 << 3;
  static constexpr int32_t CHANNEL_BACK_LEFT = 1 << 4;
  static constexpr int32_t CHANNEL_BACK_RIGHT = 1 << 5;
  static constexpr int32_t CHANNEL_FRONT_LEFT_OF_CENTER = 1 << 6;
  static constexpr int32_t CHANNEL_FRONT_RIGHT_OF_CENTER = 1 << 7;
  static constexpr int32_t CHANNEL_BACK_CENTER = 1 << 8;
  static constexpr int32_t CHANNEL_SIDE_LEFT = 1 << 9;
  static constexpr int32_t CHANNEL_SIDE_RIGHT = 1 << 10;
  static constexpr int32_t CHANNEL_TOP_CENTER = 1 << 11;
  static constexpr int32_t CHANNEL_TOP_FRONT_LEFT = 1 << 12;
  static constexpr int32_t CHANNEL_TOP_FRONT_CENTER = 1 << 13;
  static constexpr int32_t CHANNEL_TOP_FRONT_RIGHT = 1 << 14;
  static constexpr int32_t CHANNEL_TOP_BACK_LEFT = 1 << 15;
  static constexpr int32_t CHANNEL_TOP_BACK_CENTER = 1 << 16;
  static constexpr int32_t CHANNEL_TOP_BACK_RIGHT = 1 << 17;
  static constexpr int32_t CHANNEL_TOP_SIDE_LEFT = 1 << 18;
  static constexpr int32_t CHANNEL_TOP_SIDE_RIGHT = 1 << 19;
  static constexpr int32_t CHANNEL_BOTTOM_FRONT_LEFT = 1 << 20;
  static constexpr int32_t CHANNEL_BOTTOM_FRONT_CENTER = 1 << 21;
  static constexpr int32_t CHANNEL_BOTTOM_FRONT_RIGHT = 1 << 22;
  static constexpr int32_t CHANNEL_LOW_FREQUENCY_2 = 1 << 23;
  static constexpr int32_t CHANNEL_FRONT_WIDE_LEFT = 1 << 24;
  static constexpr int32_t CHANNEL_FRONT_WIDE_RIGHT = 1 << 25;
  // The haptic bits sit at the top of the mask, away from the speaker positions, which end at bit
  // 25. Bit 30 is the highest that keeps an int32_t positive.
  static constexpr int32_t CHANNEL_HAPTIC_B = 1 << 29;
  static constexpr int32_t CHANNEL_HAPTIC_A = 1 << 30;
  // Mono is the front left bit, not the center one, so its value is 1.
  static constexpr int32_t LAYOUT_MONO = CHANNEL_FRONT_LEFT;
  static constexpr int32_t LAYOUT_STEREO = CHANNEL_FRONT_LEFT | CHANNEL_FRONT_RIGHT;
  static constexpr int32_t LAYOUT_2POINT1 = LAYOUT_STEREO | CHANNEL_LOW_FREQUENCY;
  static constexpr int32_t LAYOUT_TRI = LAYOUT_STEREO | CHANNEL_FRONT_CENTER;
  static constexpr int32_t LAYOUT_TRI_BACK = LAYOUT_STEREO | CHANNEL_BACK_CENTER;
  static constexpr int32_t LAYOUT_3POINT1 = LAYOUT_TRI | CHANNEL_LOW_FREQUENCY;
  // The last digit counts top channels: stereo 0x3 plus the two top side bits 0xC0000 gives
  // 0xC0003.
  static constexpr int32_t LAYOUT_2POINT0POINT2 = LAYOUT_STEREO | CHANNEL_TOP_SIDE_LEFT | CHANNEL_TOP_SIDE_RIGHT;
  static constexpr int32_t LAYOUT_2POINT1POINT2 = LAYOUT_2POINT0POINT2 | CHANNEL_LOW_FREQUENCY;
  static constexpr int32_t LAYOUT_3POINT0POINT2 = LAYOUT_2POINT0POINT2 | CHANNEL_FRONT_CENTER;
  static constexpr int32_t LAYOUT_3POINT1POINT2 = LAYOUT_3POINT0POINT2 | CHANNEL_LOW_FREQUENCY;
  static constexpr int32_t LAYOUT_QUAD = LAYOUT_STEREO | CHANNEL_BACK_LEFT | CHANNEL_BACK_RIGHT;
  static constexpr int32_t LAYOUT_QUAD_SIDE = LAYOUT_STEREO | CHANNEL_SIDE_LEFT | CHANNEL_SIDE_RIGHT;
  static constexpr int32_t LAYOUT_SURROUND = LAYOUT_TRI | CHANNEL_BACK_CENTER;
  static constexpr int32_t LAYOUT_PENTA = LAYOUT_QUAD | CHANNEL_FRONT_CENTER;
  // Builds on quad with back speakers: 0x33 plus center 0x4 plus low frequency 0x8 gives 0x3F, six
  // bits for six channels.
  static constexpr int32_t LAYOUT_5POINT1 = LAYOUT_PENTA | CHANNEL_LOW_FREQUENCY;
  // Uses side speakers in place of the back pair, giving 0x60F. It has as many channels as
  // LAYOUT_5POINT1 but is a different mask, so an equality test tells them apart.
  static constexpr int32_t LAYOUT_5POINT1_SIDE = LAYOUT_TRI | CHANNEL_LOW_FREQUENCY | CHANNEL_SIDE_LEFT | CHANNEL_SIDE_RIGHT;
  static constexpr int32_t LAYOUT_5POINT1POINT2 = LAYOUT_5POINT1 | CHANNEL_TOP_SIDE_LEFT | CHANNEL_TOP_SIDE_RIGHT;
  // Uses the four top corner channels, not the top side pair of the POINT2 layouts, so it does not
  // contain LAYOUT_5POINT1POINT2.
  static constexpr int32_t LAYOUT_5POINT1POINT4 = LAYOUT_5POINT1 | CHANNEL_TOP_FRONT_LEFT | CHANNEL_TOP_FRONT_RIGHT | CHANNEL_TOP_BACK_LEFT | CHANNEL_TOP_BACK_RIGHT;
  static constexpr int32_t LAYOUT_6POINT1 = LAYOUT_5POINT1 | CHANNEL_BACK_CENTER;
  static constexpr int32_t LAYOUT_7POINT1 = LAYOUT_5POINT1 | CHANNEL_SIDE_LEFT | CHANNEL_SIDE_RIGHT;
  static constexpr int32_t LAYOUT_7POINT1POINT2 = LAYOUT_7POINT1 | CHANNEL_TOP_SIDE_LEFT | CHANNEL_TOP_SIDE_RIGHT;
  static constexpr int32_t LAYOUT_7POINT1POINT4 = LAYOUT_7POINT1 | CHANNEL_TOP_FRONT_LEFT | CHANNEL_TOP_FRONT_RIGHT | CHANNEL_TOP_BACK_LEFT | CHANNEL_TOP_BACK_RIGHT;
  static constexpr int32_t LAYOUT_9POINT1POINT4 = LAYOUT_7POINT1POINT4 | CHANNEL_FRONT_WIDE_LEFT | CHANNEL_FRONT_WIDE_RIGHT;
  // Adds the top side pair to the four top corners. The mask is 0x30ED63F with 16 bits set,
  // matching 9 + 1 + 6.
  static constexpr int32_t LAYOUT_9POINT1POINT6 = LAYOUT_9POINT1POINT4 | CHANNEL_TOP_SIDE_LEFT | CHANNEL_TOP_SIDE_RIGHT;
  static constexpr int32_t LAYOUT_MONO_HAPTIC_A = LAYOUT_MONO | CHANNEL_HAPTIC_A;
  // Haptic channels count as channels of the stream: this mask, 0x40000003, has three bits set
  // although just two are audible.
  static constexpr int32_t LAYOUT_STEREO_HAPTIC_A = LAYOUT_STEREO | CHANNEL_HAPTIC_A;
  static constexpr int32_t LAYOUT_HAPTIC_AB = CHANNEL_HAPTIC_A | CHANNEL_HAPTIC_B;
  static constexpr int32_t LAYOUT_MONO_HAPTIC_AB = LAYOUT_MONO | LAYOUT_HAPTIC_AB;
  static constexpr int32_t LAYOUT_STEREO_HAPTIC_AB = LAYOUT_STEREO | LAYOUT_HAPTIC_AB;
  static constexpr int32_t LAYOUT_FRONT_BACK = CHANNEL_FRONT_CENTER | CHANNEL_BACK_CENTER;
  // An index mask for n channels has the lowest n bits set and says nothing about speaker
  // positions. INDEX_MASK_2 is (1 << 2) - 1 = 3, the same number as LAYOUT_STEREO, which is why
  // the tag must travel with the value.
  static constexpr int32_t INDEX_MASK_1 = (1 << 1) - 1;
  static constexpr int32_t INDEX_MASK_2 = (1 << 2) - 1;
  static constexpr int32_t INDEX_MASK_3 = (1 << 3) - 1;
  static constexpr int32_t INDEX_MASK_4 = (1 << 4) - 1;
  static constexpr int32_t INDEX_MASK_5 = (1 << 5) - 1;
  static constexpr int32_t INDEX_MASK_6 = (1 << 6) - 1;
  static constexpr int32_t INDEX_MASK_7 = (1 << 7) - 1;
  static constexpr int32_t INDEX_MASK_8 = (1 << 8) - 1;
  static constexpr int32_t INDEX_MASK_9 = (1 << 9) - 1;
  static constexpr int32_t INDEX_MASK_10 = (1 << 10) - 1;
  static constexpr int32_t INDEX_MASK_11 = (1 << 11) - 1;
  static constexpr int32_t INDEX_MASK_12 = (1 << 12) - 1;
  static constexpr int32_t INDEX_MASK_13 = (1 << 13) - 1;
  static constexpr int32_t INDEX_MASK_14 = (1 << 14) - 1;
  static constexpr int32_t INDEX_MASK_15 = (1 << 15) - 1;
  static constexpr int32_t INDEX_MASK_16 = (1 << 16) - 1;
  static constexpr int32_t INDEX_MASK_17 = (1 << 17) - 1;
  static constexpr int32_t INDEX_MASK_18 = (1 << 18) - 1;
  static constexpr int32_t INDEX_MASK_19 = (1 << 19) - 1;
  static constexpr int32_t INDEX_MASK_20 = (1 << 20) - 1;
  static constexpr int32_t INDEX_MASK_21 = (1 << 21) - 1;
  static constexpr int32_t INDEX_MASK_22 = (1 << 22) - 1;
  static constexpr int32_t INDEX_MASK_23 = (1 << 23) - 1;
  static constexpr int32_t INDEX_MASK_24 = (1 << 24) - 1;
  // Voice bits reuse numbers of positional channels: 0x4000 is also CHANNEL_TOP_FRONT_RIGHT and
  // 0x8000 is also CHANNEL_TOP_BACK_LEFT. They have this meaning under the voiceMask tag.
  static constexpr int32_t VOICE_UPLINK_MONO = 0x4000;
  static constexpr int32_t VOICE_DOWNLINK_MONO = 0x8000;
  // Both directions together, 0xC000, so two bits are set despite the name.
  static constexpr int32_t VOICE_CALL_MONO = VOICE_UPLINK_MONO | VOICE_DOWNLINK_MONO;
  static inline constexpr Tag none = Tag::none;
  static inline constexpr Tag invalid = Tag::invalid;
  static inline constexpr Tag indexMask = Tag::indexMask;
  static inline constexpr Tag layoutMask = Tag::layoutMask;
  static inline constexpr Tag voiceMask = Tag::voiceMask;
  static constexpr const char* kUnionName = "AudioChannelLayout";
  // Follows the tag values from 0 to 4; a tag inserted in the middle would shift the names after
  // it.
  static constexpr std::array<const char*, 5> kTagNames = {"none", "invalid", "indexMask", "layoutMask", "voiceMask"};
};

inline std::ostream& operator<<(std::ostream& os, const AudioChannelLayout& value) {
  return os << value.toString();
}

}  // namespace aidl::android::media::audio::common
