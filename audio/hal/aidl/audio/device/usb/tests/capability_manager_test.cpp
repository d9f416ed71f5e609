/*
 * Feeds parsed stream descriptions into a CapabilityManager and checks which altsets pass its
 * filter, how the audio profiles are ordered and which single altset a request ends up with. Text
 * goes through ConfigurationParser first, so the expected values depend on both classes. The
 * filter's effect shows when a device is added, so exclusions and forced values are set before
 * that call. Separate managers are built for the table cases, which keeps forced values and
 * registered names from leaking from one case into the next.
 */
#include "audio/hal/aidl/audio/device/usb/capability_manager.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "audio/hal/aidl/audio/device/usb/configuration_parser.h"
#include "audio/hal/aidl/audio/device/usb/testing/stream_files.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioFormatType;

// The USB device's manager: 88.2 and 176.4 kHz and float excluded.
CapabilityManager UsbManager(bool multichannel_192k = false, bool dsd = false) {
  // By default 192 kHz multichannel and DSD stay off, so a case that needs either has to ask for
  // it or build its own manager.
  return CapabilityManager({88200, 176400}, {}, {PcmType::FLOAT_32_BIT}, multichannel_192k, dsd);
}

// A failed parse is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value. The test then goes on with an empty capability instead of reading an empty optional.
// Card 1 and device 0 give the node /dev/snd/pcmC1D0 that the dump check looks for.
DeviceCapability Parsed(const char* text, bool playback = true) {
  auto capability =
      ConfigurationParser::ParseCapability(text, playback, 1, 0, "abcd:0001", 1, 2);
  EXPECT_TRUE(capability.has_value());
  return capability.value_or(DeviceCapability{});
}

// Gives one inner list per stored altset, in stored order, so a single comparison shows dropped
// altsets, dropped rates and ordering.
std::vector<std::vector<int32_t>> Rates(const DeviceCapability& capability) {
  std::vector<std::vector<int32_t>> rates;
  for (const auto& pcm : capability.pcm_capabilities) rates.push_back(pcm.sample_rates);
  return rates;
}

