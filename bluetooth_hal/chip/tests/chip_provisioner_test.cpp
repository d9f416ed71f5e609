/*
 * Runs the provisioner through the real router against a simulated controller, then checks the
 * commands received, the patch memory, the HAL states and the log. The fixture prepares a
 * five-record patch, an address file and the configurations before each test; single tests replace
 * parts of these. Failures that end the process are checked with death tests, whose statements run
 * in a child process, so the parent survives to examine how the child ended.
 */
#include "bluetooth_hal/chip/chip_provisioner.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>

#include <mutex>
#include <thread>

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/testing/fake_stack.h"
#include "bluetooth_hal/hci/testing/sim_router_test.h"
#include "bluetooth_hal/util/testing/eventually.h"
#include "bluetooth_hal/util/testing/fake_android_base_wrapper.h"

namespace bluetooth_hal::chip {
namespace {

using namespace std::chrono_literals;
namespace sim = platform::sim;
using sim::Bytes;
using sim::Packet;
using hci::testing::FakeStack;
using util::testing::Eventually;

// Short command time-outs for the fault tests; everything else keeps the
// provisioner's 2 s so that a loaded machine does not fail a good bring-up.
constexpr auto kFaultTimeout = 300ms;
// Used by TestProvisioner. In the late-reply test the chip-id answer comes after 1300 ms, 300 ms
// after this wait gives up, and the reset that follows has its own 1000 ms to sit out that rest.
constexpr auto kLateTimeout = 1000ms;

// Opens the provisioner's protected steps to the tests.
class TestProvisioner : public ChipProvisioner {
 public:
  TestProvisioner() : ChipProvisioner(config::FirmwareConfigLoader::GetLoader(), kLateTimeout) {}
  using ChipProvisioner::SendCommandAndWait;
};

// A patch of `records` Write RAM records and Launch RAM; `data` collects the
// bytes the controller should end up with.
Bytes MakePatch(int records, Bytes* data) {
  // Byte j of record i is i * 20 + j, so record 2 starts with 40 and five records hold 0 to 99.
  // Without repeated values, a lost or swapped record shows up in the comparison; values stay
  // distinct up to 12 records. The four leading parameter bytes are not data and are left out of
  // `data`.
  Bytes file;
  for (int i = 0; i < records; ++i) {
    Bytes parameters = {0x00, static_cast<uint8_t>(i), 0x21, 0x00};
    for (int j = 0; j < 20; ++j) {
      parameters.push_back(static_cast<uint8_t>(i * 20 + j));
      data->push_back(static_cast<uint8_t>(i * 20 + j));
    }
    const Bytes record = sim::PatchRecord(sim::opcode::kWriteRam, parameters);
    file.insert(file.end(), record.begin(), record.end());
  }
  const Bytes launch = sim::PatchRecord(sim::opcode::kLaunchRam, {0xFF, 0xFF, 0xFF, 0xFF});
  file.insert(file.end(), launch.begin(), launch.end());
  return file;
}

// The arrays are whole H4 packets in decimal: [1, 121, 252, 0] is the 01 79 fc 00 seen in the
// time-out messages. The baud rate command ends in 0, 9, 61, 0, which read as little-endian is
// 0x003D0900, or 4000000, the speed the first test expects.
constexpr char kSetupCommands[] = R"("setup_commands": {
    "hci_reset": [1, 3, 12, 0],
    "hci_read_chip_id": [1, 121, 252, 0],
    "hci_update_chip_baud_rate": [1, 24, 252, 6, 0, 0, 0, 9, 61, 0],
    "hci_set_fast_download": [1, 114, 254, 2, 0, 1],
    "hci_download_minidrv": [1, 46, 252, 0],
    "hci_read_fw_version": [1, 1, 16, 0],
    "hci_setup_low_power_mode": [1, 39, 252, 12, 1, 24, 24, 1, 1, 1, 1, 0, 0, 0, 0, 0]})";

