/*
 * Checks the reference module through its Binder-facing methods, using the built-in remote-submix
 * configuration, and checks the identity of the Bluetooth provider factory's binder. The expected
 * ids and names come from that configuration, so they change along with it.
 */
#include "platform/audio_reference/module.h"

#include <gtest/gtest.h>

#include "platform/audio_reference/bluetooth_audio_provider_factory.h"

namespace aidl::android::hardware::audio::core {
namespace {

TEST(ReferenceModuleTest, ServesItsConfigurationsPortsAndRoutes) {
  auto module = Module::createInstance(Module::Type::R_SUBMIX);
  std::vector<::aidl::android::media::audio::common::AudioPort> ports;
  ASSERT_TRUE(module->getAudioPorts(&ports).isOk());
  EXPECT_EQ(ports.size(), 4u);
  ::aidl::android::media::audio::common::AudioPort port;
  ASSERT_TRUE(module->getAudioPort(3, &port).isOk());
  EXPECT_EQ(port.name, "r_submix output");
  // An id without a port is the client's mistake, hence a different code from the one for a
  // refused operation.
  EXPECT_EQ(module->getAudioPort(99, &port).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  std::vector<AudioRoute> routes;
  // Port 2 takes part in one route, the one ending in port 4.
  ASSERT_TRUE(module->getAudioRoutesForAudioPort(2, &routes).isOk());
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].sinkPortId, 4);
  bool mute = false;
  EXPECT_EQ(module->getMasterMute(&mute).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

TEST(ReferenceModuleTest, ProviderFactoryIsServedUnderItsDescriptor) {
  auto factory = ::ndk::SharedRefBase::make<
      ::aidl::android::hardware::bluetooth::audio::BluetoothAudioProviderFactory>();
  ::ndk::SpAIBinder binder = factory->asBinder();
  // Clients match a binder by this string, so it has to be exact.
  EXPECT_STREQ(AIBinder_Class_getDescriptor(AIBinder_getClass(binder.get())),
               "android.hardware.bluetooth.audio.IBluetoothAudioProviderFactory");
}

}  // namespace
}  // namespace aidl::android::hardware::audio::core
