/*
 * Checks how an argument string, live facts, a device pair and a call type turn into one tuning
 * configuration, or into none. Each table row builds a fresh FvsamConfiguration, applies its
 * facts, calls Create and then hands the result back to the microphone, channel and MCPS getters.
 * The Vornlet property is state shared by the whole process, so it is set before each construction
 * and emptied when a test ends. The last test covers the text form, the uplink to downlink device
 * mapping and number parsing.
 */
#include "audio/hal/aidl/audio/tuner/fortemedia/fvsam_configuration.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <functional>

#include "audio/hal/aidl/audio/tuner/tutils/route_config.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia {
namespace {

using Type = FvsamConfiguration::TuningType;
using Cfg = fvsam_param_mode_cfg_t;
constexpr char kVornletProperty[] = "persist.vendor.audio.oxq.enabled";
constexpr char kTag[] = "AHal::ForteMediaFvsamConfig";

// Every row: arguments, live facts, devices and call type, and the mode
// configuration (or none) with its microphone count, downlink channels,
// MCPS and the log line it must write.
TEST(FvsamConfigurationTest, ModeAndParameterTable) {
  // Cfg lists custom id, device id, condition, direction and sampling rate, in the order ToString
  // prints them. In the VoIP speaker rows the condition is 7 when a row sets neither flag, 5 with
  // only voip_ns_enabled and 6 with only voip_aec_enabled. Direction is 2, or 3 once VoIP_DLChs
  // gives the speaker two channels.
  const struct {
    const char* name;
    const char* arguments;
    // Runs after construction and before Create, so it can override what the constructor set. Null
    // leaves the constructed state as it is.
    std::function<void(FvsamConfiguration&)> facts;
    const char* downlink;
    const char* uplink;
    Type type;
    // With nullopt the three numbers below are not checked, and those rows just carry zeros.
    std::optional<Cfg> expected;
    int32_t microphones;
    int32_t channels;
    // In these rows 450 goes with three microphones, with 48000, or with a boost tag for the
    // device at 32000. The other rows with a configuration expect 300.
    int32_t mcps;
    // Null means the log is not checked, not that nothing may be written.
    const char* log;
  } kCases[] = {
      {"rotation 2 on a rotating speaker", "RTN_SUP=y", [](auto& c) { c.screen_rotation = 2; },
       "speaker", "back-microphones", Type::kVoip, Cfg{0, 0x22, 7, 2, 32000}, 3, 1, 450, nullptr},
      {"rotation 5", "RTN_SUP=y", [](auto& c) { c.screen_rotation = 5; }, "speaker", "",
       Type::kVoip, std::nullopt, 0, 0, 0, "GetFmDevice: invalid device speaker"},
      {"VoIP_DLChs: speaker stereo", "VoIP_DLChs=SPK:2,HANDSET:x", nullptr, "speaker", "",
       Type::kVoip, Cfg{0, 0x20, 7, 3, 32000}, 3, 2, 450, nullptr},
      {"VoIP_DLChs: a bad handset count is 0, so no handset configuration",
       "VoIP_DLChs=SPK:2,HANDSET:x", nullptr, "speaker-earpiece", "", Type::kVoip, std::nullopt, 0,
       0, 0, "UpdateDeviceDownlinkCount: invalid downlink  x"},
      {"VoIP speaker, NS only", "", [](auto& c) { c.voip_ns_enabled = true; }, "speaker", "",
       Type::kVoip, Cfg{0, 0x20, 5, 2, 32000}, 3, 1, 450, nullptr},
      {"VoIP speaker, AEC only", "", [](auto& c) { c.voip_aec_enabled = true; }, "speaker", "",
       Type::kVoip, Cfg{0, 0x20, 6, 2, 32000}, 3, 1, 450, nullptr},
      {"VoIP usb-headset: condition 8 whatever the flags", "",
       [](auto& c) { c.voip_ns_enabled = true; }, "usb-headset", "microphones", Type::kVoip,
       Cfg{0, 0x62, 8, 2, 32000}, 3, 1, 450, nullptr},
      {"VoIP_Rate in hexadecimal", "VoIP_Rate=0x3E80", nullptr, "speaker-earpiece", "",
       Type::kVoip, Cfg{0, 0, 7, 2, 16000}, 2, 1, 300, nullptr},
      {"VoIP_Rate 48000 is used with a warning", "VoIP_Rate=48000", nullptr, "speaker-earpiece", "",
       Type::kVoip, Cfg{0, 0, 7, 2, 48000}, 2, 1, 450,
       "GetFmSamplingRateFromDownlinkSampleRate: unsupported rate48000"},
      {"VoIP_Rate not a number keeps 32000", "VoIP_Rate=fast", nullptr, "speaker-earpiece", "",
       Type::kVoip, Cfg{0, 0, 7, 2, 32000}, 2, 1, 300, "ParsingTagAndValue: invalid sample rate fast"},
      {"voice band 1: 8000", "", [](auto& c) { c.cellular_info.network_band = 1; },
       "speaker-earpiece", "microphones", Type::kVoice, Cfg{0, 0, 0, 2, 8000}, 2, 1, 300, nullptr},
      {"voice band 1 with wideband tuning", "APPLY_WB_TUNING_FOR_NB_VOICE=y",
       [](auto& c) { c.cellular_info.network_band = 1; }, "speaker-earpiece", "microphones",
       Type::kVoice, Cfg{0, 0, 0, 2, 16000}, 2, 1, 300, nullptr},
      {"voice with Vornlet: 32000 and device 2", "",
       [](auto& c) {
         // Band 1 alone gives 8000 and device 0, as an earlier row shows. With the flag on, the
         // same call must give 32000 and device 2.
         c.cellular_info.network_band = 1;
         c.SetAudioVornletEnabled(true);
       },
       "speaker-earpiece", "microphones", Type::kVoice, Cfg{0, 2, 0, 2, 32000}, 2, 1, 300,
       "GetFmDeviceWithFeatureOverride: Fm device id ovrride from 0x0 to 0x2 for OXQ"},
      {"voice on carrier 1 and the HAC handset: condition 1", "",
       [](auto& c) {
         // Both facts matter for this row: together they move condition and device id from 0 to 1,
         // compared with the plain handset rows.
         c.cellular_info = {1, 0, 3};
         c.handset_device_id = 1;
       },
       "speaker-earpiece", "microphones", Type::kVoice, Cfg{0, 1, 1, 2, 32000}, 2, 1, 300, nullptr},
      {"handset boost at 32000", "BOOST_HANDSET_SWB_CLK=y",
       [](auto& c) { c.cellular_info.network_band = 3; }, "speaker-earpiece", "microphones",
       Type::kVoice, Cfg{0, 0, 0, 2, 32000}, 2, 1, 450, nullptr},
      {"voice band 7 is invalid", "", [](auto& c) { c.cellular_info.network_band = 7; },
       "speaker-earpiece", "microphones", Type::kVoice, std::nullopt, 0, 0, 0,
       "GetFmSamplingRateFromNetworkBand: Invalid band:7"},
      {"TTY 2 on usb-headset: 0x67", "",
       [](auto& c) {
         // The TTY mode replaces the USB device id with 0x67, while band 2 gives the 16000.
         c.tty_mode = 2;
         c.cellular_info.network_band = 2;
       },
       "usb-headset", "usb-headset-microphones", Type::kVoice, Cfg{0, 0x67, 0, 2, 16000}, 1, 1, 300,
       nullptr},
      {"TTY 2 on the handset is ignored", "",
       [](auto& c) {
         // Same facts as the row before, but on the handset the device id has to stay 0.
         c.tty_mode = 2;
         c.cellular_info.network_band = 2;
       },
       "speaker-earpiece", "microphones", Type::kVoice, Cfg{0, 0, 0, 2, 16000}, 2, 1, 300, nullptr},
      {"USB output with the phone's microphones: 0x62", "",
       [](auto& c) { c.cellular_info.network_band = 2; }, "usb-headset", "microphones",
       Type::kVoice, Cfg{0, 0x62, 0, 2, 16000}, 3, 1, 450, nullptr},
      {"USB accessory merrit: 0x61, USB boost at 32000", "BOOST_USB_SWB_CLK=y",
       [](auto& c) {
         // The accessory name selects 0x61. One microphone costs 450 here, against 300 in the TTY
         // row, which has no boost tag and runs at 16000.
         c.accessory_name = "accessory-merrit";
         c.cellular_info.network_band = 3;
       },
       "usb-headset", "usb-headset-microphones", Type::kVoice, Cfg{0, 0x61, 0, 2, 32000}, 1, 1, 450,
       nullptr},
      {"empty downlink from the SCO microphones: SCO with NREC", "",
       [](auto& c) {
         // The empty downlink is worked out from the uplink, using the mapping that the last test
         // checks, and sco_nrec then leads to 0x44.
         c.sco_nrec = true;
         c.cellular_info.network_band = 2;
       },
       "", "bluetooth-sco-headset-microphones", Type::kVoice, Cfg{0, 0x44, 0, 2, 16000}, 1, 1, 300,
       nullptr},
      {"null-sink with a hearing aid: 0x40", "",
       [](auto& c) {
         c.bt_hearing_aid_active = true;
         c.cellular_info.network_band = 2;
       },
       "null-sink", "microphones", Type::kVoice, Cfg{0, 0x40, 0, 2, 16000}, 3, 1, 450, nullptr},
      {"telephony-tx: none", "", nullptr, "telephony-tx", "", Type::kVoice, std::nullopt, 0, 0, 0,
       nullptr},
      {"no call type", "", nullptr, "speaker", "", Type::kNone, std::nullopt, 0, 0, 0,
       "GetFmSamplingRate: invalid call type"},
      {"a token without a value is skipped", "RTN_SUP RTN_SUP=y=n BOOST_USB_SWB_CLK=y", nullptr,
       "speaker", "", Type::kVoip, Cfg{0, 0x20, 7, 2, 32000}, 3, 1, 450,
       "FvsamConfiguration: invalid type and value : RTN_SUP"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Must come before the constructor, which takes its flag from this property. A row that calls
    // SetAudioVornletEnabled also writes the property, and would otherwise change the rows after
    // it.
    android::base::SetProperty(kVornletProperty, "false");
    // Opened before construction because some expected lines, such as the one for a token without
    // a value, come from parsing the arguments.
    platform::testing::LogCapture log;
    FvsamConfiguration configuration(c.arguments);
    if (c.facts) c.facts(configuration);
    const std::optional<Cfg> cfg = configuration.Create(c.downlink, c.uplink, c.type);
    // Has to be an ASSERT: the block below dereferences both optionals on the strength of this one
    // comparison.
    ASSERT_EQ(cfg.has_value(), c.expected.has_value());
    if (cfg.has_value()) {
      // Comparing the text covers all five fields and makes a failure readable.
      EXPECT_EQ(ToString(*cfg), ToString(*c.expected));
      EXPECT_EQ(configuration.GetMicrophoneCount(*cfg), c.microphones);
      EXPECT_EQ(configuration.GetDownlinkChannelCount(*cfg), c.channels);
      EXPECT_EQ(configuration.GetMcps(*cfg, c.downlink, c.type), c.mcps);
      // A configuration that Create returns must never equal the value reserved for having none.
      EXPECT_FALSE(*cfg == FvsamConfiguration::kNoConfiguration);
    }
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log, std::nullopt, kTag)) << c.log;
    }
  }
  android::base::SetProperty(kVornletProperty, "");
}

