/*
 * Builds a DeviceManager through DeviceManagerBuilderFixed, mostly with fake devices, and compares
 * the result with full tables of ports, interfaces and static configurations. Build hands the
 * fakes over and keeps plain pointers to them, so that tests can compare bindings by address and
 * steer results. Further tests cover lookups by port id, dynamic ports that borrow the descriptor
 * of a fixed one, initialization when devices fail, and the rules for registering devices and
 * interfaces. The table checks go by position, so a change in build order fails them just as a
 * changed value does.
 */
#include <gtest/gtest.h>
#include <media/stagefright/foundation/MediaDefs.h>

#include <sstream>

#include "audio/hal/aidl/audio/device/device_manager.h"
#include "audio/hal/aidl/audio/device/testing/fake_device.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioDeviceAddress;
using ::aidl::android::media::audio::common::AudioDeviceType;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::PcmType;
using testing::FakeDevice;

// The three plain pointers refer to devices handed over to the manager, so they may be used only
// while the manager in the same object is alive.
struct Built {
  FakeDevice* speaker;
  FakeDevice* usb;
  FakeDevice* bluetooth;
  std::unique_ptr<DeviceManager> manager;
};

Built Build(bool with_in_call_sources = true) {
  // The factory type is spelled out in the first branch so that the lambda and nullptr have a
  // common type in the conditional expression.
  DeviceManagerBuilderFixed builder(
      with_in_call_sources
          ? DeviceManagerBuilderFixed::InCallCaptureSourceFactory([](int index) {
              // The index picks a name without a range check, so it must be 0, 1 or 2. The array
              // is static, which lets the lambda use it without a capture.
              static const char* kNames[] = {"device-in-call-capture-source-0",
                                             "device-in-call-capture-source-1",
                                             "device-in-call-capture-source-2"};
              return std::make_unique<FakeDevice>(kNames[index]);
            })
          : nullptr);
  auto speaker = std::make_unique<FakeDevice>("device-speaker");
  auto usb = std::make_unique<FakeDevice>("device-usb", true);
  auto bluetooth = std::make_unique<FakeDevice>("device-bluetooth", true);
  // The addresses are taken before the moves below, after which the local owners are null. The
  // manager slot stays empty until the builder has received all three devices.
  Built built{speaker.get(), usb.get(), bluetooth.get(), nullptr};
  builder.AddDevice(std::move(speaker));
  builder.AddDevice(std::move(usb));
  builder.AddDevice(std::move(bluetooth));
  built.manager = builder.BuildDeviceManager();
  return built;
}

// One expected port. A row without a pcm value expects no profile at all, and its layout is then
// not looked at. The encoded field is the number of encoded formats and not a format itself.
struct PortRow {
  int id;
  const char* name;
  bool output;
  AudioDeviceType type;
  std::string connection;
  std::string address;
  bool is_default;
  std::optional<PcmType> pcm;
  int32_t layout;
  size_t encoded;
};

