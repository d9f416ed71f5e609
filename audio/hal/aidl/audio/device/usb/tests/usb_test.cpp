/*
 * Runs a UsbPort through connecting, configuring, committing, enabling and disconnecting, against
 * simulated sound cards and a temporary root for the /proc files. Connecting reads the card's
 * files and registers a capability, configuring picks a format from it, and committing writes the
 * mixer controls and starts the PCM. When the PCM cannot be used at commit, a poller watches it
 * from another thread and asks for a re-apply through a callback. The fixture shares its mixer,
 * metric, clock and re-apply list with the port, and the tests read the outcome from there.
 */
#include "audio/hal/aidl/audio/device/usb/usb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <mutex>

#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "audio/hal/aidl/audio/device/usb/testing/recording_metric.h"
#include "audio/hal/aidl/audio/device/usb/testing/stream_files.h"
#include "audio/hal/aidl/audio/device/usb/usb_port.h"
#include "audio/hal/aidl/utils/mixer/testing/recording_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"
#include "platform/sim/sound_card/usb_audio_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioDeviceDescription;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioFormatDescription;
using ::aidl::android::media::audio::common::AudioFormatType;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortDeviceExt;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::Int;
using log_collector::ConnectionState;
using platform::sim::SoundCards;
using platform::sim::UsbAudioCard;
using Writes = std::vector<utils::mixer::testing::RecordingMixer::Write>;

// Card 0 carries the mixer controls that a commit writes. The names have to equal those in the
// expected write lists of the tests, and the ranges have to admit the values written, such as
// 192000 for a rate or 32 for a bit width.
constexpr char kUktCard[] = R"(<sound_card number="0" id="ukt" name="zorbel,ukt-snd-card">
  <pcm device="53" direction="playback" formats="S16_LE S32_LE" channels="2-8"/>
  <control name="USB Mode" type="enum" value="USB">
    <enum>USB</enum><enum>DP_48K_16BIT_2CH</enum><enum>DP_48K_32BIT_2CH</enum>
  </control>
  <control name="USB Dev ID v2" type="int" min="0" max="255" value="0"/>
  <control name="USB Bus ID v2" type="int" min="0" max="255" value="0"/>
  <control name="USB Playback EP ID v2" type="int" min="0" max="15" value="0"/>
  <control name="USB Capture EP ID v2" type="int" min="0" max="15" value="0"/>
  <control name="USB Playback FORMAT v2" type="int" min="0" max="15" value="0"/>
  <control name="USB Capture FORMAT v2" type="int" min="0" max="15" value="0"/>
  <control name="USB Playback SR v2" type="int" min="0" max="384000" value="0"/>
  <control name="USB Capture SR v2" type="int" min="0" max="384000" value="0"/>
  <control name="USB Playback CH v2" type="int" min="0" max="32" value="0"/>
  <control name="USB Capture CH v2" type="int" min="0" max="32" value="0"/>
  <control name="USB Playback BW v2" type="int" min="0" max="32" value="0"/>
  <control name="USB Capture BW v2" type="int" min="0" max="32" value="0"/>
  <control name="USB Config To UkT v2" type="int" min="0" max="1" value="0"/>
  <control name="USB Card" type="int" min="0" max="31" value="0"/>
  <control name="USB Device" type="int" min="0" max="255" value="0"/>
  <control name="USB Direction" type="int" min="0" max="1" value="0"/>
  <control name="USB Memory Config" type="int" min="0" max="1" value="0"/>
</sound_card>)";

// The two integers of the address are the card and the PCM device. The type is OUT_HEADSET even
// when a test connects a microphone port, and capture is still chosen there, so the direction does
// not follow from this field.
AudioPort UsbPortOf(int32_t id, const std::string& name, std::vector<int32_t> alsa) {
  AudioPort port;
  port.id = id;
  port.name = name;
  AudioPortDeviceExt ext;
  ext.device.type.type = AudioDeviceType::OUT_HEADSET;
  ext.device.type.connection = AudioDeviceDescription::CONNECTION_USB;
  ext.device.address = AudioDeviceAddress::make<AudioDeviceAddress::alsa>(std::move(alsa));
  port.ext = AudioPortExt::make<AudioPortExt::device>(ext);
  return port;
}

