/*
 * Runs the HDMI device against a simulated sound card and a temporary file root, covering
 * connection, routing, failed starts and simulation. The tests call the device in the router's
 * order (connect, configure, commit, enable, disable, disconnect) and check the PCM's state after
 * the steps that should change it. Refusals are checked by return value and by log text, so
 * rewording a message in the device can fail a test. The last test reaches the same device through
 * the USB-C port, which also switches a mixer control.
 */
#include "audio/hal/aidl/audio/device/hdmi/hdmi.h"

#include <gtest/gtest.h>

#include <sstream>

#include "audio/hal/aidl/audio/device/usb/usb_port.h"
#include "audio/hal/aidl/audio/metric/audio_metric.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {
namespace {

using ::aidl::android::media::audio::common::AudioPort;
using platform::sim::PcmDevice;
using platform::sim::SoundCards;

// The PCM number has to match Hdmi::kPcmDevice, and its formats and channels have to admit 16-bit
// stereo. The control is there for the UsbPort test, which expects its values by name.
constexpr char kCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="53" direction="playback" formats="S16_LE S32_LE" channels="2-8"/>
  <control name="USB Mode" type="enum" value="USB">
    <enum>USB</enum><enum>DP_48K_16BIT_2CH</enum><enum>DP_48K_32BIT_2CH</enum>
  </control>
</sound_card>)";

// Sets the two fields that connecting depends on; the rest keeps its defaults.
AudioPort Port(int32_t id, const std::string& name) {
  AudioPort port;
  port.id = id;
  port.name = name;
  return port;
}

// Gives each test a fresh card and a state file that reads as connected, so a plain ConnectDevice
// succeeds without simulation.
class HdmiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = SoundCards::Install(kCard);
    ASSERT_NE(card_, nullptr);
    root_.WriteFile(Hdmi::kStateFile, "HDMI=1\n");
  }
  void TearDown() override { SoundCards::Reset(); }

  // True asks for the playback side, the only direction the card declares for device 53.
  PcmDevice& pcm() { return card_->Pcm(53, true); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
};