TEST(DeviceManagerBuilderTest, BuildsTheFixedPortTableInInterfaceOrder) {
  using T = AudioDeviceType;
  const std::string sco = "bt-sco", a2dp = "bt-a2dp", le = "bt-le", usb = "usb", hdmi = "hdmi";
  // The rows stand in the order in which the manager returns the ports. Ids from 100001 are
  // outputs, ids from 101001 are inputs, and the group from 102001 mixes both.
  const std::vector<PortRow> rows = {
      {100001, "speaker", true, T::OUT_SPEAKER, "", "", true, PcmType::FLOAT_32_BIT, 3, 0},
      {100002, "speaker-safe", true, T::OUT_SPEAKER_SAFE, "", "", false, PcmType::FLOAT_32_BIT, 1, 0},
      {100003, "speaker-earpiece", true, T::OUT_SPEAKER_EARPIECE, "", "", false,
       PcmType::FLOAT_32_BIT, 1, 0},
      {100004, "bluetooth-sco-default", true, T::OUT_DEVICE, sco, "", false, {}, 0, 0},
      {100005, "bluetooth-sco-headset", true, T::OUT_HEADSET, sco, "", false, {}, 0, 0},
      {100006, "bluetooth-sco-car-kit", true, T::OUT_CARKIT, sco, "", false, {}, 0, 0},
      {100007, "bluetooth-a2dp-device", true, T::OUT_DEVICE, a2dp, "", false, {}, 0, 3},
      {100008, "bluetooth-a2dp-headphone", true, T::OUT_HEADPHONE, a2dp, "", false, {}, 0, 3},
      {100009, "bluetooth-a2dp-speaker", true, T::OUT_SPEAKER, a2dp, "", false, {}, 0, 3},
      {100010, "bluetooth-low-energy-headset", true, T::OUT_HEADSET, le, "", false, {}, 0, 2},
      {100011, "bluetooth-low-energy-speaker", true, T::OUT_SPEAKER, le, "", false, {}, 0, 2},
      {100012, "bluetooth-low-energy-broadcast", true, T::OUT_BROADCAST, le, "", false, {}, 0, 2},
      {100013, "usb-device", true, T::OUT_DEVICE, usb, "", false, {}, 0, 0},
      {100014, "usb-headset", true, T::OUT_HEADSET, usb, "", false, {}, 0, 0},
      {100015, "usb-dock", true, T::OUT_DOCK, usb, "", false, {}, 0, 0},
      {100016, "hdmi-device", true, T::OUT_DEVICE, hdmi, "", false, {}, 0, 0},
      {100017, "null-sink", true, T::OUT_DEFAULT, "", "", false, {}, 0, 0},
      {101001, "microphones", false, T::IN_MICROPHONE, "", "bottom", true, PcmType::INT_16_BIT, 1,
       0},
      {101002, "back-microphones", false, T::IN_MICROPHONE_BACK, "", "back", false,
       PcmType::INT_16_BIT, 1, 0},
      {101003, "usb-device-microphones", false, T::IN_DEVICE, usb, "", false, {}, 0, 0},
      {101004, "usb-headset-microphones", false, T::IN_HEADSET, usb, "", false, {}, 0, 0},
      {101005, "usb-dock-microphones", false, T::IN_DOCK, usb, "", false, {}, 0, 0},
      {101006, "bluetooth-sco-headset-microphones", false, T::IN_HEADSET, sco, "", false, {}, 0, 0},
      {101007, "bluetooth-low-energy-headset-microphones", false, T::IN_HEADSET, le, "", false, {},
       0, 0},
      {101008, "null-source", false, T::IN_DEFAULT, "", "", false, {}, 0, 0},
      {101009, "echo-reference", false, T::IN_ECHO_REFERENCE, "", "", false, {}, 0, 0},
      {101010, "ultrasound-microphones", false, T::IN_MICROPHONE, "", "", false, {}, 0, 0},
      {101011, "sound-trigger-microphones", false, T::IN_MICROPHONE, "", "", false, {}, 0, 0},
      {102001, "telephony-tx", true, T::OUT_TELEPHONY_TX, "", "", false, PcmType::INT_16_BIT, 1, 0},
      {102002, "telephony-rx", false, T::IN_TELEPHONY_RX, "", "", false, PcmType::INT_16_BIT, 1, 0},
      {102003, "in-call-capture-source-0", false, T::IN_TELEPHONY_RX, "", "", false, {}, 0, 0},
      {102004, "in-call-capture-source-1", false, T::IN_TELEPHONY_RX, "", "", false, {}, 0, 0},
      {102005, "in-call-capture-source-2", false, T::IN_TELEPHONY_RX, "", "", false, {}, 0, 0},
  };
  Built built = Build();
  const std::vector<AudioPort> ports = built.manager->GetAllDeviceInterfacePortDescriptors();
  // A fatal check, since the loop indexes ports by row number and would run past the end of a
  // shorter list. The table has 17 + 11 + 5 = 33 rows.
  ASSERT_EQ(ports.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const PortRow& row = rows[i];
    const AudioPort& port = ports[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(port.id, row.id);
    EXPECT_EQ(port.name, row.name);
    // The flags are a tagged union, so an output with value 0 and an input with value 0 are not
    // equal; this line checks the direction too.
    EXPECT_EQ(port.flags, row.output ? AudioIoFlags::make<AudioIoFlags::Tag::output>(0)
                                     : AudioIoFlags::make<AudioIoFlags::Tag::input>(0));
    EXPECT_TRUE(port.gains.empty());
    // Reading a union through the wrong tag aborts, so the tag is checked fatally before the get
    // below.
    ASSERT_EQ(port.ext.getTag(), AudioPortExt::Tag::device);
    const auto& ext = port.ext.get<AudioPortExt::Tag::device>();
    EXPECT_EQ(ext.device.type.type, row.type);
    EXPECT_EQ(ext.device.type.connection, row.connection);
    EXPECT_EQ(ext.device.address, AudioDeviceAddress::make<AudioDeviceAddress::Tag::id>(row.address));
    EXPECT_EQ(ext.flags, row.is_default ? 1 : 0);
    EXPECT_EQ(ext.encodedFormats.size(), row.encoded);
    if (row.pcm.has_value()) {
      // Fatal as well, because profiles[0] is read right after it.
      ASSERT_EQ(port.profiles.size(), 1u);
      EXPECT_EQ(port.profiles[0].name, "profile-1");
      EXPECT_EQ(port.profiles[0].format.pcm, *row.pcm);
      EXPECT_EQ(port.profiles[0].channelMasks,
                std::vector<AudioChannelLayout>{
                    AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(row.layout)});
      EXPECT_EQ(port.profiles[0].sampleRates, std::vector<int32_t>{48000});
    } else {
      EXPECT_TRUE(port.profiles.empty());
    }
    // Both lookups return an optional. An empty one never equals a port, so a port that cannot be
    // found fails here without a separate check.
    EXPECT_EQ(built.manager->GetPortDescriptor(row.id), port);
    EXPECT_EQ(built.manager->GetPortDescriptor(std::string(row.name)), port);
  }
  // Index 6 is port 100007, the first A2DP row, whose three encodings start with Opus and end with
  // SBC. Index 9, used below, is port 100010, the first low energy row.
  const auto& a2dp_formats = ports[6].ext.get<AudioPortExt::Tag::device>().encodedFormats;
  EXPECT_EQ(a2dp_formats[0].encoding, android::MEDIA_MIMETYPE_AUDIO_OPUS);
  EXPECT_EQ(a2dp_formats[2].encoding, "audio/x-sbc");
  EXPECT_EQ(ports[9].ext.get<AudioPortExt::Tag::device>().encodedFormats[0].encoding,
            "audio/x-lc3");

  // 33 ports share 14 interfaces: 3 belong to speaker, 9 to bluetooth-a2dp-device, 4 to
  // usb-device, 1 to null-sink and 7 to the microphone group, and the last nine interfaces have
  // one port each.
  std::vector<std::string> interfaces;
  for (const auto& interface : built.manager->interfaces()) interfaces.push_back(interface->name());
  EXPECT_EQ(interfaces,
            (std::vector<std::string>{"speaker", "bluetooth-a2dp-device", "usb-device",
                                      "null-sink", "group-microphones", "null-source",
                                      "echo-reference", "ultrasound-microphones",
                                      "sound-trigger-microphones", "telephony-tx", "telephony-rx",
                                      "in-call-capture-source-0", "in-call-capture-source-1",
                                      "in-call-capture-source-2"}));
}

TEST(DeviceManagerBuilderTest, BindsDevicesToInterfacesAndPorts) {
  Built built = Build();
  DeviceManager& manager = *built.manager;
  // Port 100016 is hdmi-device, which has no interface of its own. The lookup by port id returns
  // the interface that holds the port, here usb-device, and the HDMI port therefore leads to the
  // USB device.
  DeviceInterface* usb = manager.GetDeviceInterface(100016);
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->name(), "usb-device");
  EXPECT_EQ(usb->GetDevice("hdmi-device"), built.usb);
  // A port of a group member resolves to the group and not to the member, so callers configure and
  // connect through the group and its rule on disconnection applies.
  DeviceInterface* group = manager.GetDeviceInterface(101003);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->name(), "group-microphones");
  EXPECT_TRUE(group->disconnect_all_to_configure());
  // The built-in microphone port is in the group without a device; its neighbours each lead to
  // their own one.
  EXPECT_EQ(group->GetDevice("microphones"), nullptr);
  EXPECT_EQ(group->GetDevice("usb-device-microphones"), built.usb);
  EXPECT_EQ(group->GetDevice("bluetooth-low-energy-headset-microphones"), built.bluetooth);
  EXPECT_EQ(manager.GetDeviceInterface(100001)->GetDevice("speaker"), built.speaker);
  // The name x is not among the ports, yet this plain interface returns its Bluetooth device. The
  // group, in contrast, chooses the device by port.
  EXPECT_EQ(manager.GetDeviceInterface(100012)->GetDevice("x"), built.bluetooth);
  EXPECT_EQ(manager.GetDeviceInterface(100017)->GetDevice("null-sink"), nullptr);
  EXPECT_EQ(manager.GetDeviceInterface(102005)->GetDevice("")->name(),
            "device-in-call-capture-source-2");
  EXPECT_EQ(manager.GetSpeakerDevice(), built.speaker);
  EXPECT_EQ(manager.GetBluetoothDevice(), built.bluetooth);
  // Three devices handed in plus three in-call capture sources made by the factory.
  EXPECT_EQ(manager.GetDevices().size(), 6u);
  EXPECT_EQ(manager.GetDeviceInterface(999), nullptr);

  EXPECT_TRUE(manager.InitializeDevices());
  EXPECT_EQ(built.speaker->initialize_calls, 1);
}

