/*
 * Plays connection, direct access and configuration events into the three loggers of a
 * LogCollecter and checks what reaches the metric and the text dump. Time comes from a clock that
 * the tests move by hand, so durations are exact. A duration needs an earlier start event under
 * the same interface name, and an end without one reports no duration. The connection logger also
 * keeps a bounded history for the dump, while the metric receives events beyond that bound too.
 */
#include "audio/hal/aidl/audio/device/usb/log_collecter.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "audio/hal/aidl/audio/device/usb/configuration_parser.h"
#include "audio/hal/aidl/audio/device/usb/testing/recording_metric.h"
#include "audio/hal/aidl/audio/device/usb/testing/stream_files.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::log_collector {
namespace {

using std::chrono::seconds;

// value() throws if the fixture lacks the requested section, so the direction has to fit the text.
// The usb id matters as well, because two directions with the same id are dumped as one device.
DeviceCapability Capability(const char* text, bool playback, const std::string& usb_id) {
  return ConfigurationParser::ParseCapability(text, playback, 1, 0, usb_id, 1, 2).value();
}

// Holds one collector per test with a recording metric and a manual clock, so no event history is
// carried between tests.
class LogCollecterTest : public ::testing::Test {
 protected:
  // The search resumes one character after each hit, so overlapping matches would be counted too.
  size_t Count(const std::string& dump, const std::string& text) {
    size_t count = 0;
    for (size_t pos = dump.find(text); pos != std::string::npos; pos = dump.find(text, pos + 1)) {
      ++count;
    }
    return count;
  }