// Builds a request that names rate, channels and format in full. An empty InterfaceConfig is not
// hifi and leaves the format to the port.
InterfaceConfig Hifi(int rate, int channels, PcmType type) {
  InterfaceConfig config;
  config.has_hifi = true;
  config.device_port_config.sampleRate = Int{rate};
  // One mask bit is set for mono and two for stereo. Any count other than 1 is turned into stereo,
  // so this helper cannot ask for more than two channels.
  config.device_port_config.channelMask =
      AudioChannelLayout::make<AudioChannelLayout::layoutMask>(channels == 1 ? 1 : 3);
  AudioFormatDescription format;
  format.type = AudioFormatType::PCM;
  format.pcm = type;
  config.device_port_config.format = format;
  return config;
}

// Owns the simulated hardware and the recorders that the port under test works on. The ports are
// local to the tests and so are destroyed before these members, to which they hold references and
// pointers.
class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Card 0 has to be installed before the mixer opens it.
    ukt_ = SoundCards::Install(kUktCard);
    ASSERT_NE(ukt_, nullptr);
    ASSERT_TRUE(mixer_.Open(0));
  }
  // Installed cards are kept behind static calls and not in the fixture, so without the reset they
  // would still be there for the next test.
  void TearDown() override { SoundCards::Reset(); }

  // Returns the card so that a test can look at its PCMs and controls. An installation error is
  // recorded with its text and null is returned, so a caller that goes on to use the card would
  // fail on it.
  std::shared_ptr<platform::sim::SoundCard> PlugHeadset(int number = 1) {
    UsbAudioCard card;
    card.number = number;
    card.stream = testing::kHeadsetStream;
    std::string error;
    auto installed = SoundCards::Install(card.Xml(), &error);
    EXPECT_NE(installed, nullptr) << error;
    return installed;
  }

  // The USB-C port as the composition root builds it; re-applies are
  // counted and the poller waits 1 ms instead of 200 ms.
  std::unique_ptr<UsbPort> MakePort() {
    Usb::Options options;
    options.wall_clock = clock_.AsClock();
    // The interval the poller asks for is ignored in favour of 1 ms. The done condition is still
    // passed on, so stopping the poller ends the wait at once.
    options.poller_waiter = [](std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               std::chrono::milliseconds, const std::function<bool()>& done) {
      cv.wait_for(lock, std::chrono::milliseconds(1), done);
    };
    // The callback arrives on the poller's thread, hence the lock around the list. It captures the
    // fixture, which therefore has to outlive the port.
    return std::make_unique<UsbPort>(&mixer_, metric_, [this](const std::vector<std::string>& c) {
      std::lock_guard lock(reapply_mutex_);
      reapplies_.push_back(c);
      reapplied_.notify_all();
    }, std::move(options));
  }

  // The condition looks at the list itself, so a re-apply that came before the wait is not missed.
  // Ten seconds is merely the limit after which the wait counts as failed.
  bool WaitForReapply() {
    std::unique_lock lock(reapply_mutex_);
    return reapplied_.wait_for(lock, std::chrono::seconds(10), [this] { return !reapplies_.empty(); });
  }

  // Extracts the first value of each recorded state event, which is the status code, in the order
  // of writing.
  std::vector<int32_t> ConnectionStates() {
    std::vector<int32_t> states;
    for (const auto& w : metric_.Of("state")) {
      states.push_back(w.atom.values[0].get<metric::VendorAtomValue::intValue>());
    }
    return states;
  }

  // Declared first, so the temporary root exists before the other members and is removed after
  // them.
  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> ukt_;
  utils::mixer::testing::RecordingMixer mixer_;
  testing::RecordingMetric metric_;
  testing::ManualWallClock clock_;
  std::mutex reapply_mutex_;
  std::condition_variable reapplied_;
  std::vector<std::vector<std::string>> reapplies_;
};