TEST(DeviceManagerTest, InitializeDevicesGoesOnAfterAFailingDevice) {
  Built built = Build();
  built.speaker->initialize_result = false;
  built.usb->initialize_result = false;
  platform::testing::LogCapture log;
  // The result is true although two devices fail below it, so a caller cannot learn of a failed
  // device from the return value, only from the log.
  EXPECT_TRUE(built.manager->InitializeDevices());
  for (Device* device : built.manager->GetDevices()) {
    SCOPED_TRACE(std::string(device->name()));
    // The cast holds because Build supplies fakes throughout, the in-call capture sources from its
    // factory included. One call per device shows that a failure neither stops the loop nor causes
    // a retry.
    EXPECT_EQ(static_cast<FakeDevice*>(device)->initialize_calls, 1);
    EXPECT_TRUE(log.Contains("InitializeDevices: initialize " + std::string(device->name()),
                             android::base::INFO));
  }
  // Exactly two failures, for the speaker and the USB device; the other four devices log only the
  // start of their initialization.
  EXPECT_EQ(log.Count(" failed"), 2u);
  EXPECT_TRUE(log.Contains("initialize device-speaker failed", android::base::WARNING));
  EXPECT_TRUE(log.Contains("initialize device-usb failed", android::base::WARNING));
}

