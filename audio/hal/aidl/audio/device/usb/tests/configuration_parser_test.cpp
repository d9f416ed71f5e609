/*
 * Checks how stream text becomes a list of PCM capabilities and how bus text becomes two numbers.
 * Well-formed fixtures are compared entry by entry, including entries that the parser keeps
 * although they cannot be played. Damaged text is then sent through the parser and a
 * CapabilityManager in sequence, because either of the two may be the one that rejects it. Logged
 * messages are compared as well, which shows at which stage a text failed.
 */
#include "audio/hal/aidl/audio/device/usb/configuration_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/hal/aidl/audio/device/usb/capability_manager.h"
#include "audio/hal/aidl/audio/device/usb/testing/stream_files.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {
namespace {

using namespace testing;  // NOLINT: the stream fixtures

// The card, bus and device numbers given here are the ones the tests compare against. The
// accessory name they expect does not occur in the stream text, so keep this usb id when changing
// the helper.
std::optional<DeviceCapability> Parse(std::string_view text, bool playback) {
  return ConfigurationParser::ParseCapability(text, playback, 1, 0, "18d1:5033", 1, 4);
}

// The last format field is the DSD flag, fixed to false here, so DSD entries have to be compared
// separately.
PcmCapability Pcm(PcmType type, bool big_endian, std::vector<int32_t> rates, int32_t channels,
                  int32_t interface, int32_t altset, int32_t interval, int32_t endpoint,
                  Mode mode) {
  PcmCapability pcm;
  pcm.format = {type, big_endian, false};
  pcm.sample_rates = std::move(rates);
  pcm.channel_count = channels;
  pcm.interface = interface;
  pcm.altset = altset;
  pcm.interval = interval;
  pcm.endpoint = endpoint;
  pcm.mode = mode;
  return pcm;
}

TEST(ConfigurationParserTest, StreamFilesParseIntoTheirSections) {
  // The endpoint is the number in front of IN or OUT and not the address: "0x81 (1 IN)" gives 1,
  // and "3 IN", which has no address, still gives 3. The interval keeps its number and loses its
  // unit, so "1000 us" becomes 1000 and "1 ms" becomes 1. The U8 altset stays in the list with
  // type DEFAULT, leaving its removal to the capability manager.
  const struct {
    const char* name;
    const char* text;
    bool playback;
    std::vector<PcmCapability> expected;
  } kCases[] = {
      {"headset playback", kHeadsetStream, true,
       {Pcm(PcmType::INT_16_BIT, false, {48000}, 2, 1, 1, 1000, 1, Mode::kAdaptive)}},
      {"headset capture", kHeadsetStream, false,
       {Pcm(PcmType::INT_16_BIT, false, {48000}, 1, 2, 1, 1000, 1, Mode::kAsync)}},
      {"microphone capture", kMicrophoneStream, false,
       {Pcm(PcmType::INT_24_BIT, false, {96000}, 2, 1, 1, 1, 3, Mode::kSync),
        Pcm(PcmType::INT_32_BIT, true, {48000}, 2, 1, 2, 1, 3, Mode::kSync)}},
      {"surround playback", kSurroundStream, true,
       {Pcm(PcmType::INT_16_BIT, false, {48000, 192000}, 6, 1, 1, 125, 2, Mode::kAsync),
        Pcm(PcmType::DEFAULT, false, {48000}, 2, 1, 2, 125, 2, Mode::kAsync)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto capability = Parse(c.text, c.playback);
    ASSERT_TRUE(capability.has_value());
    EXPECT_EQ(capability->pcm_capabilities, c.expected);
    EXPECT_EQ(capability->is_playback, c.playback);
    EXPECT_EQ(capability->card, 1);
    EXPECT_EQ(capability->bus_id, 1);
    EXPECT_EQ(capability->device_id, 4);
    EXPECT_EQ(capability->accessory_name, "accessory-merrit");
  }
}

TEST(ConfigurationParserTest, RunningStatusLinesAndFormatsAreRead) {
  platform::testing::LogCapture log;
  auto dac = Parse(kHifiDacStream, true);
  ASSERT_TRUE(dac.has_value());
  // The running stream's status block ("Interface = 1") opens an entry
  // that has nothing usable; the filter drops it.
  ASSERT_EQ(dac->pcm_capabilities.size(), 4u);
  EXPECT_EQ(dac->pcm_capabilities[0].interface, -1);
  EXPECT_TRUE(dac->pcm_capabilities[0].sample_rates.empty());
  EXPECT_TRUE(log.Contains("ParseInterface: cannot parse interface: = 1", android::base::WARNING));
  EXPECT_EQ(dac->pcm_capabilities[2].format.pcm_type, PcmType::INT_24_BIT);
  // The text lists 192000 first, and the parser returns the rates in ascending order. It keeps
  // 176400, since excluding rates is the manager's job. Altset 2 sits at index 2 because the
  // status block takes index 0.
  EXPECT_EQ(dac->pcm_capabilities[2].sample_rates,
            (std::vector<int32_t>{44100, 48000, 96000, 176400, 192000}));
  EXPECT_EQ(dac->pcm_capabilities[3].format.pcm_type, PcmType::INT_32_BIT);
  EXPECT_EQ(dac->pcm_capabilities[3].interval, 125);

  // The DAC has no capture section, so asking for that direction gives no value and logs a
  // warning.
  EXPECT_FALSE(Parse(kHifiDacStream, false).has_value());
  EXPECT_TRUE(log.Contains("ParseCapabilityString: no valid pcm capabilities: ",
                           android::base::WARNING));

  auto dsd = Parse(kDsdStream, true);
  ASSERT_TRUE(dsd.has_value());
  // A DSD format has no PCM type, so DEFAULT together with the DSD flag tells it apart from an
  // unrecognised format such as U8, which is DEFAULT without the flag.
  EXPECT_EQ(dsd->pcm_capabilities[1].format, (Format{PcmType::DEFAULT, true, true}));
  EXPECT_EQ(dsd->pcm_capabilities[1].format.ToString(),
            "PcmType: DEFAULT, BE, IsDsd (bit-perfect): 1");

  // The log is emptied so that the U8 message below can come from the surround parse alone.
  log.Clear();
  Parse(kSurroundStream, true);
  EXPECT_TRUE(log.Contains("ParseFormat: cannot recognize format: U8", android::base::WARNING));
}

TEST(ConfigurationParserTest, TextFormsNameEveryField) {
  auto capability = Parse(kHeadsetStream, true);
  ASSERT_TRUE(capability.has_value());
  // Removing the name exercises the fallback text "Unknown" for a device without an accessory
  // name.
  capability->accessory_name.reset();
  EXPECT_EQ(capability->ToString(),
            "SndNode:/dev/snd/pcmC1D0, Playback, UsbId: 18d1:5033, AccessoryName: Unknown, "
            "BusId: 1, DeviceId: 4, PcmCap:{Format:{PcmType: INT_16_BIT, LE, IsDsd (bit-perfect): "
            "0}, SampleRate:{48000}, ChannelCount:2, Interval:1000, Interface:1, Altset:1, "
            "Endpoint:1, Mode:Adaptive}");
  // Six lines describe the device, from SndNode to DeviceId. The one PCM entry takes ten: an
  // opening line, eight fields and a closing brace. Index 7 is therefore the first field after the
  // opening line at index 6.
  EXPECT_EQ(capability->ToLines().size(), 6u + 10u);
  EXPECT_EQ(capability->ToLines()[7], "  Format:{PcmType: INT_16_BIT, LE, IsDsd (bit-perfect): 0}");
}

// Broken files: nothing usable is stored, something is logged, nothing
// crashes. Each text goes through the parser and the capability manager as
// a connection does.
TEST(ConfigurationParserTest, BrokenStreamFilesYieldNoCapability) {
  // A std::string copy is needed for substr. "Format: " has eight characters, so cutting nine past
  // its start leaves the single letter S of the format name.
  const std::string headset = kHeadsetStream;
  // Messages about missing capabilities come from the parser, while "No supported pcm format
  // found." comes from the manager, which sees entries without rates or with -2 channels.
  // 4294967298 is 2^32 + 2 and would turn into a valid count of 2 if it were cut to 32 bits. The
  // binary text is given its length, 38, because it contains a zero byte at which a plain C string
  // would end.
  const struct {
    const char* name;
    std::string text;
    const char* log;
  } kCases[] = {
      {"empty", "", "no valid pcm capabilities"},
      {"title only", "Zorbel USB-C Headset at usb-xhci-hcd.1.auto-1, full speed : USB Audio\n",
       "no valid pcm capabilities"},
      {"truncated before the interface", headset.substr(0, headset.find("  Interface 1")),
       "no valid pcm capabilities"},
      {"truncated inside the format line", headset.substr(0, headset.find("Format: ") + 9),
       "cannot recognize format: S"},
      {"truncated after the channels", headset.substr(0, headset.find("    Endpoint")),
       "No supported pcm format found."},
      {"interface without a number", "Playback:\n  Interface\n    Rates: 48000\n",
       "no valid pcm capabilities"},
      {"garbage numbers",
       "Playback:\n  Interface one\n    Altset 0x\n    Format: S16_LE\n    Channels: 2x\n"
       "    Rates: 48000,abc\n",
       "cannot parse channel: 2x"},
      {"numbers out of range",
       "Playback:\n  Interface 99999999999\n    Format: S16_LE\n    Channels: 4294967298\n"
       "    Rates: 48000\n",
       "cannot parse channel: 4294967298"},
      {"negative channel count",
       "Playback:\n  Interface 1\n    Format: S16_LE\n    Channels: -2\n    Rates: 48000\n",
       "No supported pcm format found."},
      {"short endpoint and interval lines",
       "Playback:\n  Interface 1\n    Format: S16_LE\n    Endpoint: 0x01\n"
       "    Data packet interval: 1000\n    Rates: 12345\n",
       "endpoint is in the wrong format: 0x01"},
      {"binary", std::string("Playback:\n  Interface \x01\xff\n\0\r\t  Rates: \xff", 38),
       "cannot parse interface"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture log;
    // With no exclusions and no forced values, a refusal can be put down to the text itself.
    CapabilityManager manager({}, {}, {}, false, false);
    auto parsed = ConfigurationParser::ParseCapability(c.text, true, 1, 0, "abcd:0001", 1, 2);
    // The short circuit keeps an empty parse result from being dereferenced; the manager is asked
    // only when the parser returned something.
    const bool stored = parsed.has_value() && manager.AddDeviceCapability(*parsed, "usb-headset");
    EXPECT_FALSE(stored);
    EXPECT_TRUE(manager.GetInterfaceNames().empty());
    EXPECT_TRUE(log.Contains(c.log)) << log.Dump();
  }
}

TEST(ConfigurationParserTest, BusAndDeviceIds) {
  // Hexadecimal is accepted with either prefix case, so "0X1f" gives 31, and empty pieces between
  // slashes are skipped, so "/2//5/" gives 2 and 5. Trailing letters, a missing second number and
  // a number too large for an int are refused.
  const struct {
    const char* text;
    bool ok;
    int bus, device;
  } kCases[] = {
      {"001/004\n", true, 1, 4},  {"0x3/0X1f", true, 3, 31}, {"/2//5/", true, 2, 5},
      {"1/", false, 0, 0},        {"a/b", false, 0, 0},      {"1/2x", false, 0, 0},
      {"", false, 0, 0},          {"7/99999999999", false, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    platform::testing::LogCapture log;
    // Both start at zero, and a failed parse has to leave them so: "1/" expects bus 0 and not 1,
    // although its first number is readable.
    int bus = 0, device = 0;
    EXPECT_EQ(ConfigurationParser::ParseBusIdDeviceId(c.text, bus, device), c.ok);
    EXPECT_EQ(bus, c.bus);
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(log.Contains("bus id and device id is in the wrong format: "), !c.ok);
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