// Both arguments are pasted in as JSON text: `files` has to be a complete array and `extra` one or
// more members without a trailing comma. Both delays are zero, so the tests do not sleep between
// steps.
std::string FirmwareConfig(const std::string& files, const std::string& extra) {
  return R"({"firmware_configs": [{"transport_type": 1,
      "firmware_folder_name": "/vendor/firmware/brcm/", "firmware_file_name": )" +
         files + R"(, "load_mini_drv_delay_ms": 0, "launch_ram_delay_ms": 0, )" + extra + "}]}";
}

class ChipProvisionerTest : public hci::testing::SimRouterTest<FakeStack> {
 public:
  // The fault cases script the controller from outside the fixture.
  using SimRouterTest::controller_;

  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    // Makes a speed mismatch between host and controller visible, so a baud rate change made on
    // one side only does not go unnoticed.
    controller_.SetLineSpeedCheck(true);
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"low_power_mode_enabled": true, "transport_type_priority": [1]})"));
    patch_ = MakePatch(5, &patch_data_);
    WriteFile("/vendor/firmware/brcm/BCM.hcd", patch_);
    root_.WriteFile("/proc/device-tree/chosen/config/bt_addr", "AA:BB:CC:DD:EE:FF\n");
    LoadFirmwareConfig(FirmwareConfig(R"(["BCM.hcd"])", kSetupCommands));
    // The runner belongs to the process and keeps the first provisioner it makes, so this factory
    // matters only while none exists.
    AsyncChipProvisioner::SetProvisionerFactory(
        [] { return hci::MakeRouterClient<ChipProvisioner>(); });
  }

  void WriteFile(const std::string& path, const Bytes& bytes) {
    root_.WriteFile(path, std::string(bytes.begin(), bytes.end()));
  }
  void LoadFirmwareConfig(const std::string& json) {
    ASSERT_TRUE(config::FirmwareConfigLoader::GetLoader().LoadConfigFromString(json));
  }

  util::testing::FakeAndroidBaseWrapper properties_;
  Bytes patch_;
  // The content expected in the controller's memory after one download of patch_, without record
  // headers.
  Bytes patch_data_;
};