TEST_F(UsbTest, AHeadsetIsConnectedCommittedAndDisconnected) {
  platform::testing::LogCapture log;
  // The card has to be plugged in before ConnectDevice, which reads its files.
  auto card = PlugHeadset();
  auto port = MakePort();
  ASSERT_TRUE(port->Initialize());
  EXPECT_EQ(ukt_->Control("USB Mode").Text(), "USB");

  ASSERT_TRUE(port->ConnectDevice(UsbPortOf(30, "usb-headset", {1, 0})));
  EXPECT_TRUE(log.Contains("usb-headset connected with port: 30 AudioProfile: SndNode:/dev/snd/pcmC1D0"));
  AudioPort connected = UsbPortOf(30, "usb-headset", {1, 0});
  ASSERT_TRUE(port->GetProfiles(connected));
  ASSERT_EQ(connected.profiles.size(), 1u);
  // The port puts its id in front of the profile name that the capability manager produced.
  EXPECT_EQ(connected.profiles[0].name, "30-INT_16_BIT");
  EXPECT_EQ(connected.profiles[0].sampleRates, std::vector<int32_t>{48000});
  EXPECT_EQ(port->GetAccessoryName(30), "accessory-merrit");

  // Writes made while connecting are dropped, so the list below holds those of Configure and
  // Commit alone.
  mixer_.ClearWrites();
  ASSERT_EQ(port->Configure("usb-headset", {}), Device::kConfigureAccepted);
  ASSERT_TRUE(port->Commit());
  // The comparison includes the order. Endpoint 1 is the headset's OUT endpoint, and the capture
  // endpoint is set to 0 because this configuration is for playback. Rate, channels and width come
  // from the single 48 kHz altset. The card, device and direction (0 for playback) are written
  // ahead of the memory switch, which comes last.
  EXPECT_EQ(mixer_.Writes(), (Writes{{"USB Dev ID v2", "4"},
                                     {"USB Bus ID v2", "1"},
                                     {"USB Playback EP ID v2", "1"},
                                     {"USB Capture EP ID v2", "0"},
                                     {"USB Playback FORMAT v2", "1"},
                                     {"USB Playback SR v2", "48000"},
                                     {"USB Playback CH v2", "2"},
                                     {"USB Playback BW v2", "16"},
                                     {"USB Config To UkT v2", "1"},
                                     {"USB Card", "1"},
                                     {"USB Device", "0"},
                                     {"USB Direction", "0"},
                                     {"USB Memory Config", "1"}}));
  EXPECT_EQ(ukt_->Control("USB Memory Config").Value(), 1);
  // The second argument chooses the playback side of device 0.
  platform::sim::PcmDevice& pcm = card->Pcm(0, true);
  ASSERT_TRUE(pcm.IsRunning());
  EXPECT_EQ(pcm.open_config()->rate, 48000u);
  EXPECT_EQ(pcm.open_config()->channels, 2u);
  // This is DeviceManager::PeriodSize for 48000.
  EXPECT_EQ(pcm.open_config()->period_size, 256u);
  // The PCM opened during the commit, so there is nothing to poll for.
  EXPECT_FALSE(port->usb().card_poller().running());

  ASSERT_TRUE(port->Enable("usb-headset"));
  EXPECT_NE(device::testing::DumpText(*port).find(
                "usb-headset: Config: sample rate: 48000, channel: 2, pcm_type: INT_16_BIT"),
            std::string::npos);

  // The same request again keeps the format; the commit touches nothing.
  mixer_.ClearWrites();
  // The running format would be chosen again, so the active stream is kept and the following
  // commit succeeds without a single mixer write.
  EXPECT_EQ(port->Configure("usb-headset", {}), Device::kConfigureAccepted);
  EXPECT_TRUE(log.Contains("Skipping configure, keep the same format instead."));
  EXPECT_TRUE(port->Commit());
  EXPECT_TRUE(mixer_.Writes().empty());
  // A different hifi format needs the edges disconnected first.
  EXPECT_EQ(port->Configure("usb-headset", Hifi(96000, 2, PcmType::INT_16_BIT)),
            Device::kConfigureAccepted);  // the headset has 48 kHz only: same choice
  EXPECT_TRUE(port->Commit());

  // Disabling stops the stream. A second call fails with an error, because the interface is no
  // longer enabled.
  ASSERT_TRUE(port->Disable("usb-headset"));
  EXPECT_FALSE(pcm.IsRunning());
  EXPECT_FALSE(port->Disable("usb-headset"));
  EXPECT_TRUE(log.Contains("interface usb-headset is not enabled.", android::base::ERROR));
  EXPECT_EQ(ukt_->Control("USB Mode").Text(), "USB");  // a USB disable leaves the mode

  // Disconnecting closes the PCM and drops the capability. The repeated call fails without adding
  // a state event: the list below holds 9 for the connection and 0 for the one disconnection.
  ASSERT_TRUE(port->DisconnectDevice(30));
  EXPECT_FALSE(pcm.IsOpen());
  EXPECT_FALSE(port->DisconnectDevice(30));
  EXPECT_EQ(metric_.Of("capability").size(), 1u);
  // An id neither side knows never reaches the USB device.
  EXPECT_EQ(ConnectionStates(), (std::vector<int32_t>{9, 0}));
  EXPECT_TRUE(port->usb().capability_manager().GetInterfaceNames().empty());
}