  // The metric and the clock have to stay above loggers_, which is built from both, and
  // connections_ has to stay below it, because it refers to a part of loggers_. Members are
  // constructed in this order and destroyed in reverse.
  usb::testing::RecordingMetric metric_;
  usb::testing::ManualWallClock clock_;
  LogCollecter loggers_{metric_, clock_.AsClock()};
  UsbConnectionLogger& connections_ = loggers_.connection_logger();
};

TEST_F(LogCollecterTest, ConnectionsKeepTwoDevicesAndTheLastFiftyEvents) {
  // The two headset capabilities share a usb id and so form one device record. The DAC is the
  // second record, and the microphone, as a third id, gets none.
  const DeviceCapability headset_out = Capability(usb::testing::kHeadsetStream, true, "aaaa:0001");
  const DeviceCapability headset_in = Capability(usb::testing::kHeadsetStream, false, "aaaa:0001");
  const DeviceCapability dac = Capability(usb::testing::kHifiDacStream, true, "bbbb:0002");
  const DeviceCapability mic = Capability(usb::testing::kMicrophoneStream, false, "cccc:0003");

  connections_.LogConnection("usb-headset", headset_out, usb::testing::kHeadsetStream,
                             ConnectionState::kSuccess);
  // The record already holds the text of the first connection, so "later text" must not show up in
  // the dump.
  connections_.LogConnection("usb-headset-microphones", headset_in, "later text",
                             ConnectionState::kSuccess);
  connections_.LogConnection("usb-device", dac, usb::testing::kHifiDacStream,
                             ConnectionState::kSuccess);
  connections_.LogConnection("usb-dock-microphones", mic, usb::testing::kMicrophoneStream,
                             ConnectionState::kSuccess);
  // The limit of two records affects the dump and not the metric: the third device's connection is
  // reported as well.
  EXPECT_EQ(metric_.Of("state").size(), 4u);

  std::string dump = device::testing::DumpText(loggers_);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(dump.rfind("USB Log Collector Dump:", 0), 0u) << dump;
  // Two records: the headset with both directions and its first text, the DAC.
  EXPECT_EQ(Count(dump, "Device Capability (Playback):"), 2u);
  EXPECT_EQ(Count(dump, "Device Capability (Capture):"), 1u);
  EXPECT_EQ(Count(dump, "Raw Capability String:"), 2u);
  EXPECT_EQ(Count(dump, "later text"), 0u);
  EXPECT_EQ(Count(dump, "Ostrel Studio Mic"), 0u);
  EXPECT_EQ(Count(dump, "Zorbel USB-C Headset"), 0u);  // the title line is left out
  EXPECT_NE(dump.find("      Playback:\n        Status: Stop\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("      PcmCap:{\n        Format:{PcmType: INT_16_BIT"), std::string::npos);

  // The third device still reports its capability at disconnection.
  clock_.Advance(seconds(42));
  connections_.LogDisconnection("usb-dock-microphones", mic, DisconnectionState::kSuccess);
  auto capabilities = metric_.Of("capability");
  ASSERT_EQ(capabilities.size(), 1u);
  // The microphone has a capture side alone, yet its values fill the playback fields too, and
  // is_playback: 0 tells which direction is meant. Lists merge the two altsets without duplicates:
  // rates 96000 and 48000 become {48000, 96000}, and two intervals of 1 become {1}. One altset is
  // big-endian, which is enough to set is_big_endian.
  EXPECT_EQ(capabilities[0].text,
            "UsbDeviceCapabilityAtom: playback_supported_modes: {1}, capture_supported_modes: {1}, "
            "playback_data_packet_interval: {1}, capture_data_packet_interval: {1}, "
            "playback_supported_sample_rates: {48000, 96000}, capture_supported_sample_rates: "
            "{48000, 96000}, playback_supported_channel_count: 2, "
            "capture_supported_channel_count: 2, playback_supported_pcm_types: {2, 5}, "
            "capture_supported_pcm_types: {2, 5}, is_big_endian: 1, is_playback: 0, "
            "duration_second: 42");
  EXPECT_EQ(capabilities[0].atom.atomId, 105073);
  EXPECT_EQ(capabilities[0].atom.values.size(), 14u);
  // A second disconnection has no connection time: the event alone.
  connections_.LogDisconnection("usb-dock-microphones", mic, DisconnectionState::kSuccess);
  EXPECT_EQ(metric_.Of("capability").size(), 1u);

  connections_.LogConnection(ConnectionState::kFailedToReadUsbId);
  // Fifty further events fill the history exactly, which pushes out the failed connection logged
  // just before them.
  for (int i = 0; i < 50; ++i) connections_.LogDisconnection(DisconnectionState::kFailedPortIdNotConnected);
  dump = device::testing::DumpText(loggers_);
  EXPECT_EQ(Count(dump, ": ID: "), 50u);
  EXPECT_EQ(Count(dump, "Connection Status: failed to read usb id"), 0u);  // trimmed
  // The metric is not trimmed: four connections, two disconnections, one failure and the fifty of
  // the loop make 57, while the dump shows 50.
  EXPECT_EQ(metric_.Of("state").size(), 4u + 2u + 1u + 50u);

  // Logged again as the newest event, the failure now stays in the history. It carries no
  // capability, so its id is printed as N/A.
  connections_.LogConnection(ConnectionState::kFailedToReadUsbId);
  dump = device::testing::DumpText(loggers_);
  EXPECT_NE(dump.find(": ID: N/A(playback), Result: UsbConnectionStateAtom: Connection Status: "
                      "failed to read usb id"),
            std::string::npos);
  const auto states = metric_.Of("state");
  EXPECT_EQ(states.back().atom.atomId, 105086);
  EXPECT_EQ(states.back().atom.values.size(), 2u);
}

TEST_F(LogCollecterTest, ConnectionTimeCountsFromTheFirstConnection) {
  const DeviceCapability headset = Capability(usb::testing::kHeadsetStream, true, "aaaa:0001");
  connections_.LogConnection("usb-headset", headset, "", ConnectionState::kSuccess);
  clock_.Advance(seconds(10));
  // A repeated connection does not restart the timer. The disconnection comes 10 + 5 seconds after
  // the first one and reports 15, not 5.
  connections_.LogConnection("usb-headset", headset, "", ConnectionState::kSuccess);
  clock_.Advance(seconds(5));
  connections_.LogDisconnection("usb-headset", headset, DisconnectionState::kSuccess);
  auto capabilities = metric_.Of("capability");
  ASSERT_EQ(capabilities.size(), 1u);
  EXPECT_NE(capabilities[0].text.find("is_playback: 1, duration_second: 15"), std::string::npos);
}

TEST_F(LogCollecterTest, DirectAccessAndConfigurationsReportFromTheirThresholds) {
  platform::testing::LogCapture log;
  DirectUsbAccessLogger& direct = loggers_.direct_access_logger();
  direct.RecordDirectUsbAccessStart("usb-headset");
  // One millisecond below the ten seconds at which an access is reported. The end still removes
  // the start time, so the second end that follows finds nothing.
  clock_.Advance(std::chrono::milliseconds(9999));
  direct.RecordDirectUsbAccessEnd("usb-headset");
  EXPECT_TRUE(metric_.Of("direct").empty());
  direct.RecordDirectUsbAccessEnd("usb-headset");  // forgotten already
  direct.RecordDirectUsbAccessStart("usb-headset");
  clock_.Advance(seconds(10));
  direct.RecordDirectUsbAccessEnd("usb-headset");
  ASSERT_EQ(metric_.Of("direct").size(), 1u);
  EXPECT_EQ(metric_.Of("direct")[0].text, "DirectUsbAccessAtom: duration_second: 10");
  EXPECT_TRUE(log.Contains("Writing Direct USB Access Event to Audio Metric."));

  ConfigLogger& configs = loggers_.config_logger();
  configs.LogDisable("usb-dock");  // never configured
  // This entry outlives the early disable and the too short run below. That is why the later
  // LogUsbConfig call has no effect and the final report still shows 48000 and 2 channels.
  configs.LogUsbConfig("usb-dock", true, false, 48000, 2, PcmType::INT_16_BIT);
  configs.LogDisable("usb-dock");  // never enabled
  configs.LogEnable("usb-dock");
  // Four seconds stay under the reporting threshold and five reach it. Time counts from the latest
  // enable, so the report says 5 and not 9.
  clock_.Advance(seconds(4));
  configs.LogDisable("usb-dock");
  EXPECT_TRUE(metric_.Of("config").empty());
  configs.LogUsbConfig("usb-dock", false, true, 96000, 1, PcmType::INT_24_BIT);  // ignored
  configs.LogEnable("usb-dock");
  clock_.Advance(seconds(5));
  configs.LogDisable("usb-dock");
  auto written = metric_.Of("config");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].text,
            "UsbConfigAtom: is_playback: 1, has_hifi: 0, sample_rate: 48000, channel: 2, "
            "pcm_type: 1, duration_second: 5");
  EXPECT_EQ(written[0].atom.atomId, 105076);
  // Reporting removed the entry, and enabling without a new LogUsbConfig does not bring it back,
  // so even sixty seconds add no report.
  configs.LogEnable("usb-dock");  // the entry is gone
  clock_.Advance(seconds(60));
  configs.LogDisable("usb-dock");
  EXPECT_EQ(metric_.Of("config").size(), 1u);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb::log_collector