TEST_F(ChipProvisionerTest, BringsTheControllerFromShutdownToRunning) {
  BringUp();
  // Each state appears once although the firmware check runs twice: on the second visit it reports
  // kFirmwareReady instead of kFirmwareDownloading.
  EXPECT_EQ(stack_->States(),
            (std::vector<HalState>{HalState::kInit, HalState::kPreFirmwareDownload,
                                   HalState::kFirmwareDownloading,
                                   HalState::kFirmwareDownloadCompleted, HalState::kFirmwareReady,
                                   HalState::kBtChipReady, HalState::kRunning}));
  namespace op = sim::opcode;
  // Commands of the first pass, up to the minidriver. The patch records follow, then Launch RAM
  // and the commands of the shorter second pass.
  std::vector<uint16_t> expected = {op::kReset, op::kReadChipId, op::kUpdateBaudRate,
                                    op::kSetDownloadConfig, op::kDownloadMinidriver};
  expected.insert(expected.end(), 5, op::kWriteRam);
  // After the final reset the chip id is not read again.
  for (uint16_t opcode : {op::kLaunchRam, op::kReset, op::kUpdateBaudRate,
                          op::kReadLocalVersion, op::kWriteBdAddr, op::kSetSleepMode}) {
    expected.push_back(opcode);
  }
  EXPECT_EQ(controller_.ReceivedOpcodes(), expected);
  EXPECT_EQ(controller_.PatchRam(), patch_data_);
  EXPECT_EQ(controller_.LaunchCount(), 1);
  EXPECT_EQ(controller_.BdAddress(), (Bytes{0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA}));
  EXPECT_EQ(controller_.SleepModeParameters(),
            (Bytes{1, 24, 24, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(controller_.GarbledPackets(), 0);  // host and controller agreed on every speed
  EXPECT_EQ(controller_.ControllerBaudRate(), 4000000u);
  EXPECT_EQ(nodes_.LpmEnable(), "1");
  EXPECT_TRUE(capture_.Contains("BDADDR <xx:xx:xx:xx:ee:ff>"));
  EXPECT_FALSE(capture_.Contains("ff:ee:dd:cc:bb:aa"));
  EXPECT_TRUE(capture_.Contains("Prepared VSC <0101fc06ffeeddccbbaa>"));
  EXPECT_TRUE(capture_.Contains("Executing provisioning state: CheckFirmwareStatus (4)"));
  // A count of one shows that the second firmware check did not start another download.
  EXPECT_EQ(capture_.Count("Executing provisioning state: SetFastDownload (5)"), 1u);

  // A second session downloads again from the start.
  router_.Close();
  ASSERT_EQ(router_.GetHalState(), HalState::kShutdown);
  // The controller has to start from power-on again, as the host does after Shutdown. Its launch
  // counter is not cleared by this, which is why 2 is expected below.
  controller_.PowerCycle();
  BringUp();
  EXPECT_EQ(controller_.LaunchCount(), 2);
  EXPECT_EQ(controller_.GarbledPackets(), 0);
}

TEST_F(ChipProvisionerTest, ChunkedPatchFilesEndWithTheirLastChunk) {
  // H4 Write RAM commands of exactly one chunk each; the file ends either with
  // a short Launch RAM or with one padded to a whole chunk (size an exact
  // multiple of the chunk size).
  for (bool padded_launch : {false, true}) {
    SCOPED_TRACE(padded_launch ? "exact multiple" : "short last chunk");
    Bytes file;
    Bytes data;
    for (int i = 0; i < 3; ++i) {
      // Each command fills one chunk of 200 bytes: 4 bytes of H4 header, 4 leading parameter bytes
      // and 192 data bytes.
      Bytes parameters = {0x00, static_cast<uint8_t>(i), 0x21, 0x00};
      for (int j = 0; j < 192; ++j) parameters.push_back(static_cast<uint8_t>(i + j));
      data.insert(data.end(), parameters.begin() + 4, parameters.end());
      const Packet command = sim::HciCommand(sim::opcode::kWriteRam, parameters);
      file.insert(file.end(), command.begin(), command.end());
    }
    Bytes launch = {0xFF, 0xFF, 0xFF, 0xFF};
    // Padding the parameters to 196 bytes makes this command 200 bytes long as well. The file then
    // has 800 bytes instead of 608, so its end coincides with a chunk boundary and no short read
    // marks the last chunk.
    if (padded_launch) launch.resize(196, 0x00);
    const Packet command = sim::HciCommand(sim::opcode::kLaunchRam, launch);
    file.insert(file.end(), command.begin(), command.end());
    // Guards the set-up itself: without it, a change to the sizes could leave both rounds testing
    // the same case.
    ASSERT_EQ(file.size() % 200 == 0, padded_launch);
    WriteFile("/vendor/firmware/brcm/chunks.bin", file);
    LoadFirmwareConfig(FirmwareConfig(R"(["chunks.bin"])", std::string(kSetupCommands) +
                                      R"(, "fixed_size_reading": {"chunk_size": 200})"));

    // The same controller serves both rounds, so launches and patch bytes are compared with what
    // was there before this bring-up.
    const int launches = controller_.LaunchCount();
    const size_t patch_before = controller_.PatchRam().size();
    BringUp();
    EXPECT_EQ(controller_.LaunchCount(), launches + 1);
    const Bytes patch = controller_.PatchRam();
    EXPECT_EQ(Bytes(patch.begin() + static_cast<long>(patch_before), patch.end()), data);
    router_.Close();
    controller_.PowerCycle();
  }
}

TEST_F(ChipProvisionerTest, WithoutSetupCommandsOnlyThePatchAndAddressAreSent) {
  controller_.SetLineSpeedCheck(false);  // no baud-rate command switches the controller
  LoadFirmwareConfig(FirmwareConfig(R"(["BCM.hcd"])", R"("setup_commands": {})"));
  BringUp();
  // Seven packets remain. Steps without a configured command succeed silently, and the address is
  // still written because its packet is built in code, not taken from the configuration.
  std::vector<uint16_t> expected(5, sim::opcode::kWriteRam);
  expected.push_back(sim::opcode::kLaunchRam);
  expected.push_back(sim::opcode::kWriteBdAddr);
  EXPECT_EQ(controller_.ReceivedOpcodes(), expected);
  EXPECT_TRUE(capture_.Contains("No command for type Reset"));
  EXPECT_TRUE(capture_.Contains("No command for type SetupLowPowerMode"));
}

TEST_F(ChipProvisionerTest, AddressSourcesAndFormats) {
  struct Case {
    const char* device_tree;  // nullptr: no file
    const char* persist;
    const char* property;
    Bytes written;  // empty: nothing sent
    const char* error;
  };
  const Bytes kAddress = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA};
  // The first four rows take the address from each source and in both notations. The next two have
  // too many and too few octets. The row with an empty device-tree file shows that a file which
  // exists but is empty stops the search, although the persist file holds a valid address; in the
  // last row no source has anything.
  const Case cases[] = {
      {"AA:BB:CC:DD:EE:FF", nullptr, nullptr, kAddress, nullptr},
      {"aabbccddeeff\nrest", nullptr, nullptr, kAddress, nullptr},
      {nullptr, "AA:BB:CC:DD:EE:FF", nullptr, kAddress, nullptr},
      {nullptr, nullptr, "AABBCCDDEEFF", kAddress, nullptr},
      {"AA:BB:CC:DD:EE:FF:11", nullptr, nullptr, {}, "(invalid format)"},
      {"AA:BB:CC", nullptr, nullptr, {}, "(invalid format)"},
      {"", "AA:BB:CC:DD:EE:FF", nullptr, {}, "(empty string)"},
      {nullptr, nullptr, nullptr, {}, "(empty string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device_tree ? c.device_tree : "-") + " / " +
                 (c.persist ? c.persist : "-") + " / " + (c.property ? c.property : "-"));
    // Each case gets its own root, nodes and controller, so files and received commands of one row
    // do not carry over to the next.
    platform::testing::TempRoot root;
    sim::SimKernelNodes nodes;
    sim::SimBtController controller;
    controller.SetLineSpeedCheck(true);
    WriteFile("/vendor/firmware/brcm/BCM.hcd", patch_);
    if (c.device_tree) root.WriteFile("/proc/device-tree/chosen/config/bt_addr", c.device_tree);
    if (c.persist) root.WriteFile("/mnt/vendor/persist/bluetooth/bdaddr.txt", c.persist);
    // Written for every row, because properties_ lives as long as the test and would otherwise
    // keep the value of an earlier row.
    properties_.Preset("ro.vendor.bluetooth.evb_bdaddr", c.property ? c.property : "");
    // Without this, an error logged for an earlier row could satisfy the checks of a later one.
    capture_.Clear();
    BringUp();  // a bad address is only logged: the bring-up still ends in Running
    EXPECT_EQ(controller.BdAddress(), c.written);
    if (c.error) {
      EXPECT_TRUE(capture_.Contains(std::string("Can't fetch the provisioning BDA ") + c.error,
                                    android::base::ERROR));
      EXPECT_TRUE(capture_.Contains("Failed to provision and write Bluetooth address."));
    }
    // The low power command comes after the address step, so finding it last proves that a
    // rejected address did not cut the bring-up short.
    EXPECT_EQ(controller.ReceivedOpcodes().back(), sim::opcode::kSetSleepMode);
    router_.Close();
  }
}

TEST_F(ChipProvisionerTest, LateCompletionDoesNotSatisfyTheNextWait) {
  BringUp();
  auto provisioner = hci::MakeRouterClient<TestProvisioner>();
  // The chip-id reply comes after the wait gave up, and reports a failure.
  controller_.Expect(sim::opcode::kReadChipId)
      .Delay(kLateTimeout + 300ms)
      .Reply(sim::CommandComplete(sim::opcode::kReadChipId, 0x01));
  // Gives up after 1000 ms, with the answer still 300 ms away.
  EXPECT_FALSE(provisioner->SendCommandAndWait(hci::HalPacket(sim::ReadChipId())));
  EXPECT_TRUE(capture_.Contains("Command timeout waiting for (4)[01 79 fc 00]",
                                android::base::ERROR));
  // The reset waits behind the chip-id command at the router; the late
  // failure must not be taken for its answer.
  EXPECT_TRUE(provisioner->SendCommandAndWait(hci::HalPacket(sim::HciReset())));
  EXPECT_TRUE(capture_.Contains("Dropping completion no one waits for"));
}

TEST_F(ChipProvisionerTest, AcceleratedBluetoothOnResetsTheFirmwareOnly) {
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"accelerated_bt_on_enabled": true})"));
  BringUp();
  // Baseline for the counts below: closing adds one reset and initialising again adds the second,
  // with nothing else in between.
  const size_t sent = controller_.ReceivedOpcodes().size();
  router_.Close();  // Running -> BtChipReady with a reset; power stays on
  // The reset is carried out on the provisioner's worker, so its arrival is polled for instead of
  // being expected when Close returns.
  ASSERT_TRUE(Eventually([&] { return controller_.ReceivedOpcodes().size() == sent + 1; }));
  ASSERT_TRUE(Eventually([&] { return router_.GetHalState() == HalState::kBtChipReady; }));
  ASSERT_TRUE(router_.Initialize(stack_));
  ASSERT_TRUE(Eventually([&] { return router_.GetHalState() == HalState::kRunning; }));
  const auto opcodes = controller_.ReceivedOpcodes();
  ASSERT_EQ(opcodes.size(), sent + 2);
  EXPECT_EQ(opcodes[sent], sim::opcode::kReset);
  EXPECT_EQ(opcodes[sent + 1], sim::opcode::kReset);
  // Still one launch: turning on from kBtChipReady did not download the patch again.
  EXPECT_EQ(controller_.LaunchCount(), 1);

  // ResetFirmware outside Running and BtChipReady does nothing.
  auto provisioner = hci::MakeRouterClient<TestProvisioner>();
  // Takes the HAL out of the two states ResetFirmware handles, so it returns false before sending;
  // the unchanged command count confirms that.
  router_.Cleanup();
  EXPECT_FALSE(provisioner->ResetFirmware());
  EXPECT_EQ(controller_.ReceivedOpcodes().size(), sent + 2);
}

