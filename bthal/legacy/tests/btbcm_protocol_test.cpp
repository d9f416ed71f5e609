/*
 * Runs the chip bring-up against a simulated controller and compares the commands it received, the
 * patch memory and the line speed with what is expected. A test writes firmware and address files,
 * sets properties, opens the transport through the shim and passes the resulting flow control to
 * the protocol. The simulator then answers by itself or with replies queued by Expect, which must
 * be in place before the command is sent. The protocol object, the configuration and the
 * properties outlive a test, so SetUp resets them and TearDown closes the protocol before the
 * transport.
 */
#include "bthal/legacy/hci/btbcm_protocol.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bthal/legacy/conf/config.h"
#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/hci/shim.h"
#include "bthal/legacy/testing/fake_coprocessor_side.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/hci_builders.h"
#include "platform/sim/bt_controller/sim_bt_controller.h"
#include "platform/sim/bt_controller/sim_kernel_nodes.h"
#include "platform/sim/netlink_kernel/sim_netlink_kernel.h"

namespace android::hardware::bluetooth {
namespace {

namespace sim = platform::sim;
namespace op = platform::sim::opcode;
using android::base::SetProperty;
using sim::Bytes;

// Write RAM records of `size` data bytes each, then Launch RAM when asked.
Bytes Patch(size_t records, size_t size, bool launch, Bytes* data) {
  Bytes file;
  for (size_t r = 0; r < records; ++r) {
    // These four bytes come ahead of the data in each record. They are not added to the expected
    // data, which is compared with the patch memory alone.
    Bytes parameters = {0x00, 0x00, 0x21, 0x00};
    for (size_t i = 0; i < size; ++i) {
      // The pattern depends on both the record and the position, so swapped or lost pieces show
      // up. Byte 2 of record 1, for example, is 31 + 14 + 1 = 46.
      parameters.push_back(static_cast<uint8_t>(r * 31 + i * 7 + 1));
      data->push_back(parameters.back());
    }
    const Bytes record = sim::PatchRecord(op::kWriteRam, parameters);
    file.insert(file.end(), record.begin(), record.end());
  }
  if (launch) {
    const Bytes record = sim::PatchRecord(op::kLaunchRam, {0xFF, 0xFF, 0xFF, 0xFF});
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

// The legacy bring-up over the simulated controller, as the legacy service
// runs it: the shim opens the transport, the protocol brings the chip up.
class BtBcmProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    root_.MakeDir("/data/vendor/bluetooth");
    saved_ = conf::Config::Get();
    SetProperty("persist.vendor.bluetooth.uart_path_override", "apc");
    // These properties can steer the firmware choice or be left over from an earlier test, so each
    // test starts with them empty.
    SetProperty("persist.bluetooth.firmware.selection", "");
    SetProperty("persist.bluetooth.otp.status", "");
    SetProperty("ro.boot.cdt_hwid", "");
    // Set again for each test because some tests shorten it to 100 ms on the shared protocol
    // object.
    protocol_.SetCommandTimeoutForTesting(std::chrono::milliseconds(2000));
  }
  void TearDown() override {
    // The protocol still uses the flow control that the shim owns, so it is shut down while the
    // transport is open.
    protocol_.Shutdown();
    hci::shim::Deinitialize();
    conf::Config::Get() = saved_;
  }

  // Opens the transport and returns the flow control, or null on failure. Events meant for the
  // stack are collected in to_stack_; the other callbacks are not set.
  hci::HciFlowControl* Open() {
    return hci::shim::InitializeHciHandle(
        [this](const Bytes& event) { to_stack_.push_back(event); }, nullptr, nullptr, nullptr,
        nullptr);
  }

  void WriteFirmware(const char* name, const Bytes& file) {
    root_.WriteFile(std::string("/vendor/firmware/brcm/") + name,
                    std::string(file.begin(), file.end()));
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  sim::SimKernelNodes nodes_;
  sim::SimBtController controller_;
  conf::Config saved_;
  BtBcmProtocol& protocol_ = BtBcmProtocol::Get();
  std::vector<Bytes> to_stack_;
};

TEST_F(BtBcmProtocolTest, BringUpOverTheUartWithOneCommandInFlight) {
  Bytes data;
  WriteFirmware("BCM.hcd", Patch(3, 40, /*launch=*/true, &data));
  root_.WriteFile("/proc/device-tree/chosen/config/bt_addr", "11:22:33:44:55:66\n");
  controller_.SetLineSpeedCheck(true);
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  EXPECT_EQ(nodes_.BluetoothRfkillState(), "1");

  ASSERT_TRUE(protocol_.Initialize(flow));
  ASSERT_TRUE(protocol_.ApplyProvisionBDAddress(flow));

  // Reset, chip ID and baud rate come twice, before the download and again after the launch, when
  // the new firmware is running. The last command comes from ApplyProvisionBDAddress, not from
  // Initialize.
  const std::vector<uint16_t> kExpected = {
      op::kReset,          op::kReadChipId,      op::kUpdateBaudRate, op::kSetDownloadConfig,
      op::kDownloadMinidriver, op::kWriteRam,    op::kWriteRam,       op::kWriteRam,
      op::kLaunchRam,      op::kReset,           op::kReadChipId,     op::kUpdateBaudRate,
      op::kReadLocalName,  op::kSetSleepMode,    op::kWriteBdAddr};
  EXPECT_EQ(controller_.ReceivedOpcodes(), kExpected);
  // Commands have to go out one at a time, each after the completion of the one before. An overlap
  // would be counted here.
  EXPECT_EQ(controller_.OverlappingCommands(), 0);
  EXPECT_EQ(controller_.GarbledPackets(), 0);
  EXPECT_EQ(controller_.PatchRam(), data);
  EXPECT_EQ(controller_.LaunchCount(), 1);
  EXPECT_EQ(controller_.ControllerBaudRate(), 4000000u);
  EXPECT_EQ(controller_.HostBaudRate(), 4000000u);
  EXPECT_EQ(controller_.SleepModeParameters(),
            (Bytes{0x01, 0x18, 0x18, 0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0, 0}));
  // The file gives the address highest byte first, and the command carries it reversed.
  EXPECT_EQ(controller_.BdAddress(), (Bytes{0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(protocol_.ChipId(), 196);
  EXPECT_EQ(protocol_.LocalName(), sim::SimBtController::kLocalName);
  EXPECT_EQ(nodes_.LpmEnable(), "1");
  EXPECT_TRUE(to_stack_.empty());  // bring-up completions stay in the HAL
  EXPECT_EQ(android::base::GetProperty("persist.bluetooth.firmware.download", ""), "BCM.hcd");
  // No log above the raw packet dumps shows the whole address.
  EXPECT_TRUE(capture_.Contains("Provision: BDADDR <XX:XX:XX:XX:55:66>"));
  for (const auto& entry : capture_.Entries()) {
    // Raw packet dumps are logged below INFO and may hold the address. Above that, both spellings
    // are searched for: text order with colons and wire order with spaces.
    if (entry.severity < android::base::INFO) continue;
    EXPECT_EQ(entry.message.find("22:33:44"), std::string::npos) << entry.message;
    EXPECT_EQ(entry.message.find("44 33 22"), std::string::npos) << entry.message;
  }
}

TEST_F(BtBcmProtocolTest, HardwareErrorAtTheFirstResetDumpsSilently) {
  // A lone launch record is enough of a firmware file for the bring-up to go through.
  WriteFirmware("BCM.hcd", sim::PatchRecord(op::kLaunchRam, {0xFF, 0xFF, 0xFF, 0xFF}));
  root_.MakeDir("/data/vendor/ssrdump/coredump");
  platform::sim::SimNetlinkKernel netlink;
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  auto& centre = V1_1::velkhost::debug::DebugCentral::Get();
  // Monitoring begins before the bring-up, so that the hardware error raised by the first reset is
  // noticed.
  centre.StartMonitor(flow);
  // The error event arrives ahead of the completion for the same reset. Initialize must wait past
  // it and still succeed.
  controller_.Expect(op::kReset)
      .Reply(sim::HardwareError(0x00))
      .Reply(sim::CommandComplete(op::kReset, 0x00));
  ASSERT_TRUE(protocol_.Initialize(flow));
  // A coredump, but no crash-information file: the error was expected.
  EXPECT_TRUE(capture_.Contains("start_crash_dump: reason: ControllerHwError (BtFw), "
                                "silent_report:1"));
  const std::string stamp = centre.CoredumpTimestamp();
  EXPECT_TRUE(std::filesystem::exists(
      root_.HostPath("/data/vendor/ssrdump/coredump/coredump_bt_" + stamp + ".bin")));
  EXPECT_FALSE(std::filesystem::exists(
      root_.HostPath("/data/vendor/ssrdump/crashinfo_bt_" + stamp + ".txt")));
  // The monitor works with the flow control and the local netlink simulation, so it is stopped
  // before either goes away.
  centre.StopMonitor();
}

TEST_F(BtBcmProtocolTest, PatchWithoutLaunchRecordGetsTheDefaultLaunch) {
  Bytes data;
  WriteFirmware("BCM.hcd", Patch(2, 10, /*launch=*/false, &data));
  // With fast download off, the download configuration command must not be sent at all, which the
  // count near the end checks. TearDown restores the setting.
  conf::Config::Get().FastDownloadDisable = true;  // every record waits
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  ASSERT_TRUE(protocol_.Initialize(flow));
  const auto packets = controller_.Received();
  // The file has no launch record, so a launch found here was added by the protocol. It must equal
  // the simulator's standard one.
  const auto launch = std::find_if(packets.begin(), packets.end(),
                                   [](const auto& p) { return sim::OpcodeOf(p) == op::kLaunchRam; });
  ASSERT_NE(launch, packets.end());
  EXPECT_EQ(*launch, sim::LaunchRam());
  EXPECT_EQ(controller_.PatchRam(), data);
  const auto opcodes = controller_.ReceivedOpcodes();
  EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), op::kSetDownloadConfig), 0);
  EXPECT_EQ(controller_.OverlappingCommands(), 0);
}

TEST_F(BtBcmProtocolTest, FirmwareChoice) {
  Bytes data;
  const Bytes patch = Patch(1, 4, true, &data);
  struct Case {
    const char* name;
    uint8_t chip;
    const char* selection;
    std::vector<const char*> files;
    bool otp_written_reply;
    const char* expected;
  };
  // The selection property beats every file name, and a name with the chip number beats BCM.hcd.
  // For chip 188 the OTP state picks between the _S and _U files. Each case also supplies the
  // files that should lose, so a wrong order of preference gives a different name.
  const Case kCases[] = {
      {"selection wins", 200, "BTFW_D.hcd", {"BTFW_D.hcd", "BCM_200.hcd", "BCM.hcd"}, false,
       "BTFW_D.hcd"},
      {"chip-specific name", 200, "", {"BCM_200.hcd", "BCM.hcd"}, false, "BCM_200.hcd"},
      {"OTP written", 188, "", {"BCM_188_S.hcd", "BCM_188_U.hcd", "BCM.hcd"}, true,
       "BCM_188_S.hcd"},
      {"OTP empty", 188, "", {"BCM_188_S.hcd", "BCM_188_U.hcd", "BCM.hcd"}, false,
       "BCM_188_U.hcd"},
  };
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Files from the case before would otherwise still be candidates.
    std::filesystem::remove_all(root_.HostPath("/vendor/firmware/brcm"));
    for (const char* file : c.files) WriteFirmware(file, patch);
    SetProperty("persist.bluetooth.firmware.selection", c.selection);
    // The third case leaves "Written" here, which must not carry over into the fourth.
    SetProperty("persist.bluetooth.otp.status", "");
    controller_.SetChipId(c.chip);
    if (c.chip == 188) {
      // The reply value 0x0C stands for written and 0x00 for empty. It is queued for chip 188
      // alone, the one whose file depends on it.
      controller_.Expect(op::kCheckOtp)
          .Reply(sim::CommandComplete(op::kCheckOtp, c.otp_written_reply ? 0x0C : 0x00));
    }
    controller_.PowerCycle();
    // The previous bring-up left the host at the high rate. After the power cycle it has to be
    // back at 115200 for the first reset to be understood.
    hci::shim::BaudrateChange(115200);
    ASSERT_TRUE(protocol_.Initialize(flow));
    EXPECT_EQ(android::base::GetProperty("persist.bluetooth.firmware.download", ""), c.expected);
    if (c.chip == 188) {
      EXPECT_EQ(android::base::GetProperty("persist.bluetooth.otp.status", ""),
                c.otp_written_reply ? "Written" : "Empty");
    }
    protocol_.Shutdown();
  }
}

TEST_F(BtBcmProtocolTest, BatchedDownloadOnTheCoprocessorLink) {
  SetProperty("persist.vendor.bluetooth.uart_path_override", "ukt");
  // Must exist before the transport is opened on this link. It collects the batches that the host
  // sends.
  hci::testing::SimLinkCoprocessorSide side;
  Bytes data;
  WriteFirmware("BCM.hcd", Patch(400, 240, /*launch=*/true, &data));  // about 100 kB
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  ASSERT_TRUE(protocol_.Initialize(flow));
  // 400 records of 240 bytes are 96000 bytes of data alone, more than two batches of 32767 can
  // carry.
  ASSERT_GE(side.batches.size(), 3u);
  for (size_t i = 0; i < side.batches.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(side.batches[i].size(), 32767u);
    if (i + 1 < side.batches.size()) {
      // A batch may be closed only when the largest possible command might not fit any more: a
      // type byte, a three-byte header and 255 parameters make 259, and 32767 - 259 = 32508. The
      // last batch holds whatever is left, so it is exempt.
      EXPECT_GE(side.batches[i].size(), 32508u);
    }
  }
  EXPECT_EQ(controller_.PatchRam(), data);
  EXPECT_EQ(controller_.LaunchCount(), 1);
  // On this link the second and third bytes are 0x01, where the UART bring-up sends 0x18.
  EXPECT_EQ(controller_.SleepModeParameters(),
            (Bytes{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0, 0, 0, 0, 0}));
  EXPECT_EQ(controller_.OverlappingCommands(), 0);
  // Closed here rather than left to TearDown, because the coprocessor side is a local object and
  // is gone by the time TearDown runs. TearDown then repeats both calls.
  protocol_.Shutdown();
  hci::shim::Deinitialize();
}

TEST_F(BtBcmProtocolTest, UnansweredCommandTimesOut) {
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  // Initialize is skipped in this test, so the flow control is handed over directly.
  protocol_.SetFlowControl(flow);
  protocol_.SetCommandTimeoutForTesting(std::chrono::milliseconds(100));
  controller_.Expect(op::kReset).NoReply();
  // The result is 3 when no completion arrives in time and 2, below, when there is no flow control
  // to send with.
  EXPECT_EQ(protocol_.btbcm_send_command_wait_complete(flow, op::kReset, 0, nullptr), 3);
  EXPECT_TRUE(capture_.Contains("btbcm_send_command_wait_complete: 0x0c03 LEN 0x00 Result 0x03"));
  EXPECT_EQ(protocol_.btbcm_send_command_wait_complete(nullptr, op::kReset, 0, nullptr), 2);
}

TEST_F(BtBcmProtocolTest, AddressTextsWithAndWithoutColonsGiveOneCommand) {
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  // Both texts hold the same twelve hex digits. Letter case, colons and text after the address
  // must make no difference to the command.
  for (const char* text : {"a1:b2:c3:d4:e5:f6", "A1B2C3D4E5F6 trailing"}) {
    SCOPED_TRACE(text);
    root_.WriteFile("/proc/device-tree/chosen/config/bt_addr", text);
    ASSERT_TRUE(protocol_.ApplyProvisionBDAddress(flow));
    EXPECT_EQ(controller_.Received().back(), sim::WriteBdAddr({0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1}));
  }
}

}  // namespace
}  // namespace android::hardware::bluetooth

