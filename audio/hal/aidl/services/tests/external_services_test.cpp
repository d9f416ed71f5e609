/*
 * Checks the Bluetooth module that ExternalServices builds, by reading its ports and routes
 * through the binder interface and comparing them with literal tables. Ports are addressed by id
 * and routes by position, so a reordering of either list shows up here. Two death tests cover
 * BuildRoute() with names that match no port.
 */
#include "audio/hal/aidl/services/external_services.h"

#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

using ::aidl::android::hardware::audio::core::AudioRoute;
using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortExt;

TEST(ExternalServicesTest, BluetoothModuleServesItsPortsAndRoutes) {
  platform::testing::LogCapture log;
  ExternalServices external;
  external.Initialize();
  auto module = IModule::fromBinder(external.bluetooth_binder());
  ASSERT_NE(module, nullptr);
  ASSERT_NE(external.r_submix_binder().get(), nullptr);
  ASSERT_NE(external.provider_factory_binder().get(), nullptr);

  std::vector<AudioPort> ports;
  ASSERT_TRUE(module->getAudioPorts(&ports).isOk());
  ASSERT_EQ(ports.size(), 13u);
  // Ids are dense and start at 1, so the port with id n sits at index n - 1. The table lookup
  // below depends on this.
  for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(ports[i].id, static_cast<int32_t>(i + 1));

  const struct {
    int32_t id;
    const char* name;
    bool mix;
    bool input;
    int32_t flags;
    size_t profiles;
  } kPorts[] = {
      {1, "a2dp output", true, false, 1 << 16, 0},
      {2, "hearing aid output", true, false, 0, 1},
      {3, "le audio output", true, false, 1 << 16, 0},
      {4, "le audio broadcast output", true, false, 0, 0},
      {5, "le audio input", true, true, 0, 3},
      {6, "BT A2DP Out", false, false, 0, 1},
      {9, "BT Hearing Aid Out", false, false, 0, 1},
      {10, "BLE Headset Out", false, false, 0, 0},
      {12, "BLE Headset In", false, true, 0, 0},
      {13, "BLE Broadcast Out", false, false, 0, 0},
  };
  for (const auto& expected : kPorts) {
    SCOPED_TRACE(expected.name);
    const AudioPort& port = ports[expected.id - 1];
    EXPECT_EQ(port.name, expected.name);
    EXPECT_EQ(port.ext.getTag(), expected.mix ? AudioPortExt::mix : AudioPortExt::device);
    // The tag has to be asserted first: get<>() on an AIDL union aborts when another member is
    // set.
    ASSERT_EQ(port.flags.getTag(), expected.input ? AudioIoFlags::input : AudioIoFlags::output);
    EXPECT_EQ(expected.input ? port.flags.get<AudioIoFlags::input>()
                             : port.flags.get<AudioIoFlags::output>(),
              expected.flags);
    EXPECT_EQ(port.profiles.size(), expected.profiles);
  }
  // Index 1 is port 2, "hearing aid output". The vectors are compared element by element, so 24000
  // must come before 16000.
  EXPECT_EQ(ports[1].profiles[0].sampleRates, (std::vector<int32_t>{24000, 16000}));
  EXPECT_EQ(ports[4].profiles[2].channelMasks.size(), 2u);
  const auto& device = ports[5].ext.get<AudioPortExt::device>();
  EXPECT_EQ(device.device.type.connection, "bt-a2dp");
  EXPECT_EQ(device.device.address.getTag(),
            ::aidl::android::media::audio::common::AudioDeviceAddress::id);
  EXPECT_EQ(device.device.address.get<::aidl::android::media::audio::common::AudioDeviceAddress::id>(), "");
  const auto& mix = ports[0].ext.get<AudioPortExt::mix>();
  EXPECT_EQ(mix.maxOpenStreamCount, 0);
  EXPECT_EQ(mix.maxActiveStreamCount, 1);

  std::vector<AudioRoute> routes;
  ASSERT_TRUE(module->getAudioRoutes(&routes).isOk());
  // Each pair is a sink id and its source ids. For playback, {6, {1}} feeds device port 6 from mix
  // port 1; for capture, {5, {12}} feeds mix port 5 from device port 12. Sink 5 stands sixth, so
  // the list is not sorted by id.
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> kRoutes = {
      {6, {1}}, {7, {1}}, {8, {1}}, {9, {2}}, {10, {3}}, {5, {12}}, {11, {3}}, {13, {4}}};
  ASSERT_EQ(routes.size(), kRoutes.size());
  for (size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(routes[i].sinkPortId, kRoutes[i].first);
    EXPECT_EQ(routes[i].sourcePortIds, kRoutes[i].second);
    EXPECT_FALSE(routes[i].isExclusive);
  }

  // A second call logs an error and keeps the objects of the first, which the pointer comparison
  // below shows.
  external.Initialize();
  EXPECT_TRUE(log.Contains("Initialize: has already been initialized", android::base::ERROR));
  EXPECT_EQ(IModule::fromBinder(external.bluetooth_binder()), module);
}

TEST(ExternalServicesDeathTest, RouteToAnUnknownPortIsFatal) {
  auto config = GetBluetoothModuleConfiguration();
  EXPECT_DEATH(BuildRoute(config->ports, "BT A2DP Out", {"a2dp output", "nowhere"}),
               "can't find nowhere");
  // Neither name exists here, yet the message names the sink: it is looked up before the sources.
  EXPECT_DEATH(BuildRoute(config->ports, "missing sink", {"nowhere"}), "can't find missing sink");
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services
