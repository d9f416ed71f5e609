/*
 * Checks how the calibration loader turns JSON commands into HCI packets and where it looks for
 * its file. Each test sets up the properties and files it needs through fakes, and captured log
 * text shows which search step was taken. The search starts at the path property or the default
 * file and moves on to a file named after the product.
 */
#include "bluetooth_hal/config/cs_config_loader.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include "bluetooth_hal/util/testing/fake_android_base_wrapper.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace bluetooth_hal::config {
namespace {

// Opcode 64868 is 0xFD64, sent low byte first as 64 FD. The payload length of 3 covers one
// sub-opcode byte and two data bytes.
constexpr char kCommand[] =
    R"({"commands": [{"packet_type": 1, "opcode": 64868, "payload_length": 3,
                      "sub_opcode": [1], "data": [2, 3]}]})";

class CsConfigLoaderTest : public ::testing::Test {
 protected:
  // Declared ahead of loader_, so the fakes exist before the loader is constructed and outlive it.
  util::testing::FakeAndroidBaseWrapper properties_;
  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  CsConfigLoaderImpl loader_;
};

TEST_F(CsConfigLoaderTest, BuildsOnePacketPerCommand) {
  ASSERT_TRUE(loader_.LoadConfigFromString(kCommand));
  const std::vector<hci::HalPacket> expected = {
      hci::HalPacket{0x01, 0x64, 0xFD, 0x03, 0x01, 0x02, 0x03}};
  EXPECT_EQ(loader_.GetCsCalibrationCommands(), expected);
  EXPECT_TRUE(capture_.Contains("CS Calibration Commands Loaded: 1 command(s)",
                                android::base::INFO, "bluetooth_hal.cs_config"));

  EXPECT_FALSE(loader_.LoadConfigFromString("[1, 2"));
  EXPECT_TRUE(capture_.Contains("Failed to parse json content, error: ", android::base::ERROR));
  EXPECT_EQ(loader_.GetCsCalibrationCommands().size(), 1u);  // unchanged
}

TEST_F(CsConfigLoaderTest, FallsBackToTheProductFile) {
  properties_.Preset("ro.product.name", "p1");
  root_.WriteFile("/vendor/etc/bluetooth/bluetooth_channel_sounding_calibration_p1.json",
                  kCommand);
  // The default file is absent from the root, so the first attempt fails and product name p1
  // selects the second file.
  ASSERT_TRUE(loader_.LoadConfig());
  EXPECT_TRUE(capture_.Contains(
      "Failed to load /vendor/etc/bluetooth/bluetooth_channel_sounding_calibration.json, trying "
      "product specific file."));
  EXPECT_EQ(loader_.GetCsCalibrationCommands().size(), 1u);
}

TEST_F(CsConfigLoaderTest, PropertyNamesTheFileAndAnEmptyProductEndsTheSearch) {
  properties_.Preset("persist.vendor.bluetooth.cs_config_path", "/data/vendor/cs.json");
  root_.WriteFile("/data/vendor/cs.json", kCommand);
  ASSERT_TRUE(loader_.LoadConfig());

  // The missing file sends the search on to the product name, which this test leaves unset.
  properties_.Preset("persist.vendor.bluetooth.cs_config_path", "/data/vendor/none.json");
  EXPECT_FALSE(loader_.LoadConfig());
  EXPECT_TRUE(capture_.Contains("Product name is empty.", android::base::WARNING));
}

TEST_F(CsConfigLoaderTest, SampleFileLoads) {
  std::string content;
  ASSERT_TRUE(android::base::ReadFileToString(CS_SAMPLE_CONFIG_HOST_PATH, &content));
  ASSERT_TRUE(loader_.LoadConfigFromString(content));
  for (const hci::HalPacket& packet : loader_.GetCsCalibrationCommands()) {
    // Byte 3, the payload length, is read next, so a shorter packet must stop the test first. The
    // 4 counts the type, two opcode bytes and the length byte.
    ASSERT_GE(packet.size(), 4u);
    EXPECT_EQ(packet.size(), 4u + packet[3]);
  }
  // Also catches an empty list, for which the loop would check nothing.
  EXPECT_EQ(loader_.GetCsCalibrationCommands().size(), 2u);
}

}  // namespace
}  // namespace bluetooth_hal::config