TEST_F(ChipProvisionerTest, WithoutAVendorProvisionerThePlainOneRuns) {
  AsyncChipProvisioner::SetProvisionerFactory([] { return nullptr; });
  // An Initialize with a null callback is rejected before the provisioner is made, so the one in
  // BringUp still creates it. The log is polled because the message is handled on the worker.
  AsyncChipProvisioner::PostInitialize(nullptr);
  ASSERT_TRUE(Eventually(
      [&] { return capture_.Contains("Callback is null.", android::base::WARNING); }));
  BringUp();  // the plain provisioner brings the controller up
  EXPECT_EQ(controller_.LaunchCount(), 1);
  EXPECT_TRUE(capture_.Contains("Handle: Message type: DownloadFirmware", android::base::DEBUG,
                                "bluetooth_hal.chip_provisioner"));
}

// Faults end the process (the service manager restarts it), never a hang.
TEST_F(ChipProvisionerTest, ControllerFaultsEndTheProcess) {
  struct Case {
    const char* name;
    // Called inside the death test statement, so the scripted fault and changed configuration
    // exist only in the child process.
    std::function<void(ChipProvisionerTest&)> arrange;
    const char* message;
  };
  const Case cases[] = {
      {"no reply", [](ChipProvisionerTest& t) {
         // The wait runs out, the step returns kError, and the fatal message prints that state as
         // 13.
         t.controller_.Expect(sim::opcode::kReadChipId).NoReply();
       },
       "Command timeout waiting for \\(4\\)\\[01 79 fc 00\\].*Final state: 13"},
      {"wrong status", [](ChipProvisionerTest& t) {
         // The non-zero status 0x0C fails the step as soon as the reply arrives, without waiting
         // for a time-out.
         t.controller_.Expect(sim::opcode::kUpdateBaudRate)
             .Reply(sim::CommandComplete(sim::opcode::kUpdateBaudRate, 0x0C));
       },
       "Final state: 13"},
      {"garbage", [](ChipProvisionerTest& t) {
         t.controller_.Expect(sim::opcode::kDownloadMinidriver).Reply({0xDE, 0xAD, 0xBE, 0xEF});
       },
       // The H4 reader gives up on a stream it cannot resynchronise.
       "Cannot process data from hci packetizer!"},
      {"second file without launch RAM", [](ChipProvisionerTest& t) {
         Bytes data;
         Bytes partial = MakePatch(2, &data);
         // Cuts off the Launch RAM record: 2 bytes of opcode, 1 of length and 4 of parameters. The
         // file then has no last packet, so only the first file is counted as completed.
         partial.resize(partial.size() - 7);
         t.WriteFile("/vendor/firmware/brcm/second.hcd", partial);
         t.LoadFirmwareConfig(FirmwareConfig(R"(["BCM.hcd", "second.hcd"])", kSetupCommands));
       },
       "Incomplete firmware download. Expected 2 files, but completed 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fatal end comes from another thread, so the statement sleeps to give it time. If nothing
    // fails within 10 s, the statement finishes and the test reports a missing death instead of
    // hanging.
    EXPECT_DEATH(
        {
          AsyncChipProvisioner::SetProvisionerFactory([] {
            // At 300 ms per command, the unanswered one fails well within that sleep.
            return hci::MakeRouterClient<ChipProvisioner>(
                config::FirmwareConfigLoader::GetLoader(), kFaultTimeout);
          });
          c.arrange(*this);
          router_.Initialize(stack_);
          std::this_thread::sleep_for(10s);
        },
        c.message);
  }
}

TEST_F(ChipProvisionerTest, FailedResetWhileTurningOffKillsTheProcess) {
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"accelerated_bt_on_enabled": true})"));
  // Checks the exit by signal, because this path ends in SIGKILL and not in a fatal log message.
  // The factory from SetUp keeps the 2 s time-out, which still fits into the 10 s sleep.
  EXPECT_EXIT(
      {
        BringUp();
        controller_.Expect(sim::opcode::kReset).NoReply();
        router_.Close();
        std::this_thread::sleep_for(10s);
      },
      ::testing::KilledBySignal(SIGKILL), "");
}