namespace android::hardware::bluetooth {
namespace {

TEST_F(BtBcmProtocolTest, FailedAcceleratedResetAsksForADebugDump) {
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  protocol_.SetFlowControl(flow);
  EXPECT_TRUE(protocol_.AcceleratedReset());
  EXPECT_TRUE(protocol_.IsThreadSupportedChip());  // 196
  // This queued reply fails the second reset with status 0x03; the first one above got the
  // simulator's normal answer.
  controller_.Expect(op::kReset).Reply(sim::CommandComplete(op::kReset, 0x03));
  EXPECT_FALSE(protocol_.AcceleratedReset());
  // Waits for the fourth command before looking at the list, as the dump request 0xFD5B may reach
  // the controller after AcceleratedReset has returned.
  ASSERT_TRUE(controller_.WaitForReceived(4));
  EXPECT_EQ(controller_.ReceivedOpcodes().back(), 0xFD5B);
  EXPECT_TRUE(capture_.Contains("AcceleratedReset: hci_reset fail, try to get fw debug dump"));
}

}  // namespace
}  // namespace android::hardware::bluetooth

namespace android::hardware::bluetooth {
namespace {

// When the completion does not come within 100 ms, the call must return false and say so in the
// log, not report the address as set.
TEST_F(BtBcmProtocolTest, UnansweredAddressWriteGivesUp) {
  hci::HciFlowControl* flow = Open();
  ASSERT_NE(flow, nullptr);
  protocol_.SetCommandTimeoutForTesting(std::chrono::milliseconds(100));
  root_.WriteFile("/proc/device-tree/chosen/config/bt_addr", "a1:b2:c3:d4:e5:f6\n");
  controller_.Expect(op::kWriteBdAddr).NoReply();
  EXPECT_FALSE(protocol_.ApplyProvisionBDAddress(flow));
  EXPECT_TRUE(capture_.Contains("ApplyProvisionBDAddress: no completion for the address write"));
}

}  // namespace
}  // namespace android::hardware::bluetooth