TEST_F(UsbTest, CaptureWritesTheCaptureControlsAndSidetone) {
  auto card = PlugHeadset();
  auto port = MakePort();
  ASSERT_TRUE(port->Initialize());
  platform::testing::LogCapture log;
  // Sidetone needs an active capture path, so it is refused before a microphone is connected.
  EXPECT_FALSE(port->EnableSideTone(true));
  EXPECT_TRUE(log.Contains("EnableSideTone cannot find active capture path."));

  ASSERT_TRUE(port->ConnectDevice(UsbPortOf(31, "usb-headset-microphones", {1, 0})));
  mixer_.ClearWrites();
  // A hifi request for exactly what the capture altset offers: 48000, mono, 16 bit.
  ASSERT_EQ(port->Configure("usb-headset-microphones", Hifi(48000, 1, PcmType::INT_16_BIT)), 0);
  ASSERT_TRUE(port->Commit());
  // Mirrors the playback list: the endpoint of the active direction comes first, the other one is
  // set to 0, and the direction is 1 for capture.
  EXPECT_EQ(mixer_.Writes(), (Writes{{"USB Dev ID v2", "4"},
                                     {"USB Bus ID v2", "1"},
                                     {"USB Capture EP ID v2", "1"},
                                     {"USB Playback EP ID v2", "0"},
                                     {"USB Capture FORMAT v2", "1"},
                                     {"USB Capture SR v2", "48000"},
                                     {"USB Capture CH v2", "1"},
                                     {"USB Capture BW v2", "16"},
                                     {"USB Config To UkT v2", "1"},
                                     {"USB Card", "1"},
                                     {"USB Device", "0"},
                                     {"USB Direction", "1"},
                                     {"USB Memory Config", "1"}}));
  EXPECT_TRUE(card->Pcm(0, false).IsRunning());
  ASSERT_TRUE(port->Enable("usb-headset-microphones"));
  EXPECT_TRUE(port->EnableSideTone(true));
  // The sidetone switch sits on the USB card and not on card 0, so it is read from there.
  EXPECT_EQ(card->Control("Sidetone Playback Switch").Value(), 1);
  EXPECT_TRUE(port->EnableSideTone(false));
  EXPECT_EQ(card->Control("Sidetone Playback Switch").Value(), 0);

  // Forcing is refused while a device is connected.
  port->ForceUseChannel(4);
  EXPECT_TRUE(log.Contains(
      "ForceUseChannel: cannot force use channel because interfaces: usb-headset-microphones are "
      "connected.",
      android::base::WARNING));
}

