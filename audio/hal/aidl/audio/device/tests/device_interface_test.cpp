/*
 * Checks how DeviceInterface and GroupDeviceInterface pass the life of an edge on to a device,
 * using FakeDevice to record what arrives and LogCapture to read the messages. The calls follow
 * one order: Configure stores the highest priority edge, Enable needs that edge, Connect and
 * Disconnect add and remove edges, and Disable clears the stored edge once no edge is connected.
 * The group test repeats part of this path across member interfaces. The last test drives the
 * device directly, without an interface in between.
 */
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/device/device_interface.h"
#include "audio/hal/aidl/audio/device/testing/fake_device.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {
namespace {

using ::aidl::android::media::audio::common::AudioPort;
using testing::FakeDevice;

// Fills in just the id and the name, the two keys by which the tests look a port up; the other
// fields keep their defaults.
AudioPort Port(int id, const std::string& name) {
  AudioPort port;
  port.id = id;
  port.name = name;
  return port;
}

// The id becomes part of the logged edge text: use case primary-playback with id 0 on port
// speaker-safe is printed as "primary-playback-0 -> speaker-safe", which the log checks below
// match.
Edge MakeEdge(DeviceInterface* interface, const std::string& port, const std::string& use_case,
              int id = 0) {
  Edge edge;
  edge.use_case = use_case;
  edge.id = id;
  edge.device_interface = interface;
  edge.device_interface_name = port;
  return edge;
}

TEST(DeviceInterfaceTest, WithoutDevicesEveryOperationSucceedsWithoutTouchingOne) {
  DeviceInterface interface("null-sink");
  interface.AddDevicePortDescriptor(Port(1, "null-sink"));
  // A port descriptor alone binds no device, so the lookup gives null and the calls below have
  // nothing to forward to.
  EXPECT_EQ(interface.GetDevice("null-sink"), nullptr);
  const Edge edge = MakeEdge(&interface, "null-sink", "voice-call-downlink");
  EXPECT_EQ(interface.Configure(edge, {}), Device::kConfigureAccepted);
  // The edge is remembered even though no device saw the configuration; Enable depends on it.
  EXPECT_EQ(interface.highest_priority_edge(), edge);
  EXPECT_TRUE(interface.Enable());
  EXPECT_TRUE(interface.Connect(edge));
  EXPECT_TRUE(interface.Disconnect(edge));
  EXPECT_TRUE(interface.Disable());
  EXPECT_FALSE(interface.highest_priority_edge().has_value());
}

TEST(DeviceInterfaceTest, EdgeLifecycleReachesTheDeviceOfTheEdgePort) {
  FakeDevice speaker("device-speaker");
  DeviceInterface interface("speaker");
  interface.AddDevicePortDescriptor(Port(1, "speaker"));
  interface.AddDevicePortDescriptor(Port(2, "speaker-safe"));
  interface.SetDevice("", &speaker);
  platform::testing::LogCapture log;

  const Edge a = MakeEdge(&interface, "speaker-safe", "primary-playback");
  const Edge b = MakeEdge(&interface, "speaker-safe", "deep-buffer-playback");
  // Enable comes before any Configure here, so there is no stored edge and the call is refused.
  EXPECT_FALSE(interface.Enable());
  EXPECT_TRUE(log.Contains("highest priority edge is not set before enable on speaker",
                           android::base::ERROR));
  EXPECT_EQ(interface.Configure(a, {}), Device::kConfigureAccepted);
  EXPECT_TRUE(interface.Enable());
  EXPECT_TRUE(interface.Connect(a));
  EXPECT_TRUE(interface.Connect(b));
  // The copy differs from the connected edge in its device extras alone. Connect still treats it
  // as the same edge, so changed extras do not make a second connection.
  Edge a_with_extras = a;
  a_with_extras.device_extras.hac = true;
  EXPECT_FALSE(interface.Connect(a_with_extras));
  EXPECT_TRUE(log.Contains("already contained edge primary-playback-0 -> speaker-safe",
                           android::base::WARNING));
  // Two edges, a and b: the refused copy was not passed on as a third.
  EXPECT_EQ(speaker.connected_edges().size(), 2u);

  // Disable with edges still connected: refused, three warnings, edge kept.
  log.Clear();
  EXPECT_FALSE(interface.Disable());
  EXPECT_EQ(log.Count("Disable: "), 3u);
  EXPECT_TRUE(log.Contains("speaker is connected 2 edges, failed to disable."));
  EXPECT_TRUE(interface.highest_priority_edge().has_value());

  // A device asking for disconnection leaves the stored edge as it was.
  speaker.configure_result = Device::kConfigureDisconnectInterface;
  EXPECT_EQ(interface.Configure(b, {}), Device::kConfigureDisconnectInterface);
  EXPECT_EQ(interface.highest_priority_edge(), a);

  EXPECT_TRUE(interface.Disconnect(a));
  // The first Disconnect removed the edge, so repeating it finds nothing and fails.
  EXPECT_FALSE(interface.Disconnect(a));
  EXPECT_TRUE(log.Contains("edge primary-playback-0 -> speaker-safe not found",
                           android::base::ERROR));
  EXPECT_TRUE(interface.Disconnect(b));
  EXPECT_TRUE(speaker.connected_edges().empty());
  // Both edges are gone by now, so the same call that was refused above goes through.
  EXPECT_TRUE(interface.Disable());
  // The device is told the port of the stored edge, speaker-safe, and not the interface name,
  // speaker. A single entry in each list also shows that the refused Enable and the refused
  // Disable never reached the device.
  EXPECT_EQ(speaker.enabled, std::vector<std::string>{"speaker-safe"});
  EXPECT_EQ(speaker.disabled, std::vector<std::string>{"speaker-safe"});
  // The successful Disable cleared the stored edge, so a second one has no port to work on and
  // fails.
  EXPECT_FALSE(interface.Disable());
  EXPECT_TRUE(log.Contains("highest priority edge is not set on speaker", android::base::ERROR));
}

TEST(DeviceInterfaceTest, GroupMapsMemberPortsAndAsksForDisconnectionToConfigure) {
  FakeDevice usb("device-usb");
  FakeDevice bluetooth("device-bluetooth");
  GroupDeviceInterface group("group-microphones");
  group.set_disconnect_all_to_configure(true);
  // This member gets a port but no device, which is why the group returns null for microphones
  // further down.
  auto mics = std::make_unique<DeviceInterface>("microphones");
  mics->AddDevicePortDescriptor(Port(1, "microphones"));
  auto usb_member = std::make_unique<DeviceInterface>("device-usb");
  usb_member->AddDevicePortDescriptor(Port(2, "usb-device-microphones"));
  usb_member->SetDevice("", &usb);
  auto bt_member = std::make_unique<DeviceInterface>("bluetooth-sco-headset-microphones");
  bt_member->AddDevicePortDescriptor(Port(3, "bluetooth-sco-headset-microphones"));
  bt_member->SetDevice("", &bluetooth);
  // The group takes ownership of the members, while the two fakes stay with the test. They are
  // declared before the group and so outlive it.
  group.AddInterface(std::move(mics));
  group.AddInterface(std::move(usb_member));
  group.AddInterface(std::move(bt_member));

  EXPECT_EQ(group.port_descriptors().size(), 3u);
  EXPECT_EQ(group.GetDevice("microphones"), nullptr);
  EXPECT_EQ(group.GetDevice("usb-device-microphones"), &usb);
  EXPECT_EQ(group.GetDevice("bluetooth-sco-headset-microphones"), &bluetooth);

  Edge edge = MakeEdge(&group, "usb-device-microphones", "primary-capture");
  edge.direction = Edge::Direction::kInput;
  // Fatal checks, because the second Configure below is only meaningful while this edge is
  // connected.
  ASSERT_EQ(group.Configure(edge, {}), Device::kConfigureAccepted);
  ASSERT_TRUE(group.Connect(edge));
  Edge other = MakeEdge(&group, "microphones", "fast-capture");
  other.direction = Edge::Direction::kInput;
  // The microphones port has no device that could answer, so the request to disconnect comes from
  // the group itself, prompted by the edge still connected on the USB port.
  EXPECT_EQ(group.Configure(other, {}), Device::kConfigureDisconnectInterface);
  EXPECT_EQ(group.highest_priority_edge(), edge);
  // The one recorded call is the first Configure; the second was answered without reaching the USB
  // device.
  EXPECT_EQ(usb.configured.size(), 1u);
}

TEST(DeviceInterfaceTest, LookupsAndMisuse) {
  DeviceInterface interface("usb-device");
  interface.AddDevicePortDescriptor(Port(5, "usb-device"));
  FakeDevice usb("device-usb");
  interface.SetDevice("unknown-port", &usb);  // ignored
  EXPECT_EQ(interface.GetDevice("usb-device"), nullptr);
  interface.SetDevice("usb-device", &usb);
  EXPECT_EQ(interface.GetDevice("usb-device"), &usb);
  EXPECT_EQ(interface.GetPortDescriptor(5)->name, "usb-device");
  EXPECT_EQ(interface.GetPortDescriptor(std::string("usb-device"))->id, 5);
  platform::testing::LogCapture log;
  EXPECT_FALSE(interface.GetPortDescriptor(6).has_value());
  EXPECT_FALSE(interface.GetPortDescriptor(std::string("nope")).has_value());
  EXPECT_TRUE(log.Contains("can not find descriptor with ID 6", android::base::ERROR));
  EXPECT_TRUE(log.Contains("can not find descriptor nope", android::base::ERROR));
  // Binding a port that already has a device aborts the process. The death test runs the call in a
  // child process, so the interface here is left as it was.
  EXPECT_DEATH(interface.SetDevice("usb-device", &usb), "add device failed with nameusb-device");
}

TEST(DeviceTest, ConnectAndDisconnectKeepOneEqualEdge) {
  FakeDevice device("device-usb");
  Edge a;
  a.use_case = "primary-playback";
  a.device_interface_name = "usb-device";
  // A different use case on the same port is enough to make the edges unequal.
  Edge b = a;
  b.use_case = "raw-playback";
  platform::testing::LogCapture log;
  EXPECT_TRUE(device.Connect(a));
  EXPECT_TRUE(device.Connect(b));
  // An edge equal to a is already held, so the device refuses it and keeps a single copy.
  EXPECT_FALSE(device.Connect(a));
  EXPECT_TRUE(log.Contains("has already connecteddevice-usb", android::base::ERROR));
  EXPECT_TRUE(device.Disconnect(a));
  // Removal goes by equality and takes out a alone; b stays connected.
  EXPECT_EQ(device.connected_edges(), std::vector<Edge>{b});
  EXPECT_FALSE(device.Disconnect(a));
  EXPECT_TRUE(log.Contains("doesn't connects to device-usb", android::base::ERROR));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