TEST(DeviceManagerBuilderTest, StaticPortConfigurations) {
  Built built = Build();
  const auto& configs = built.manager->static_port_configs();
  // Each entry holds port id, sample rate, channel mask, whether the mask is an index mask, and
  // PCM type. The order is that of the configurations and not of the ids: 100003 comes before
  // 100002. Entry 101010 alone uses an index mask, 0x7, which has three channel bits set.
  const std::vector<std::tuple<int, int, int32_t, bool, PcmType>> expected = {
      {100001, 48000, 0x3, false, PcmType::FLOAT_32_BIT},
      {100003, 48000, 0x1, false, PcmType::FLOAT_32_BIT},
      {100002, 48000, 0x1, false, PcmType::FLOAT_32_BIT},
      {101001, 48000, 0x1, false, PcmType::INT_16_BIT},
      {101002, 48000, 0x1, false, PcmType::INT_16_BIT},
      {101009, 48000, 0x3, false, PcmType::INT_32_BIT},
      {101010, 96000, 0x7, true, PcmType::INT_32_BIT},
      {101011, 16000, 0x3, false, PcmType::INT_16_BIT},
      {100017, 8000, 0x3, false, PcmType::INT_16_BIT},
      {101008, 8000, 0x3, false, PcmType::INT_16_BIT},
      {102001, 8000, 0x3, false, PcmType::INT_16_BIT},
      {102002, 8000, 0x3, false, PcmType::INT_16_BIT},
      {102003, 8000, 0x3, false, PcmType::INT_16_BIT},
      {102004, 8000, 0x3, false, PcmType::INT_16_BIT},
      {102005, 8000, 0x3, false, PcmType::INT_16_BIT},
  };
  // Fatal, so that configs[i] below stays in range.
  ASSERT_EQ(configs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& [id, rate, mask, index, pcm] = expected[i];
    SCOPED_TRACE(id);
    const auto& config = configs[i];
    const AudioPort port = *built.manager->GetPortDescriptor(id);
    EXPECT_EQ(config.id, id);
    // A static configuration reuses the id of its port as its own id, so one number finds both.
    EXPECT_EQ(config.portId, id);
    EXPECT_EQ(config.sampleRate->value, rate);
    // Index and layout masks are different union members. The same bits under the other tag would
    // not compare equal, so the flag in the table matters even where the numbers agree.
    EXPECT_EQ(*config.channelMask,
              index ? AudioChannelLayout::make<AudioChannelLayout::Tag::indexMask>(mask)
                    : AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(mask));
    EXPECT_EQ(config.format->pcm, pcm);
    EXPECT_FALSE(config.gain.has_value());
    // Flags and device details must match those of the port descriptor, so a change to a port has
    // to show up in its configuration too.
    EXPECT_EQ(*config.flags, port.flags);
    EXPECT_EQ(config.ext, port.ext);
  }
}