TEST_F(UsbTest, UktControlsFollowTheSelectedType) {
  // The bit width is written as it is, but the FORMAT value is a code of its own: 6 for 24 bit and
  // 3 for 32 bit here, 1 for 16 bit in the headset test. One cannot be derived from the other by
  // arithmetic.
  const struct {
    bool playback;
    PcmType type;
    Writes writes;
  } kCases[] = {
      {true, PcmType::INT_24_BIT,
       {{"USB Dev ID v2", "7"}, {"USB Bus ID v2", "2"}, {"USB Playback EP ID v2", "1"},
        {"USB Capture EP ID v2", "0"}, {"USB Playback FORMAT v2", "6"},
        {"USB Playback SR v2", "96000"}, {"USB Playback CH v2", "2"},
        {"USB Playback BW v2", "24"}, {"USB Config To UkT v2", "1"}}},
      {false, PcmType::INT_32_BIT,
       {{"USB Dev ID v2", "7"}, {"USB Bus ID v2", "2"}, {"USB Capture EP ID v2", "1"},
        {"USB Playback EP ID v2", "0"}, {"USB Capture FORMAT v2", "3"},
        {"USB Capture SR v2", "96000"}, {"USB Capture CH v2", "2"},
        {"USB Capture BW v2", "32"}, {"USB Config To UkT v2", "1"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(PcmTypeName(c.type));
    // UktManager is used alone, without a port or a USB card. The list therefore ends at the UkT
    // switch, and the card, device, direction and memory writes seen after a full commit do not
    // appear.
    UktManager ukt(&mixer_);
    DeviceCapability capability;
    capability.is_playback = c.playback;
    capability.device_id = 7;
    capability.bus_id = 2;
    PcmCapability pcm;
    pcm.format.pcm_type = c.type;
    pcm.endpoint = 1;
    capability.pcm_capabilities = {pcm};
    mixer_.ClearWrites();
    ASSERT_TRUE(ukt.ApplyAudioConfiguration(capability, 96000, 2));
    EXPECT_EQ(mixer_.Writes(), c.writes);
    // With two altsets it would be unclear which format and endpoint to write, so the call is
    // refused. The capability has to be narrowed to one by selection first.
    capability.pcm_capabilities.push_back(pcm);
    EXPECT_FALSE(ukt.ApplyAudioConfiguration(capability, 96000, 2));
  }
  // The period grows with the rate so that it covers a similar time: 256 / 48000, 512 / 96000 and
  // 1024 / 192000 are all about 5.3 ms. 44100 shares the 256 frames and comes to about 5.8 ms.
  EXPECT_EQ(DeviceManager::PeriodSize(44100), 256);
  EXPECT_EQ(DeviceManager::PeriodSize(48000), 256);
  EXPECT_EQ(DeviceManager::PeriodSize(96000), 512);
  EXPECT_EQ(DeviceManager::PeriodSize(192000), 1024);

  // A failing control write fails the commit, which drops the active configurations.
  auto card = PlugHeadset();
  auto port = MakePort();
  ASSERT_TRUE(port->ConnectDevice(UsbPortOf(30, "usb-headset", {1, 0})));
  // The failure is armed after the connection and hits in the middle of the control sequence.
  ukt_->Control("USB Playback SR v2").FailWrites(true);
  ASSERT_EQ(port->Configure("usb-headset", {}), 0);
  platform::testing::LogCapture log;
  // A mixer failure makes the commit return false, unlike a missing PCM, which is handed to the
  // poller while the commit returns true. The PCM is not left open either.
  EXPECT_FALSE(port->Commit());
  EXPECT_TRUE(log.Contains("cannot send mixer command: USB Playback SR v2", android::base::ERROR));
  EXPECT_FALSE(card->Pcm(0, true).IsOpen());
}

TEST_F(UsbTest, BrokenConnectionsRegisterNothing) {
  const std::string headset = testing::kHeadsetStream;
  // The last column is the status code of the stage that gave up: 1 for the address, 2 for usbid,
  // 3 for usbbus, 5 for parsing and 7 for the filter. Cutting the stream at 80 characters ends it
  // right after the "Playback:" heading, before an interface. The microphone text fails because it
  // has a capture section alone, while usb-device is treated as a playback port.
  const struct {
    const char* name;
    std::vector<int32_t> alsa;  // empty: an id address
    const char* usb_id;
    const char* usb_bus;
    std::string stream;
    const char* log;
    int32_t code;
  } kCases[] = {
      {"id address", {}, "18d1:5033", "001/004", headset, "cannot find card_id or pcm_id", 1},
      {"one integer", {2}, "18d1:5033", "001/004", headset, "cannot find card_id or pcm_id", 1},
      {"blank usbid", {2, 0}, " \t\n", "001/004", headset, "cannot read usb id", 2},
      {"no usbid", {2, 0}, nullptr, "001/004", headset, "cannot open file: /proc/asound/card2/usbid",
       2},
      {"bad usbbus", {2, 0}, "18d1:5033", "1-4", headset, "cannot read bus id or device id", 3},
      {"empty stream", {2, 0}, "18d1:5033", "001/004", "", "cannot parse device capability.", 5},
      {"truncated stream", {2, 0}, "18d1:5033", "001/004", headset.substr(0, 80),
       "cannot parse device capability.", 5},
      {"nothing playable", {2, 0}, "18d1:5033", "001/004", testing::kMicrophoneStream,
       "cannot parse device capability.", 5},
      {"all filtered", {2, 0}, "18d1:5033", "001/004",
       "Playback:\n  Interface 1\n    Format: U8\n    Channels: 2\n    Rates: 48000\n",
       "cannot add device capability.", 7},
  };
  // One port serves the whole table, with the same id and name, so anything a failed connection
  // left registered would disturb the next case.
  auto port = MakePort();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears the files of the previous case. Otherwise the "no usbid" case would find the usbid
    // written before it.
    std::filesystem::remove_all(platform::ResolvePath("/proc/asound/card2"));
    if (c.usb_id != nullptr) root_.WriteFile("/proc/asound/card2/usbid", c.usb_id);
    root_.WriteFile("/proc/asound/card2/usbbus", c.usb_bus);
    root_.WriteFile("/proc/asound/card2/stream0", c.stream);
    AudioPort request = UsbPortOf(40, "usb-device", c.alsa);
    // Replaces the ALSA address by one of another kind, which holds no card or device number.
    if (c.alsa.empty()) {
      request.ext.get<AudioPortExt::device>().device.address =
          AudioDeviceAddress::make<AudioDeviceAddress::id>("usb");
    }
    platform::testing::LogCapture log;
    EXPECT_FALSE(port->ConnectDevice(request));
    EXPECT_TRUE(log.Contains(c.log, android::base::ERROR)) << log.Dump();
    EXPECT_EQ(ConnectionStates().back(), c.code);
    EXPECT_FALSE(port->usb().IsPortConnected(40));
    EXPECT_TRUE(port->usb().capability_manager().GetInterfaceNames().empty());
  }
  // The same port name connects once its device is usable.
  root_.WriteFile("/proc/asound/card2/usbid", "18d1:5033\n");
  // usbbus is not rewritten, because the last case of the table left a valid one in place.
  root_.WriteFile("/proc/asound/card2/stream0", headset);
  EXPECT_TRUE(port->ConnectDevice(UsbPortOf(40, "usb-device", {2, 0})));
  platform::testing::LogCapture log;
  // Port id and port name are checked separately. A used id with a new name is reported as 8, and
  // a new id with a used name as 4 below.
  EXPECT_FALSE(port->ConnectDevice(UsbPortOf(40, "usb-dock", {2, 0})));
  EXPECT_TRUE(log.Contains("device with the port id is already connected."));
  EXPECT_EQ(ConnectionStates().back(), 8);
  EXPECT_FALSE(port->ConnectDevice(UsbPortOf(41, "usb-device", {2, 0})));
  EXPECT_TRUE(log.Contains("Cannot add new device, device with interface_name: usb-device "
                           "already exists."));
  EXPECT_EQ(ConnectionStates().back(), 4);
  EXPECT_EQ(port->usb().capability_manager().GetInterfaceNames(),
            std::vector<std::string>{"usb-device"});

  // A hifi request must name its whole format; nothing pending, nothing to commit.
  InterfaceConfig partial = Hifi(48000, 2, PcmType::INT_16_BIT);
  // A hifi request without a format is refused outright; the missing part is not filled in.
  partial.device_port_config.format.reset();
  EXPECT_EQ(port->usb().Configure("usb-device", partial), Device::kConfigureRefused);
  EXPECT_EQ(port->usb().Configure("usb-dock", {}), Device::kConfigureRefused);
  EXPECT_TRUE(log.Contains("cannot find device capability with the given format."));
  // Both requests were refused, so no configuration is pending and the commit has nothing to do,
  // which it reports as an error.
  EXPECT_FALSE(port->usb().Commit());
  EXPECT_TRUE(log.Contains("Commit: no configuration found.", android::base::ERROR));
}

// The card's PCM node is not there at commit: the poller watches for it and
// asks for a re-apply once it appears; the re-applied commit opens it.
TEST_F(UsbTest, AnAbsentPcmNodeIsPolledUntilItAppears) {
  platform::testing::LogCapture log;
  UsbAudioCard usb;
  usb.number = 2;
  usb.stream = testing::kHeadsetStream;
  // The files are written by hand and no card is installed, so the connection succeeds while the
  // PCM is missing.
  root_.WriteFile("/proc/asound/card2/usbid", usb.usb_id);
  root_.WriteFile("/proc/asound/card2/usbbus", usb.usb_bus);
  root_.WriteFile("/proc/asound/card2/stream0", usb.stream);
  auto port = MakePort();
  ASSERT_TRUE(port->ConnectDevice(UsbPortOf(30, "usb-headset", {2, 0})));
  ASSERT_EQ(port->Configure("usb-headset", {}), 0);
  // The commit reports success although no PCM was opened, because the poller now takes care of
  // the interface. Callers cannot take true as proof of a running stream.
  EXPECT_TRUE(port->Commit());
  EXPECT_TRUE(log.Contains("cannot apply usb device configuration. starting pcm device polling."));
  EXPECT_TRUE(port->usb().card_poller().IsPolling("usb-headset"));
  EXPECT_TRUE(port->usb().card_poller().running());
  ASSERT_TRUE(port->Enable("usb-headset"));

  // Installing the card makes the PCM appear, and the poller's next look finds it.
  auto card = SoundCards::Install(usb.Xml());
  ASSERT_NE(card, nullptr);
  // Wait first and lock afterwards: the wait guarantees an entry for front(), and the lock guards
  // against the poller's thread adding another.
  ASSERT_TRUE(WaitForReapply());
  {
    std::lock_guard lock(reapply_mutex_);
    // The re-apply names the device "usb" and not the interface that was polled.
    EXPECT_EQ(reapplies_.front(), std::vector<std::string>{"usb"});
  }
  EXPECT_TRUE(log.Contains("Polling info: { card: 2, pcm_device: 0, is_playback: 1} is ready"));

  // The router's re-apply: disable, configure and commit again.
  clock_.Advance(std::chrono::seconds(12));
  // Disabling ends both the polling and the direct access timing. The manual clock moved 12
  // seconds since the commit, which is above the ten seconds needed for a report.
  ASSERT_TRUE(port->Disable("usb-headset"));
  EXPECT_FALSE(port->usb().card_poller().IsPolling("usb-headset"));
  EXPECT_FALSE(port->usb().card_poller().running());
  auto direct = metric_.Of("direct");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].text, "DirectUsbAccessAtom: duration_second: 12");
  ASSERT_EQ(port->Configure("usb-headset", {}), 0);
  // The PCM exists now, so this commit starts it where the first one could not.
  ASSERT_TRUE(port->Commit());
  EXPECT_TRUE(card->Pcm(0, true).IsRunning());
}