TEST_F(ChipProvisionerTest, FailedResetWhileTurningOnEndsTheProcess) {
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      R"({"accelerated_bt_on_enabled": true})"));
  EXPECT_DEATH(
      {
        AsyncChipProvisioner::SetProvisionerFactory([] {
          return hci::MakeRouterClient<ChipProvisioner>(
              config::FirmwareConfigLoader::GetLoader(), kFaultTimeout);
        });
        BringUp();
        auto resets = [&] {
          // Counts only resets, since the bring-up before has already sent two and the close is
          // recognised by one more.
          auto opcodes = controller_.ReceivedOpcodes();
          return std::count(opcodes.begin(), opcodes.end(), sim::opcode::kReset);
        };
        const auto resets_before_close = resets();
        router_.Close();  // the controller stays up at BtChipReady
        // The close's own reset must have reached the controller (and been
        // answered) before the next reset is scripted to go unanswered.
        if (!Eventually([&] {
              // The state alone would be too early a sign: ResetFirmware reports kBtChipReady
              // before it sends the reset. Scripting NoReply at that moment could hit the close's
              // own reset, and the process would die from SIGKILL without the expected message.
              return router_.GetHalState() == HalState::kBtChipReady &&
                     resets() > resets_before_close;
            })) {
          // This text does not match the expected pattern, so a close that never gets that far
          // fails the test instead of passing as the wanted death.
          LOG(FATAL) << "never reached BtChipReady";
        }
        controller_.Expect(sim::opcode::kReset).NoReply();
        router_.Initialize(stack_);
        std::this_thread::sleep_for(10s);
      },
      "Failed to reset firmware when turning ON BT.");
}

}  // namespace
}  // namespace bluetooth_hal::chip