TEST(DeviceManagerTest, DynamicPortsAnswerWithTheirTemplate) {
  Built built = Build();
  DeviceManager& manager = *built.manager;
  platform::testing::LogCapture log;
  // From here on 300001 stands for the fixed port 100013, and lookups of either id lead to the
  // same interface.
  EXPECT_TRUE(manager.AddDynamicPortMapping(300001, 100013));
  EXPECT_EQ(manager.GetDeviceInterface(300001), manager.GetDeviceInterface(100013));
  // The descriptor is that of the template, unchanged: its id reads 100013 and not the 300001 that
  // was asked for. Callers that need the dynamic id must keep it themselves.
  EXPECT_EQ(manager.GetPortDescriptor(300001)->id, 100013);
  // A mapped id is not overwritten, even for another template. It has to be removed first, and the
  // first mapping stays in force until then.
  EXPECT_FALSE(manager.AddDynamicPortMapping(300001, 100014));
  EXPECT_TRUE(log.Contains("the port is not disconnected first", android::base::INFO));
  EXPECT_TRUE(manager.RemoveDynamicPortMapping(300001));
  // The mapping is already gone, so a second removal reports false.
  EXPECT_FALSE(manager.RemoveDynamicPortMapping(300001));
  EXPECT_EQ(manager.GetDeviceInterface(300001), nullptr);
  EXPECT_FALSE(manager.GetPortDescriptor(300001).has_value());
  EXPECT_TRUE(log.Contains("GetPortDescriptor: interface not found", android::base::ERROR));
  // Once removed, the id is free again and may point to a different template.
  EXPECT_TRUE(manager.AddDynamicPortMapping(300001, 100014));
}