// A PCM that does not offer what the stream file promised is not started;
// the interface is polled like an absent one until the router disables it.
TEST_F(UsbTest, APcmRefusingTheFormatIsPolled) {
  platform::testing::LogCapture log;
  UsbAudioCard usb;
  usb.number = 3;
  usb.stream = testing::kHeadsetStream;
  // The simulated PCM accepts 44100 alone while the stream file promises 48000. Connecting and
  // configuring go by the file, so the conflict shows only when the commit checks the PCM.
  usb.rates = "44100-44100";
  ASSERT_NE(SoundCards::Install(usb.Xml()), nullptr);
  auto port = MakePort();
  ASSERT_TRUE(port->ConnectDevice(UsbPortOf(30, "usb-headset", {3, 0})));
  ASSERT_EQ(port->Configure("usb-headset", {}), 0);
  // As with an absent PCM, the refusal goes to the poller and the commit still returns true.
  EXPECT_TRUE(port->Commit());
  EXPECT_TRUE(log.Contains("pcm device cannot support given format. Supported config are:",
                           android::base::ERROR));
  EXPECT_TRUE(log.Contains("ApplyConfiguration: pcm device cannot support selected audio config."));
  EXPECT_FALSE(SoundCards::Get(3)->Pcm(0, true).IsOpen());
  EXPECT_TRUE(port->usb().card_poller().IsPolling("usb-headset"));
  EXPECT_FALSE(port->Disable("usb-headset"));  // never enabled, but polling stops
  EXPECT_FALSE(port->usb().card_poller().running());
}

