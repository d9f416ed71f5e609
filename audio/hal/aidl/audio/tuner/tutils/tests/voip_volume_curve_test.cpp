/*
 * Checks how a volume becomes a step, by giving VoipVolumeCurve built-in and configured curves and
 * comparing the returned index, the log lines and the dump with fixed expectations. The expected
 * indexes follow from the thresholds, so changing a built-in curve means working them out again.
 * The last test covers FileConfigParser against files placed under a temporary root.
 */
#include "audio/hal/aidl/audio/tuner/tutils/voip_volume_curve.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "audio/hal/aidl/audio/tuner/tutils/file_config_parser.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils {
namespace {

TEST(VoipVolumeCurveTest, BuiltInCurvesIndexTheVolume) {
  VoipVolumeCurve curve(7, {});
  struct Row {
    const char* device;
    double volume;
    int32_t index;
  };
  // The step is the first threshold not below the volume: on the speaker 0.07 meets the first
  // threshold and gives 0, while 0.08 passes it and stops at 0.1, step 1. The dock uses the
  // general curve, so 0.2 stops at 0.26, step 3; the USB curve would stop at 0.21, step 4. The
  // last rows are refused inputs, which give 0.
  const Row rows[] = {
      {"speaker", 0.05, 0},
      {"speaker", 0.07, 0},
      {"speaker", 0.08, 1},
      {"speaker", 0.5, 5},
      {"speaker", 1.0, 6},
      {"usb-headset", 0.03, 2},
      {"usb-device", 0.5, 6},
      {"usb-dock", 0.2, 3},
      {"speaker-earpiece", 0.11, 2},
      {"bluetooth-sco-headset", 0.7, 6},
      {"", 0.5, 0},
      {"speaker", -0.1, 0},
      {"speaker", 1.1, 0},
      {"speaker", std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.device) + " " + std::to_string(row.volume));
    EXPECT_EQ(curve.GetVolumeIndex(row.device, row.volume), row.index);
  }
  // Only the top step is lowered: 1.0 drops from 6 to 5, while 0.5 is at 5 already and stays
  // there, hence a single log line for two calls.
  curve.set_thermal_throttled(true);
  platform::testing::LogCapture log;
  EXPECT_EQ(curve.GetVolumeIndex("speaker", 1.0), 5);
  EXPECT_EQ(curve.GetVolumeIndex("speaker", 0.5), 5);
  EXPECT_EQ(log.Count("GetVolumeIndex: telephony thermal throttled"), 1u);
}

TEST(VoipVolumeCurveTest, ConfiguredCurvesReplaceOnlyWithTheRightLength) {
  platform::testing::LogCapture log;
  VoipVolumeCurve curve(7, {{VoipDevice::kSpeaker, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
                            {VoipDevice::kUsb, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.8}},
                            {static_cast<VoipDevice>(6), {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7}}});
  EXPECT_TRUE(log.Contains("UpdateVolumeCurve: invalid volume config size: 6 (should be:7)",
                           android::base::ERROR, "AHal::VoipVolumeCurve"));
  EXPECT_TRUE(log.Contains("UpdateVolumeCurve: invalid volume config device kUnknown",
                           android::base::WARNING));
  // The refused six-entry curve would have given 4 here, since its fifth threshold is 0.5, so 5
  // proves that the built-in curve is in use.
  EXPECT_EQ(curve.GetVolumeIndex("speaker", 0.5), 5);      // built-in curve kept
  EXPECT_EQ(curve.GetVolumeIndex("usb-headset", 0.9), 0);  // no threshold reached
  EXPECT_EQ(curve.GetVolumeIndex("usb-headset", 0.45), 4);
}

TEST(VoipVolumeCurveTest, OtherStepCountsHaveOnlyConfiguredCurves) {
  platform::testing::LogCapture log;
  VoipVolumeCurve curve(5, {{VoipDevice::kSpeaker, {0.2, 0.4, 0.6, 0.8, 1.0}}});
  EXPECT_TRUE(
      log.Contains("VoipVolumeCurve: no default curve for step 5, whole curve should be "
                   "definied in platform config.",
                   android::base::INFO));
  EXPECT_EQ(curve.GetVolumeIndex("speaker", 0.5), 2);
  EXPECT_EQ(curve.GetVolumeIndex("usb-headset", 0.5), 0);
  EXPECT_TRUE(log.Contains("GetVolumeIndex: invalid volume curve for Usb", android::base::WARNING));
}

TEST(VoipVolumeCurveTest, UnknownDevicesUseHandsetOrTheHearingAid) {
  VoipVolumeCurve curve(3, {{VoipDevice::kHandset, {0.1, 0.5, 1.0}},
                            {VoipDevice::kBluetoothHearingAid, {0.6, 0.7, 1.0}}});
  platform::testing::LogCapture log;
  // The same volume tells the two curves apart: 0.4 stops at 0.5, step 1, on the handset curve,
  // but at 0.6, step 0, on the hearing aid curve.
  EXPECT_EQ(curve.GetVolumeIndex("hdmi", 0.4), 1);
  EXPECT_TRUE(log.Contains("GetVolumeIndex: invalid voip device, replace as default device. "));
  curve.set_hearing_aid(true);
  EXPECT_EQ(curve.GetVolumeIndex("hdmi", 0.4), 0);
  EXPECT_EQ(curve.GetVolumeIndex("hdmi", 0.65), 1);
}

TEST(VoipVolumeCurveTest, AOneStepCurveStaysAtStepZeroWhenThrottled) {
  VoipVolumeCurve curve(1, {{VoipDevice::kSpeaker, {1.0}}});
  curve.set_thermal_throttled(true);
  EXPECT_EQ(curve.GetVolumeIndex("speaker", 0.5), 0);
}

TEST(VoipVolumeCurveTest, DumpListsEveryCurve) {
  // The curves are given with USB first, yet the dump puts the speaker first, as it follows the
  // order of the enum values.
  VoipVolumeCurve curve(3,
                        {{VoipDevice::kUsb, {0.1, 0.5, 1}}, {VoipDevice::kSpeaker, {0.2, 0.4, 1}}});
  std::stringbuf buffer;
  curve.Dump({.buffer = &buffer, .indentation = 0, .filter = {}});
  EXPECT_EQ(buffer.str(), "Voip Volume Curve:\n  Speaker = 0.2, 0.4, 1\n  Usb = 0.1, 0.5, 1\n");
}

TEST(FileConfigParserTest, ReadsEveryByteOrNothing) {
  platform::testing::TempRoot root;
  FileConfigParser parser;
  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after its first byte.
  const std::string bytes("\x01\x00\xff\x7f", 4);
  root.WriteFile("/vendor/etc/ukt/quenbirl_cfg.pb", bytes);
  root.WriteFile("/vendor/etc/ukt/empty.pb", "");
  EXPECT_EQ(parser.GetConfig("/vendor/etc/ukt/quenbirl_cfg.pb"),
            (std::vector<uint8_t>{0x01, 0x00, 0xff, 0x7f}));
  EXPECT_TRUE(parser.GetConfig("/vendor/etc/ukt/empty.pb").empty());
  EXPECT_TRUE(parser.GetConfig("/vendor/etc/ukt/missing.pb").empty());
  EXPECT_TRUE(parser.GetConfig("/vendor/etc/ukt").empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::tutils