// Covers both directions: the constructor picks up "true" from the property, and the setter writes
// its new value back to it.
TEST(FvsamConfigurationTest, VornletFlagFollowsItsProperty) {
  android::base::SetProperty(kVornletProperty, "true");
  FvsamConfiguration configuration("");
  EXPECT_TRUE(configuration.audio_vornlet_enabled());
  configuration.SetAudioVornletEnabled(false);
  EXPECT_EQ(android::base::GetProperty(kVornletProperty, ""), "false");
  android::base::SetProperty(kVornletProperty, "");
}

TEST(FvsamConfigurationTest, TextFormsAndDeviceNames) {
  // Only the device id is printed in hexadecimal; the other four fields are decimal.
  EXPECT_EQ(ToString(Cfg{0, 0x6a, 8, 3, 32000}),
            "custom id:0, device id: 0x6a, condition:8, direction:3, sampling rate:32000");
  EXPECT_EQ(tutils::GetDownlinkDeviceFromUplinkDevice("bluetooth-sco-headset-microphones"),
            "bluetooth-sco-default");
  EXPECT_EQ(tutils::GetDownlinkDeviceFromUplinkDevice("telephony-rx"), "telephony-tx");
  // An uplink without a downlink partner gives an empty name.
  EXPECT_EQ(tutils::GetDownlinkDeviceFromUplinkDevice("hdmi-microphones"), "");
  // A leading blank and a 0x prefix are both accepted: 0x7D00 is 32000.
  EXPECT_EQ(ParseNumber(" 0x7D00"), 32000);
  // A leading zero does not mean octal, which would have given 8.
  EXPECT_EQ(ParseNumber("010"), 10);
  // This is 2 to the power of 32, one more than 32 bits can hold. It has to be refused and not
  // wrap to 0.
  EXPECT_EQ(ParseNumber("4294967296"), std::nullopt);
  // Trailing characters reject the whole text; the leading 12 is not used on its own.
  EXPECT_EQ(ParseNumber("12k"), std::nullopt);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::fortemedia