// Polling timing starts and ends under the same name, whichever interface
// leaves last.
TEST_F(UsbTest, DirectAccessTimingEndsUnderItsStartName) {
  // The poller keeps a pointer to this collector, so the collector is declared outside the inner
  // scope and outlives it.
  log_collector::LogCollecter loggers(metric_, clock_.AsClock());
  {
    CardPoller poller({}, &loggers, [](std::condition_variable& cv,
                                       std::unique_lock<std::mutex>& lock,
                                       std::chrono::milliseconds, const std::function<bool()>& done) {
      // Waits without a time limit until the poller is told to stop. It therefore does not wake to
      // look for card 5, and the removals below alone decide when it ends.
      cv.wait(lock, done);
    });
    // The first interface starts the timing under its name, and the second joins while the poller
    // is already running.
    poller.AddInterfacePolling("usb-headset", 5, 0, true);
    poller.AddInterfacePolling("usb-headset-microphones", 5, 0, false);
    clock_.Advance(std::chrono::seconds(30));
    // The starting interface leaves first, but polling and timing go on for the other one. The
    // last removal then ends them, giving one event of 30 seconds.
    poller.RemoveInterfacePolling("usb-headset");
    EXPECT_TRUE(poller.running());
    poller.RemoveInterfacePolling("usb-headset-microphones");
    EXPECT_FALSE(poller.running());
  }
  auto direct = metric_.Of("direct");
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].text, "DirectUsbAccessAtom: duration_second: 30");
}

