#include "audio/hal/aidl/services/bluetooth/bluetooth_a2dp.h"

#include <aidl/android/media/audio/common/Int.h>
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/device/bt/tests/bt_test_env.h"

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

using audio::device::bt::testing::BtEnvironment;
using ::aidl::android::hardware::audio::core::VendorParameter;

class BluetoothA2dpTest : public BtEnvironment {};

TEST_F(BluetoothA2dpTest, EnablingReachesTheDeviceAndTheRouter) {
  audio::device::bt::Bluetooth device(&mixer_, &router_, nullptr);
  auto a2dp = ::ndk::SharedRefBase::make<BluetoothA2dp>(router_, &device);
  bool enabled = false;
  ASSERT_TRUE(a2dp->isEnabled(&enabled).isOk());
  EXPECT_TRUE(enabled);
  ASSERT_TRUE(a2dp->setEnabled(false).isOk());
  ASSERT_TRUE(a2dp->isEnabled(&enabled).isOk());
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(device.IsA2dpEnabled());
  ASSERT_TRUE(a2dp->setEnabled(true).isOk());
  EXPECT_TRUE(device.IsA2dpEnabled());
  bool supported = false;
  ASSERT_TRUE(a2dp->supportsOffloadReconfiguration(&supported).isOk());
  EXPECT_TRUE(supported);
  EXPECT_TRUE(a2dp->reconfigureOffload({}).isOk());

  VendorParameter parameter;
  parameter.id = "vendor.tamsor.a2dp.dynamic.low.latency";
  parameter.ext.setParcelable(::aidl::android::media::audio::common::Int{5});
  EXPECT_TRUE(a2dp->SetParameter(parameter));
  parameter.id = "vendor.tamsor.a2dp.other";
  EXPECT_FALSE(a2dp->SetParameter(parameter));
  EXPECT_EQ(a2dp->GetPrefix(), "vendor.tamsor.a2dp.");
}

TEST_F(BluetoothA2dpTest, WithoutADevice) {
  auto a2dp = ::ndk::SharedRefBase::make<BluetoothA2dp>(router_, nullptr);
  bool value = true;
  EXPECT_TRUE(a2dp->isEnabled(&value).isOk());
  EXPECT_FALSE(value);
  EXPECT_EQ(a2dp->setEnabled(true).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(a2dp->reconfigureOffload({}).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services
