/*
 * Tests BluetoothA2dp with a real Bluetooth device object on top of the fixture's mixer and
 * router, and once with no device. The first test follows the on/off state and the accepted keys,
 * and the second follows the low-latency bits through the device to the resulting A2DP latency
 * state. Each test makes its own front end, so no toggle carries over from one to another.
 */
#include "audio/hal/aidl/services/bluetooth/bluetooth_a2dp.h"

#include <aidl/android/media/audio/common/Int.h>
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/device/bt/tests/bt_test_env.h"
#include "audio/hal/aidl/audio/router/edge.h"

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

using audio::device::bt::testing::BtEnvironment;
using ::aidl::android::hardware::audio::core::VendorParameter;
using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioUsage;
using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;

class BluetoothA2dpTest : public BtEnvironment {};

TEST_F(BluetoothA2dpTest, EnablingReachesTheDeviceAndTheRouter) {
  audio::device::bt::Bluetooth device(&mixer_, &router_, nullptr);
  auto a2dp = ::ndk::SharedRefBase::make<BluetoothA2dp>(router_, &device);
  bool enabled = false;
  ASSERT_TRUE(a2dp->isEnabled(&enabled).isOk());
  // A new device reports A2DP as enabled before any setEnabled() call, so the test has to switch
  // it off first to see a change.
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(a2dp->setEnabled(false).isOk());
  ASSERT_TRUE(a2dp->isEnabled(&enabled).isOk());
  EXPECT_FALSE(enabled);
  // Asks the device as well, which shows that the call changed the device and not just the front
  // end's answer.
  EXPECT_FALSE(device.IsA2dpEnabled());
  ASSERT_TRUE(a2dp->setEnabled(true).isOk());
  EXPECT_TRUE(device.IsA2dpEnabled());
  bool supported = false;
  ASSERT_TRUE(a2dp->supportsOffloadReconfiguration(&supported).isOk());
  EXPECT_TRUE(supported);
  // An empty list is enough, since the parameters are only logged.
  EXPECT_TRUE(a2dp->reconfigureOffload({}).isOk());

  VendorParameter parameter;
  parameter.id = "vendor.tamsor.a2dp.dynamic.low.latency";
  // 5 is bits 0 and 2. Only the acceptance of the value is checked here; its effect is left to the
  // next test.
  parameter.ext.setParcelable(::aidl::android::media::audio::common::Int{5});
  EXPECT_TRUE(a2dp->SetParameter(parameter));
  // Has the right prefix but another key. The holder still contains the valid Int, so the refusal
  // can come only from the id.
  parameter.id = "vendor.tamsor.a2dp.other";
  EXPECT_FALSE(a2dp->SetParameter(parameter));
  EXPECT_EQ(a2dp->GetPrefix(), "vendor.tamsor.a2dp.");
}

// The low-latency value's bits: 0 lets a game track on A2DP ask for low
// latency, 1 an accessibility track, and 2 keeps an active spatializer from
// asking for it.
TEST_F(BluetoothA2dpTest, LowLatencyBitsReachTheDeviceToggles) {
  Install(audio::device::bt::testing::bta::SessionType::A2DP_HARDWARE_OFFLOAD_ENCODING_DATAPATH)
      ->SetAudioConfig(audio::device::bt::testing::SbcConfig());
  audio::device::bt::Bluetooth device(&mixer_, &router_, nullptr);
  ASSERT_TRUE(device.Initialize());
  // Both use cases are connected before the table runs, because its rows use one or the other.
  for (const char* use_case : {"primary-playback", "spatializer-playback"}) {
    audio::Edge edge;
    edge.use_case = use_case;
    edge.device_interface_name = "bluetooth-a2dp-speaker";
    // Connect() is called with the router's mutex held; the lock is released at the end of each
    // pass.
    std::lock_guard lock(router_.mutex());
    ASSERT_TRUE(device.Connect(edge));
  }
  auto a2dp = ::ndk::SharedRefBase::make<BluetoothA2dp>(router_, &device);
  // The first four rows cross two values with two usages: 5 has bit 0 but not bit 1, so the game
  // track gets low latency and the accessibility track does not, and 2 gives the reverse. The last
  // two rows depend on their order, as 4 has to end the request that 0 allowed.
  const struct {
    int32_t value;
    const char* use_case;
    AudioUsage usage;
    bool low_latency;
  } kCases[] = {
      {5, "primary-playback", AudioUsage::GAME, true},
      {2, "primary-playback", AudioUsage::GAME, false},
      {2, "primary-playback", AudioUsage::ASSISTANCE_ACCESSIBILITY, true},
      {5, "primary-playback", AudioUsage::ASSISTANCE_ACCESSIBILITY, false},
      // A six-channel spatializer track; the request stays until bit 2 comes.
      {0, "spatializer-playback", AudioUsage::MEDIA, true},
      {4, "spatializer-playback", AudioUsage::MEDIA, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    VendorParameter parameter;
    parameter.id = BluetoothA2dp::kLowLatencyKey;
    parameter.ext.setParcelable(::aidl::android::media::audio::common::Int{c.value});
    // The toggles are set before the metadata arrives, so the track below is judged by this row's
    // bits.
    ASSERT_TRUE(a2dp->SetParameter(parameter));
    PlaybackTrackMetadata track;
    track.usage = c.usage;
    // The same mask is used in every row, so the game and accessibility rows differ only in value
    // and usage.
    track.channelMask = AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(
        AudioChannelLayout::LAYOUT_5POINT1);
    device.OnSourceMetadataChanged(c.use_case, {.tracks = {track}});
    EXPECT_EQ(device.a2dp().low_latency(), c.low_latency);
    // Empty metadata takes this row's track away before the next row adds its own.
    device.OnSourceMetadataChanged(c.use_case, {});
  }
}

TEST_F(BluetoothA2dpTest, WithoutADevice) {
  auto a2dp = ::ndk::SharedRefBase::make<BluetoothA2dp>(router_, nullptr);
  // Starts as true, so the false expected below must have been written by isEnabled().
  bool value = true;
  EXPECT_TRUE(a2dp->isEnabled(&value).isOk());
  EXPECT_FALSE(value);
  // The two failures have different codes: a missing device is an illegal state for setEnabled()
  // but an unsupported operation for reconfigureOffload().
  EXPECT_EQ(a2dp->setEnabled(true).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(a2dp->reconfigureOffload({}).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services