TEST_F(UsbTest, SimulatedConnectionsReadNothingAndWriteNothing) {
  platform::testing::LogCapture log;
  auto port = MakePort();
  // Has to be switched on before connecting: card 9 has no files and no PCM here, and a real
  // connection would be refused.
  port->EnableSimulatedDeviceConnections(true);
  ASSERT_TRUE(port->ConnectDevice(UsbPortOf(30, "usb-dock", {9, 9})));
  AudioPort connected = UsbPortOf(30, "usb-dock", {9, 9});
  ASSERT_TRUE(port->GetProfiles(connected));
  ASSERT_EQ(connected.profiles.size(), 1u);
  EXPECT_EQ(connected.profiles[0].name, "30-INT_16_BIT");
  // No usb id was read, so there is no accessory name.
  EXPECT_FALSE(port->GetAccessoryName(30).has_value());
  mixer_.ClearWrites();
  ASSERT_EQ(port->Configure("usb-dock", {}), 0);
  EXPECT_TRUE(port->Commit());
  // The mode is the one control touched; the format, endpoint and memory controls are left out for
  // a simulated device.
  EXPECT_EQ(mixer_.Writes(), (Writes{{"USB Mode", "USB"}}));
  EXPECT_TRUE(port->usb().card_poller().running());
  port->EnableSimulatedDeviceConnections(false);
  // Leaving simulation stops the poller, but usb-dock stays on its list. Whether it runs and
  // whether an interface is listed are two separate states.
  EXPECT_FALSE(port->usb().card_poller().running());
  EXPECT_TRUE(port->usb().card_poller().IsPolling("usb-dock"));
}

TEST_F(UsbTest, ThePortKeepsUsbAndHdmiApart) {
  // The HDMI state is set up before the port is built, so the HDMI connection further down finds a
  // connected display.
  root_.WriteFile(Hdmi::kStateFile, "HDMI=1\n");
  PlugHeadset();
  auto port = MakePort();
  ASSERT_TRUE(port->Initialize());
  ASSERT_TRUE(port->ConnectDevice(UsbPortOf(30, "usb-headset", {1, 0})));
  AudioPort hdmi;
  hdmi.id = 31;
  hdmi.name = "hdmi-device";
  ASSERT_TRUE(port->ConnectDevice(hdmi));
  // Latency is 0 for a known port and for an unknown id, so the value cannot be used to tell
  // whether a port exists.
  EXPECT_EQ(port->GetLatency(30), 0);
  EXPECT_EQ(port->GetLatency(99), 0);
  EXPECT_FALSE(port->GetAccessoryName(31).has_value());
  EXPECT_FALSE(port->DisconnectDevice(99));

  platform::testing::LogCapture log;
  ASSERT_EQ(port->Configure("hdmi-device", {}), 0);
  ASSERT_TRUE(port->Commit());
  EXPECT_EQ(ukt_->Control("USB Mode").Text(), "DP_48K_16BIT_2CH");
  // USB can still be configured while HDMI is active; the conflict is settled at commit, which
  // fails here.
  ASSERT_EQ(port->Configure("usb-headset", {}), 0);
  EXPECT_FALSE(port->Commit());
  EXPECT_TRUE(log.Contains("Cannot commit USB device while HDMI device is active.",
                           android::base::WARNING));
  // The earlier warning is removed, so the next check shows that the second commit fails for lack
  // of a configuration and not because of the conflict.
  log.Clear();
  EXPECT_FALSE(port->Commit());  // both configured flags were cleared
  EXPECT_FALSE(log.Contains("Cannot commit"));

  ASSERT_TRUE(port->Enable("hdmi-device"));
  // Disabling HDMI sets the mode back to USB, whereas disabling a USB interface leaves the mode
  // alone.
  ASSERT_TRUE(port->Disable("hdmi-device"));
  EXPECT_EQ(ukt_->Control("USB Mode").Text(), "USB");

  // Both configured in one pass: USB wins, HDMI's configuration is dropped.
  ASSERT_EQ(port->Configure("hdmi-device", {}), 0);
  ASSERT_EQ(port->Configure("usb-headset", {}), 0);
  EXPECT_TRUE(port->Commit());
  EXPECT_TRUE(log.Contains("both USB path and HDMI path are configured: Committing USB and "
                           "clearing HDMI configuration."));
  EXPECT_EQ(ukt_->Control("USB Mode").Text(), "USB");
  // A committed USB configuration counts as active even though the interface was not enabled in
  // this pass, so HDMI is refused in turn.
  ASSERT_EQ(port->Configure("hdmi-device", {}), 0);
  EXPECT_FALSE(port->Commit());
  EXPECT_TRUE(log.Contains("Cannot commit HDMI device while USB device is active."));
  EXPECT_TRUE(port->DisconnectDevice(31));
  EXPECT_TRUE(port->DisconnectDevice(30));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device::usb