// Without simulation the state file decides; with simulation the connection succeeds even though
// the file is absent.
TEST_F(HdmiTest, ConnectionFollowsTheExtconState) {
  const struct {
    const char* state;  // null: no state file
    bool simulated;
    bool connected;
    const char* log;
  } kCases[] = {
      {"HDMI=1\n", false, true, "ConnectDevice: hdmi-device connected with port: 7"},
      {"HDMI=0\n", false, false, "IsHdmiStateConnected: HDMI State is not ready: HDMI=0"},
      {nullptr, false, false,
       "IsHdmiStateConnected: cannot open HDMI state file node: /sys/class/extcon/hdmi_audio/state"},
      {nullptr, true, true, "ConnectDevice: hdmi-device connected with port: 7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.log);
    // A root per case hides the fixture's state file, without which the null cases would still
    // read "HDMI=1".
    platform::testing::TempRoot root;
    if (c.state != nullptr) root.WriteFile(Hdmi::kStateFile, c.state);
    platform::testing::LogCapture log;
    Hdmi hdmi;
    hdmi.EnableSimulatedDeviceConnections(c.simulated);
    EXPECT_EQ(hdmi.ConnectDevice(Port(7, "hdmi-device")), c.connected);
    EXPECT_EQ(hdmi.IsPortConnected(7), c.connected);
    EXPECT_TRUE(log.Contains(c.log));
  }
}

TEST_F(HdmiTest, RefusedConnectionsLeaveNoNameBehind) {
  platform::testing::LogCapture log;
  Hdmi hdmi;
  ASSERT_TRUE(hdmi.ConnectDevice(Port(1, "hdmi-device")));
  // The id is new but the name is taken, so the manager refuses it before the id is looked at.
  EXPECT_FALSE(hdmi.ConnectDevice(Port(2, "hdmi-device")));
  EXPECT_TRUE(log.Contains("Cannot add new device, device with interface_name: hdmi-device "
                           "already exists.",
                           android::base::ERROR));
  EXPECT_FALSE(hdmi.IsPortConnected(2));
  // Another name on a connected id is refused, and the name is not kept.
  EXPECT_FALSE(hdmi.ConnectDevice(Port(1, "hdmi-2")));
  EXPECT_TRUE(log.Contains("device with the port id is already connected.", android::base::ERROR));
  // The first refusal has already logged "already exists.", which would make the check below fail.
  log.Clear();
  // Succeeds only if the refused attempt under id 1 gave "hdmi-2" back.
  EXPECT_TRUE(hdmi.ConnectDevice(Port(3, "hdmi-2")));
  EXPECT_FALSE(log.Contains("already exists."));

  EXPECT_TRUE(hdmi.DisconnectDevice(1));
  EXPECT_FALSE(hdmi.DisconnectDevice(1));
  EXPECT_TRUE(log.Contains("DisconnectDevice: device with port 1 is not connected",
                           android::base::WARNING));
  // Disconnecting frees both the id and the name, so the same pair connects again.
  EXPECT_TRUE(hdmi.ConnectDevice(Port(1, "hdmi-device")));
}

// Follows one interface through the whole routing cycle, including the repeated calls that have to
// be refused.
TEST_F(HdmiTest, RoutingOpensPcm53WithTheDefaultConfiguration) {
  platform::testing::LogCapture log;
  Hdmi hdmi;
  ASSERT_TRUE(hdmi.ConnectDevice(Port(1, "hdmi-device")));
  AudioPort port = Port(1, "hdmi-device");
  ASSERT_TRUE(hdmi.GetProfiles(port));
  ASSERT_EQ(port.profiles.size(), 1u);
  EXPECT_EQ(port.profiles[0].sampleRates, std::vector<int32_t>{48000});
  EXPECT_EQ(Hdmi::DefaultConfig().ToString(), "sample rate: 48000, channel: 2, pcm_type: INT_16_BIT");

  EXPECT_EQ(hdmi.Configure("hdmi-device", {}), 0);
  // Configure only parks the format; the PCM opens in Commit.
  EXPECT_FALSE(pcm().IsOpen());
  ASSERT_TRUE(hdmi.Commit());
  ASSERT_TRUE(pcm().IsOpen());
  EXPECT_TRUE(pcm().IsRunning());
  const auto config = pcm().open_config();
  ASSERT_TRUE(config.has_value());
  // These values come from the default profile, the period sizes from the constants of the PCM
  // manager.
  EXPECT_EQ(config->rate, 48000u);
  EXPECT_EQ(config->channels, 2u);
  EXPECT_EQ(config->format, platform::sim::SampleFormat::kS16Le);
  EXPECT_EQ(config->period_size, 480u);
  EXPECT_EQ(config->period_count, 4u);
  EXPECT_TRUE(hdmi.Enable("hdmi-device"));
  EXPECT_NE(testing::DumpText(hdmi).find("hdmi-device: Config: sample rate: 48000, channel: 2, pcm_type: "
                            "INT_16_BIT"),
            std::string::npos);

  // The same configuration again: nothing to commit.
  EXPECT_EQ(hdmi.Configure("hdmi-device", {}), 0);
  EXPECT_TRUE(log.Contains("New Config is identical to latest committed config. Skip the new "
                           "config."));
  // The first Commit used up the pending format and the identical Configure parked no new one.
  EXPECT_FALSE(hdmi.Commit());
  EXPECT_TRUE(log.Contains("Commit: no configuration found.", android::base::ERROR));
  EXPECT_FALSE(hdmi.Enable("hdmi-device"));
  EXPECT_TRUE(log.Contains("interface hdmi-device is already enabled.", android::base::ERROR));

  EXPECT_TRUE(hdmi.Disable("hdmi-device"));
  // Disable stops the PCM; the disconnect further down is what closes it, by destroying the
  // object.
  EXPECT_FALSE(pcm().IsRunning());
  EXPECT_FALSE(hdmi.Disable("hdmi-device"));
  EXPECT_TRUE(log.Contains("interface hdmi-device is not enabled.", android::base::ERROR));
  EXPECT_TRUE(hdmi.DisconnectDevice(1));
  EXPECT_FALSE(pcm().IsOpen());
}

// Covers the two ways a commit can end without a running PCM: an open error, which fails it, and
// simulation, which does not.
TEST_F(HdmiTest, AFailedStartFailsTheCommitAndSimulationOpensNothing) {
  platform::testing::LogCapture log;
  {
    // The block ends the first device's life before the second one uses the same card.
    Hdmi hdmi;
    ASSERT_TRUE(hdmi.ConnectDevice(Port(1, "hdmi-device")));
    ASSERT_EQ(hdmi.Configure("hdmi-device", {}), 0);
    // Has to be armed before Commit, the call that opens the PCM.
    pcm().FailNext(PcmDevice::Op::kOpen, 19);
    EXPECT_FALSE(hdmi.Commit());
    EXPECT_TRUE(log.Contains("ApplyConfiguration: cannot start tinyalsa operation."));
    EXPECT_TRUE(log.Contains("Commit: cannot apply hdmi device configuration."));
  }
  Hdmi hdmi;
  hdmi.EnableSimulatedDeviceConnections(true);
  // Taken after the failed attempt above, so the comparison covers the simulated commit alone.
  const int opens = pcm().OpenCount();
  ASSERT_TRUE(hdmi.ConnectDevice(Port(1, "hdmi-device")));
  ASSERT_EQ(hdmi.Configure("hdmi-device", {}), 0);
  EXPECT_TRUE(hdmi.Commit());
  EXPECT_EQ(pcm().OpenCount(), opens);
}

// Checks that the "USB Mode" control changes to the display mode at Commit and returns to USB at
// Disable.
TEST_F(HdmiTest, UsbPortSetsTheDspModeAroundTheHdmiPath) {
  platform::testing::LogCapture log;
  utils::mixer::TinyalsaMixer mixer;
  ASSERT_TRUE(mixer.Open(0));
  auto& mode = card_->Control("USB Mode");
  metric::AudioMetric metric;
  UsbPort port(&mixer, metric, {});
  // Writes are counted from here, so the checks hold whatever installing the card and opening the
  // mixer did.
  const int writes = mode.WriteCount();
  ASSERT_TRUE(port.Initialize());
  EXPECT_EQ(mode.Text(), "USB");
  // Initialize writes the mode once, even though the control already reads USB.
  EXPECT_EQ(mode.WriteCount(), writes + 1);
  EXPECT_TRUE(port.mode_controller().SetUsbSinkMode(UsbSinkMode::kUsb));
  // Asking for the current mode again succeeds without another write.
  EXPECT_EQ(mode.WriteCount(), writes + 1);
  EXPECT_TRUE(log.Contains("usb_sink_mode is the same as mode_ 0, don't set again."));
  EXPECT_FALSE(port.mode_controller().SetUsbSinkMode(UsbSinkMode::kUsbSinkModeMax));

  ASSERT_NE(port.external_device(), nullptr);
  EXPECT_FALSE(port.ConnectDevice(Port(1, "usb-headset")));
  ASSERT_TRUE(port.ConnectDevice(Port(2, "hdmi-device")));
  EXPECT_FALSE(port.Commit());  // nothing configured
  // This name was refused at connection, so it cannot be configured either.
  EXPECT_EQ(port.Configure("usb-headset", {}), -1);
  ASSERT_EQ(port.Configure("hdmi-device", {}), 0);
  ASSERT_TRUE(port.Commit());
  // The mode matches the committed format: 48000 Hz, 16 bits, 2 channels.
  EXPECT_EQ(mode.Text(), "DP_48K_16BIT_2CH");
  EXPECT_TRUE(pcm().IsRunning());
  ASSERT_TRUE(port.Enable("hdmi-device"));
  ASSERT_TRUE(port.Disable("hdmi-device"));
  EXPECT_EQ(mode.Text(), "USB");
  EXPECT_TRUE(port.DisconnectDevice(2));
  EXPECT_FALSE(port.DisconnectDevice(2));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