TEST(DeviceManagerTest, RegistrationRules) {
  DeviceManager manager;
  platform::testing::LogCapture log;
  // A null device is refused with false and does not abort.
  EXPECT_FALSE(manager.AddDevice(nullptr));
  EXPECT_TRUE(manager.AddDevice(std::make_unique<FakeDevice>("device-usb")));
  // Devices are told apart by name: this is a second object, but its name is taken, so it is
  // refused and the first one stays.
  EXPECT_FALSE(manager.AddDevice(std::make_unique<FakeDevice>("device-usb")));
  EXPECT_TRUE(log.Contains("AddDevice: has already contained device-usb", android::base::ERROR));
  EXPECT_EQ(manager.GetDevice("device-speaker"), nullptr);
  EXPECT_TRUE(log.Contains("can't find device-speaker", android::base::ERROR));
  EXPECT_FALSE(manager.AddInterface(nullptr));

  // This interface claims port id 1 and port name p, the two values that the next two interfaces
  // collide with one at a time.
  auto first = std::make_unique<DeviceInterface>("a");
  AudioPort port;
  port.id = 1;
  port.name = "p";
  first->AddDevicePortDescriptor(port);
  ASSERT_TRUE(manager.AddInterface(std::move(first)));
  // The id is new and the port name is not. A clash between ports aborts, whereas a duplicate
  // device is merely refused.
  auto same_name = std::make_unique<DeviceInterface>("b");
  port.id = 2;
  same_name->AddDevicePortDescriptor(port);
  // The move and the abort take place in the child process of the death test, so the manager here
  // still holds just the first interface for the next check.
  EXPECT_DEATH(manager.AddInterface(std::move(same_name)), "has already contained name p");
  auto same_id = std::make_unique<DeviceInterface>("c");
  // Now the other way round: the name q is new and id 1 is taken.
  port.id = 1;
  port.name = "q";
  same_id->AddDevicePortDescriptor(port);
  EXPECT_DEATH(manager.AddInterface(std::move(same_id)), "has already contained port 1");
}

TEST(DeviceManagerTest, WithoutHandedInDevicesOnlyTheInCallSourcesExist) {
  platform::testing::LogCapture log;
  auto manager = DeviceManagerBuilderFixed().BuildDeviceManager();
  // The builder makes the three in-call capture sources itself.
  EXPECT_EQ(manager->GetDevices().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "device-in-call-capture-source-" + std::to_string(i);
    SCOPED_TRACE(name);
    Device* device = manager->GetDevice(name);
    ASSERT_NE(device, nullptr);
    // Dropping the first seven characters removes "device-", which leaves the port name. For i =
    // 2, port 102005 is asked for in-call-capture-source-2.
    EXPECT_EQ(manager->GetDeviceInterface(102003 + i)->GetDevice(name.substr(7)), device);
  }
  EXPECT_EQ(manager->GetDeviceInterface(100001)->GetDevice("speaker"), nullptr);
  // Ports and static configurations are built without regard to which devices were handed in, so
  // the counts equal those of the full build.
  EXPECT_EQ(manager->GetAllDeviceInterfacePortDescriptors().size(), 33u);
  EXPECT_EQ(manager->static_port_configs().size(), 15u);
  // The in-call capture sources are found when they are bound, so no lookup error is logged for
  // them. The missing speaker does log one, but building still completes.
  EXPECT_FALSE(log.Contains("can't find device-in-call-capture"));
  EXPECT_TRUE(log.Contains("can't find device-speaker", android::base::ERROR));

  // The dump writes into the buffer of this stream, which therefore has to stay alive until Dump
  // returns.
  std::stringstream out;
  utils::DumpsysInfo info;
  info.buffer = out.rdbuf();
  manager->Dump(info);
  EXPECT_NE(out.str().find("Device manager:"), std::string::npos);
  EXPECT_NE(out.str().find("Interfaces (14):"), std::string::npos);
  EXPECT_NE(out.str().find("Device interface (group-microphones):"), std::string::npos);
  EXPECT_NE(out.str().find("Device ports (3): [speaker, speaker-safe, speaker-earpiece]"),
            std::string::npos);
  // The group binds a device (null here) per port; plain interfaces name their default.
  EXPECT_NE(out.str().find("Devices(7):"), std::string::npos);
  EXPECT_NE(out.str().find("usb-dock-microphones connects "), std::string::npos);
  EXPECT_NE(out.str().find("Device: "), std::string::npos);
  EXPECT_NE(out.str().find("Connected edges (0):"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