TEST(CapabilityManagerTest, FilteringKeepsWhatThePlatformPlays) {
  // For the DAC, altset 1 loses 88200 and altset 2 loses 176400, while the rates of altset 2 come
  // out ascending although the text lists 192000 first. Forcing 192000 on the surround card keeps
  // the 6-channel altset at that rate even with 192 kHz multichannel off. Forcing 44100 on the
  // headset, which offers 48000 alone, leaves nothing, so the device is refused.
  const struct {
    const char* name;
    const char* text;
    bool multichannel_192k;
    bool dsd;
    int force_rate;
    std::vector<std::vector<int32_t>> rates;  // empty: refused
  } kCases[] = {
      // The status block entry and the excluded rates go.
      {"hifi dac", testing::kHifiDacStream, false, false, 0,
       {{44100, 48000, 96000}, {44100, 48000, 96000, 192000}, {44100, 48000, 96000, 192000}}},
      // 6 channels at 192 kHz only when enabled; U8 never.
      {"surround", testing::kSurroundStream, false, false, 0, {{48000}}},
      {"surround, 192k multichannel", testing::kSurroundStream, true, false, 0, {{48000, 192000}}},
      {"surround, forced 192k", testing::kSurroundStream, false, false, 192000, {{192000}}},
      {"headset, forced 44.1k", testing::kHeadsetStream, false, false, 44100, {}},
      {"dsd off", testing::kDsdStream, false, false, 0, {{44100, 48000}}},
      {"dsd on", testing::kDsdStream, false, true, 0, {{44100, 48000}, {176400}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture log;
    // The DSD case cannot use UsbManager, which excludes 176400, the very rate this case expects
    // to keep.
    CapabilityManager manager = c.dsd ? CapabilityManager({88200}, {}, {}, false, true)
                                      : UsbManager(c.multichannel_192k);
    if (c.force_rate != 0) {
      ASSERT_TRUE(manager.ForceUseSampleRate(c.force_rate));
    }
    // The forced rate has to be in place by now, because the stored rates read back below are
    // already narrowed to it.
    const bool added = manager.AddDeviceCapability(Parsed(c.text), "usb-device");
    // An empty expected list stands for a refused device. A mismatch stops the test here, since
    // the later lookup would have no meaningful entry to compare.
    ASSERT_EQ(added, !c.rates.empty());
    if (!added) {
      EXPECT_TRUE(log.Contains("No supported pcm format found.", android::base::WARNING));
      continue;
    }
    EXPECT_EQ(Rates(manager.GetDeviceCapability("usb-device")), c.rates);
  }
}

TEST(CapabilityManagerTest, NamesAreUniqueAndForcedValuesAreBounded) {
  platform::testing::LogCapture log;
  CapabilityManager manager = UsbManager();
  ASSERT_TRUE(manager.AddDeviceCapability(Parsed(testing::kHeadsetStream), "usb-headset"));
  // The refused duplicate must not disturb the first entry: the name list below still holds
  // usb-headset once.
  EXPECT_FALSE(manager.AddDeviceCapability(Parsed(testing::kHeadsetStream), "usb-headset"));
  EXPECT_TRUE(log.Contains("a device with same interface name: usb-headset already exists."));
  EXPECT_EQ(manager.GetInterfaceNames(), std::vector<std::string>{"usb-headset"});
  // Unknown names give an empty result from both getters and do not count as a failure.
  EXPECT_FALSE(manager.GetDeviceCapabilityOptional("usb-dock").has_value());
  EXPECT_TRUE(manager.GetAudioProfile("usb-dock").empty());

  // Forced values are checked against fixed bounds and not against connected devices: 96000 is
  // accepted although the headset offers 48000 alone. A refused value leaves the earlier one
  // standing, so the dump still shows 96000 after 192001 was turned down.
  EXPECT_TRUE(manager.ForceUseSampleRate(96000));
  EXPECT_FALSE(manager.ForceUseSampleRate(192001));
  EXPECT_TRUE(log.Contains("max sample rate supported: 192000"));
  EXPECT_FALSE(manager.ForceUseChannel(9));
  EXPECT_FALSE(manager.ForceUseChannel(-1));
  EXPECT_TRUE(manager.ForceUseChannel(4));
  EXPECT_TRUE(manager.ForceUsePcmType(PcmType::INT_24_BIT));
  const std::string dump = device::testing::DumpText(manager);
  EXPECT_NE(dump.find("Force Use Sample Rate: 96000"), std::string::npos) << dump;
  EXPECT_NE(dump.find("Force Use Channel: 4"), std::string::npos);
  EXPECT_NE(dump.find("Force Use PCM Type: INT_24_BIT"), std::string::npos);
  EXPECT_NE(dump.find("Connected Interface: usb-headset SndNode:/dev/snd/pcmC1D0"),
            std::string::npos);
  // Zero for rate and channels, and DEFAULT for the PCM type, are accepted as values that switch
  // forcing off again. The dump confirms this for the PCM type.
  EXPECT_TRUE(manager.ForceUseSampleRate(0));
  EXPECT_TRUE(manager.ForceUseChannel(0));
  EXPECT_TRUE(manager.ForceUsePcmType(PcmType::DEFAULT));
  EXPECT_NE(device::testing::DumpText(manager).find("Force Use PCM Type: Not Used"),
            std::string::npos);
  EXPECT_TRUE(manager.RemoveDeviceCapability("usb-headset"));
  EXPECT_FALSE(manager.RemoveDeviceCapability("usb-headset"));
}

// The DAC's altsets are stored as 16, 24 and 32 bit, so the profile order is the reverse of the
// stored one. Stored rates are ascending, but a profile lists 44100 first and then the others from
// high to low: 44100, 192000, 96000, 48000.
TEST(CapabilityManagerTest, ProfilesComeDeepestFirstWithTheirRatesInOrder) {
  CapabilityManager manager = UsbManager();
  ASSERT_TRUE(manager.AddDeviceCapability(Parsed(testing::kHifiDacStream), "usb-device"));
  const auto profiles = manager.GetAudioProfile("usb-device");
  ASSERT_EQ(profiles.size(), 3u);
  EXPECT_EQ(profiles[0].name, "INT_32_BIT");
  EXPECT_EQ(profiles[1].name, "INT_24_BIT");
  EXPECT_EQ(profiles[2].name, "INT_16_BIT");
  EXPECT_EQ(profiles[0].format.type, AudioFormatType::PCM);
  EXPECT_EQ(profiles[0].format.pcm, PcmType::INT_32_BIT);
  EXPECT_EQ(profiles[0].sampleRates, (std::vector<int32_t>{44100, 192000, 96000, 48000}));
  // Mask 3 has two bits set, front left and front right, and stands for the altset's two channels.
  EXPECT_EQ(profiles[2].channelMasks,
            std::vector<AudioChannelLayout>{
                AudioChannelLayout::make<AudioChannelLayout::layoutMask>(3)});

  // No rate is excluded here, so the loss of 352800 does not come from the exclusion list. The DSD
  // profile is also expected ahead of the PCM one, although its altset is second in the text.
  CapabilityManager dsd({}, {}, {}, false, true);
  ASSERT_TRUE(dsd.AddDeviceCapability(Parsed(testing::kDsdStream), "usb-device"));
  const auto dsd_profiles = dsd.GetAudioProfile("usb-device");
  ASSERT_EQ(dsd_profiles.size(), 2u);
  EXPECT_EQ(dsd_profiles[0].format.encoding, "audio/vnd.sony.dsd");
  EXPECT_EQ(dsd_profiles[0].sampleRates, std::vector<int32_t>{176400});  // 352800 is not listed
}

TEST(CapabilityManagerTest, SelectionScoresChannelsFormatAndRate) {
  // 48 kHz stereo 16-bit next to 44.1 kHz stereo 24-bit.
  constexpr char kTwoAltsets[] = R"(Playback:
  Interface 1
    Altset 1
    Format: S16_LE
    Channels: 2
    Rates: 48000
  Interface 1
    Altset 2
    Format: S24_3LE
    Channels: 2
    Rates: 44100
)";
  // In the first row 44100 mono is raised to 48000 stereo, which altset 1 matches exactly. In the
  // 88200 row, altset 2 has 44100, 48000, 96000 and 192000 left after filtering, so 96000 is the
  // next rate up. In the 96000 row the 16-bit altset stops at 48000, which is therefore taken. The
  // float row also ends with a different type than requested, but without hifi no mismatch is
  // logged.
  const struct {
    const char* name;
    const char* text;
    bool hifi;
    int rate, channels;
    PcmType type;
    int want_rate, want_channels;
    PcmType want_type;
    int32_t want_altset;
    bool mismatch_warning;
  } kCases[] = {
      {"low request counts as 48 kHz stereo", kTwoAltsets, false, 44100, 1, PcmType::INT_16_BIT,
       48000, 2, PcmType::INT_16_BIT, 1, false},
      {"hifi takes the request as it is", kTwoAltsets, true, 44100, 2, PcmType::INT_24_BIT, 44100,
       2, PcmType::INT_24_BIT, 2, false},
      {"the device's default request: float", testing::kHifiDacStream, false, 48000, 2,
       PcmType::FLOAT_32_BIT, 48000, 2, PcmType::INT_32_BIT, 3, false},
      {"hifi 88.2 kHz takes the next rate up", testing::kHifiDacStream, true, 88200, 2,
       PcmType::INT_24_BIT, 96000, 2, PcmType::INT_24_BIT, 2, true},
      {"hifi above every rate takes the largest", kTwoAltsets, true, 96000, 2,
       PcmType::INT_16_BIT, 48000, 2, PcmType::INT_16_BIT, 1, true},
      {"more channels than asked", testing::kMicrophoneStream, true, 48000, 1,
       PcmType::INT_32_BIT, 48000, 2, PcmType::INT_32_BIT, 2, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture log;
    CapabilityManager manager = UsbManager();
    // This compares addresses, not text. It works because the table stores the pointer to the same
    // fixture array, and it picks the capture section for the microphone, which has no playback
    // section.
    const bool playback = c.text != testing::kMicrophoneStream;
    ASSERT_TRUE(manager.AddDeviceCapability(Parsed(c.text, playback), "usb-device"));
    // The call takes these by reference and overwrites them with the chosen values, so the table's
    // row is copied first.
    int rate = c.rate, channels = c.channels;
    PcmType type = c.type;
    auto selected =
        manager.ReviseConfigAndSelectDeviceCapability("usb-device", c.hifi, rate, channels, type);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(rate, c.want_rate);
    EXPECT_EQ(channels, c.want_channels);
    EXPECT_EQ(type, c.want_type);
    // The result is narrowed to one altset. UktManager::ApplyAudioConfiguration depends on that,
    // as it refuses a capability that holds two.
    ASSERT_EQ(selected->pcm_capabilities.size(), 1u);
    EXPECT_EQ(selected->pcm_capabilities[0].altset, c.want_altset);
    // This matters for the microphone row: altset 2 is S32_BE and is parsed as big-endian, yet the
    // selected capability no longer carries the flag.
    EXPECT_FALSE(selected->pcm_capabilities[0].format.is_big_endian);
    EXPECT_EQ(log.Contains("Cannot find exact match for requested hifi config"),
              c.mismatch_warning);
  }

  // Nothing was added to this manager, so the name lookup fails and the result is an empty
  // optional.
  CapabilityManager manager = UsbManager();
  int rate = 48000, channels = 2;
  PcmType type = PcmType::INT_16_BIT;
  EXPECT_FALSE(
      manager.ReviseConfigAndSelectDeviceCapability("usb-device", false, rate, channels, type));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
