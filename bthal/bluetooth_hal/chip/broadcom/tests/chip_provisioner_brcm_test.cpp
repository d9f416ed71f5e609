/*
 * Runs the Broadcom provisioner against a simulated controller, mostly through a full bring-up of
 * the router. The fixture writes patch files with known contents and a configuration naming them,
 * then compares what the controller received with the bytes it generated. Some tests call a
 * provisioner directly to reach a single step. A bring-up is followed by closing the router and
 * power cycling the controller before the next one, while patch bytes and launch counts are
 * compared with values taken beforehand.
 */
#include "bthal/bluetooth_hal/chip/broadcom/chip_provisioner_brcm.h"

#include <android-base/file.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "bluetooth_hal/chip/async_chip_provisioner.h"
#include "bluetooth_hal/config/firmware_config_loader.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/testing/monitoring_client.h"
#include "bluetooth_hal/hci/testing/sim_router_test.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/testing/fake_android_base_wrapper.h"
#include "bthal/bluetooth_hal/transport/transport_uart_h4_brcm.h"

namespace bluetooth_hal::chip {
namespace {

using namespace std::chrono_literals;
namespace sim = platform::sim;
using sim::Bytes;
using sim::Packet;
using transport::BtRegOnMessage;

constexpr auto kVendorUart = static_cast<transport::TransportType>(101);

class NullStack : public hci::HciRouterCallback {
 public:
  void OnCommandCallback(const hci::HalPacket&) override {}
  void OnPacketCallback(const hci::HalPacket&) override {}
  void OnHalStateChanged(HalState, HalState) override {}
};

// Makes SendCommandAndWait callable from the tests, so that a chip id can be fetched without a
// whole bring-up.
class TestProvisioner : public ChipProvisionerBrcm {
 public:
  TestProvisioner() = default;
  using ChipProvisionerBrcm::SendCommandAndWait;
};

// `records` Write RAM records of `size` data bytes each (pattern from
// `seed`), then Launch RAM unless left out.
Bytes MakePatch(int records, int size, uint8_t seed, Bytes* data, bool launch = true) {
  // The generated data bytes are appended to `data`, which is not cleared first; a caller reusing
  // a buffer has to empty it. The four bytes in front of each record's data are left out of it,
  // because the tests compare it with the patch data alone.
  Bytes file;
  for (int i = 0; i < records; ++i) {
    // The second byte wraps after 255, so with 400 records number 256 repeats the prefix of number
    // 0. The comparison still holds because the data is expected in the order it was sent.
    Bytes parameters = {0x00, static_cast<uint8_t>(i), 0x21, 0x00};
    for (int j = 0; j < size; ++j) {
      // Neighbouring records differ, which makes a lost or swapped record visible. With seed 1,
      // byte 5 of record 2 is 1 + 6 + 5 = 12.
      const auto byte = static_cast<uint8_t>(seed + i * 3 + j);
      parameters.push_back(byte);
      data->push_back(byte);
    }
    const Bytes record = sim::PatchRecord(sim::opcode::kWriteRam, parameters);
    file.insert(file.end(), record.begin(), record.end());
  }
  if (launch) {
    const Bytes record = sim::PatchRecord(sim::opcode::kLaunchRam, {0xFF, 0xFF, 0xFF, 0xFF});
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

constexpr char kFolder[] = "/vendor/firmware/custom/";

class ChipProvisionerBrcmTest : public hci::testing::SimRouterTest<NullStack> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    controller_.SetLineSpeedCheck(true);
    // The coordinator replaces the real Wi-Fi coexistence device with a recorder. The lock is
    // needed because the messages can arrive on a thread other than the one running the test.
    transport::TransportUartH4Brcm::SetRegOnCoordinator([this](BtRegOnMessage message) {
      std::lock_guard<std::mutex> lock(mutex_);
      coex_.push_back(message);
    });
    transport::TransportInterface::RegisterVendorTransport(
        kVendorUart, [] { return std::make_unique<transport::TransportUartH4Brcm>(); });
    // Type 101 first in the list selects packet by packet loading; tests that want batches
    // override it with "[1]".
    UseTransportPriority("[101]");
    // The three files differ in record count, size and seed, so the received bytes show which file
    // was used.
    WritePatch("BCM.hcd", MakePatch(4, 40, 1, &bcm_data_));
    WritePatch("BCM_188_U.hcd", MakePatch(3, 30, 2, &bcm188_data_));
    WritePatch("other.hcd", MakePatch(2, 20, 3, &other_data_));
    // Both transport types, so the selection follows whichever is in use.
    std::string entries;
    for (const char* type : {"101", "1"}) {
      if (!entries.empty()) entries += ",";
      // The setup commands are complete H4 packets in decimal. For example 1, 121, 252, 0 is the
      // command type, opcode 0xFC79 low byte first, and no parameters. Only other.hcd is listed as
      // the firmware file, so the two BCM files can be reached through the vendor path alone.
      entries += std::string(R"({"transport_type": )") + type +
                 R"(, "firmware_folder_name": "/vendor/firmware/custom/",
          "firmware_file_name": ["other.hcd"], "load_mini_drv_delay_ms": 0,
          "launch_ram_delay_ms": 0, "setup_commands": {
            "hci_reset": [1, 3, 12, 0], "hci_read_chip_id": [1, 121, 252, 0],
            "hci_update_chip_baud_rate": [1, 24, 252, 6, 0, 0, 0, 9, 61, 0],
            "hci_download_minidrv": [1, 46, 252, 0], "hci_read_fw_version": [1, 1, 16, 0],
            "hci_setup_low_power_mode": [1, 39, 252, 12, 1, 24, 24, 1, 1, 1, 1, 0, 0, 0, 0, 0]}})";
    }
    ASSERT_TRUE(config::FirmwareConfigLoader::GetLoader().LoadConfigFromString(
        R"({"firmware_configs": [)" + entries + "]}"));
    // The router's bring-up creates its provisioner through this factory, so the class under test
    // must be installed before BringUp.
    AsyncChipProvisioner::SetProvisionerFactory(ChipProvisionerBrcm::Create);
  }
  void TearDown() override {
    // The base is torn down while the recorder is still installed, and the recorder is then
    // removed because it captures this fixture, which is about to be destroyed.
    SimRouterTest::TearDown();
    transport::TransportUartH4Brcm::SetRegOnCoordinator(nullptr);
  }

  void UseTransportPriority(const std::string& list) {
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"low_power_mode_enabled": true, "transport_type_priority": )" + list + "}"));
  }
  void WritePatch(const std::string& name, const Bytes& bytes) {
    root_.WriteFile(std::string(kFolder) + name, std::string(bytes.begin(), bytes.end()));
  }
  // Patch bytes the controller received since `before` bytes.
  Bytes PatchSince(size_t before) {
    // PatchRam keeps growing over several bring-ups, so callers note its size first and compare
    // just the new tail. `before` must not exceed the current size.
    const Bytes all = controller_.PatchRam();
    return Bytes(all.begin() + static_cast<long>(before), all.end());
  }
  // Returns a copy made under the lock, so the caller can examine it while messages may still come
  // in.
  std::vector<BtRegOnMessage> Coex() {
    std::lock_guard<std::mutex> lock(mutex_);
    return coex_;
  }

  util::testing::FakeAndroidBaseWrapper properties_;
  std::mutex mutex_;
  std::vector<BtRegOnMessage> coex_;
  Bytes bcm_data_;
  Bytes bcm188_data_;
  Bytes other_data_;
};

TEST_F(ChipProvisionerBrcmTest, ChipIdChoosesThePatchFile) {
  struct Case {
    uint8_t chip_id;
    const Bytes* data;
  };
  // 196 and 188 take the vendor files. 0x70 is 112, neither of the two, and so falls back to the
  // base with the configured other.hcd.
  const Case cases[] = {{196, &bcm_data_}, {188, &bcm188_data_}, {0x70, &other_data_}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.chip_id));
    controller_.SetChipId(c.chip_id);
    // Both values are taken before the bring-up, so each round checks its own download and not
    // those of earlier rounds.
    const size_t before = controller_.PatchRam().size();
    const int launches = controller_.LaunchCount();
    BringUp();
    EXPECT_EQ(transport::TransportInterface::GetTransportType(), kVendorUart);
    EXPECT_EQ(PatchSince(before), *c.data);
    EXPECT_EQ(controller_.LaunchCount(), launches + 1);
    EXPECT_EQ(controller_.GarbledPackets(), 0);
    EXPECT_EQ(nodes_.BluetoothRfkillState(), "1");
    EXPECT_TRUE(capture_.Contains("OnCommandCallback: Chip id " + std::to_string(c.chip_id),
                                  android::base::INFO, "bluetooth_hal.chip_provisioner.brcm"));
    router_.Close();
    controller_.PowerCycle();
  }
  EXPECT_TRUE(capture_.Contains("WriteFwPatchramPacket: Using by packet firmware data loading."));
  // Power off before on at every open, off again at close.
  const std::vector<BtRegOnMessage> session = {
      BtRegOnMessage::kCmdBtBeforeRegOff, BtRegOnMessage::kCmdBtAfterRegOff,
      BtRegOnMessage::kCmdBtBeforeRegOn,  BtRegOnMessage::kCmdBtAfterRegOn,
      BtRegOnMessage::kCmdBtBeforeRegOff, BtRegOnMessage::kCmdBtAfterRegOff};
  const auto coex = Coex();
  // Three chip ids give three open and close rounds of six messages, 18 in all; the first round is
  // then checked for its order.
  ASSERT_EQ(coex.size(), 3 * session.size());
  EXPECT_EQ(std::vector<BtRegOnMessage>(coex.begin(), coex.begin() + 6), session);
}

TEST_F(ChipProvisionerBrcmTest, AccumulatedBatchesHoldWholeCommandsWithinTheLimit) {
  UseTransportPriority("[1]");
  Bytes data;
  // Each record is 1 + 3 + 4 + 200 = 208 bytes as an H4 command. 157 of them make 32656 bytes and
  // one more would pass 32768, so 400 records need batches of 157, 157 and 86.
  WritePatch("BCM.hcd", MakePatch(400, 200, 5, &data));  // about 83 KB
  // Sees every Write RAM the host writes (whole batches in accumulation mode).
  auto watcher = hci::MakeRouterClient<hci::testing::MonitoringClient>(
      hci::HciMonitor(hci::HciMonitorType::kCommand, sim::opcode::kWriteRam,
                      hci::PacketDirection::kHostToController),
      hci::MonitorMode::kMonitor);
  BringUp();
  EXPECT_TRUE(capture_.Contains("Using by acuumulation firmware data loading."));
  EXPECT_EQ(controller_.PatchRam(), data);
  EXPECT_EQ(controller_.LaunchCount(), 1);
  const auto batches = watcher->Seen();
  ASSERT_GE(batches.size(), 3u);
  size_t records = 0;
  for (const Packet& batch : batches) {
    EXPECT_LE(batch.size(), ChipProvisionerBrcm::kMaxBatchSize);
    size_t offset = 0;
    // Walks the batch command by command: 4 bytes of type, opcode and length, then as many
    // parameters as the length byte says. A record of this patch advances the offset by 4 + 204 =
    // 208.
    while (offset + 4 <= batch.size()) {
      ASSERT_EQ(batch[offset], 0x01);
      ASSERT_EQ(sim::OpcodeOf(Packet(batch.begin() + static_cast<long>(offset), batch.end())),
                sim::opcode::kWriteRam);  // Launch RAM never rides in a batch
      offset += 4 + batch[offset + 3];
      ++records;
    }
    // Ending exactly on the batch size proves that no command was cut in two at the end of a
    // batch.
    EXPECT_EQ(offset, batch.size());
  }
  EXPECT_EQ(records, 400u);
}

TEST_F(ChipProvisionerBrcmTest, LaunchRamWaitIsNotUsedUpByTheBatchCompletions) {
  // A command time-out that any single answer meets even on a loaded
  // machine, and a controller that takes longer than that to answer the
  // batches' Write RAM records ahead of Launch RAM.
  AsyncChipProvisioner::SetProvisionerFactory([] {
    return hci::MakeRouterClient<ChipProvisionerBrcm>(config::FirmwareConfigLoader::GetLoader(),
                                                      1000ms);
  });
  UseTransportPriority("[1]");
  Bytes data;
  WritePatch("BCM.hcd", MakePatch(60, 100, 7, &data));
  // 60 answers delayed by 30 ms take about 1800 ms, longer than the 1000 ms time-out. The 60
  // records of 108 bytes fit in one batch, so Launch RAM is sent while most of these answers are
  // still due, and its wait must not run out on them.
  for (int i = 0; i < 60; ++i) controller_.Expect(sim::opcode::kWriteRam).Delay(30ms);
  BringUp();
  EXPECT_EQ(controller_.PatchRam(), data);
  EXPECT_EQ(controller_.LaunchCount(), 1);
  // The data could arrive even if a wait had timed out, so the log is checked as well.
  EXPECT_FALSE(capture_.Contains("Command timeout waiting for"));
}

TEST_F(ChipProvisionerBrcmTest, CloseDuringBringUpStopsItAndTheNextInitializeStartsClean) {
  // Points where the bring-up waits on the controller: each command is held
  // back (no reply), the stack closes while it waits.
  const uint16_t kHeldBack[] = {sim::opcode::kReset, sim::opcode::kReadChipId,
                                sim::opcode::kUpdateBaudRate, sim::opcode::kWriteRam,
                                sim::opcode::kLaunchRam, sim::opcode::kReadLocalVersion,
                                sim::opcode::kSetSleepMode};
  for (uint16_t opcode : kHeldBack) {
    SCOPED_TRACE(opcode);
    capture_.Clear();
    controller_.Expect(opcode).NoReply();
    // Commands from earlier rounds are skipped by starting the search here; otherwise an opcode
    // seen before would end the wait at once.
    const size_t before = controller_.Received().size();
    ASSERT_TRUE(router_.Initialize(stack_));
    // Close must come while the bring-up is waiting for the withheld reply, so the test first
    // waits until the controller has received that command.
    ASSERT_TRUE(util::testing::Eventually([&] {
      const auto received = controller_.Received();
      for (size_t i = before; i < received.size(); ++i) {
        if (sim::OpcodeOf(received[i]) == opcode) return true;
      }
      return false;
    }));
    router_.Close();
    // Close joined the bring-up: it has already given up, and nothing of it
    // reaches the controller or the HAL state any more.
    EXPECT_TRUE(capture_.Contains("DownloadFirmware: Bring-up cancelled in state"));
    EXPECT_EQ(router_.GetHalState(), HalState::kShutdown);
    const size_t after_close = controller_.Received().size();
    controller_.PowerCycle();
    BringUp();
    // A time-out here would mean that a reply still held back, or state left from the cancelled
    // attempt, had disturbed the second bring-up.
    EXPECT_FALSE(capture_.Contains("Command timeout waiting for"));
    EXPECT_FALSE(capture_.Contains("Invalid Bluetooth HAL state changed!"));
    EXPECT_GT(controller_.Received().size(), after_close);
    router_.Close();
    controller_.PowerCycle();
  }
  // Closing after arbitrary stretches of the bring-up.
  for (const auto delay : {0ms, 5ms, 10ms, 20ms, 40ms, 80ms, 150ms}) {
    SCOPED_TRACE(delay.count());
    ASSERT_TRUE(router_.Initialize(stack_));
    std::this_thread::sleep_for(delay);
    router_.Close();
    EXPECT_EQ(router_.GetHalState(), HalState::kShutdown);
    controller_.PowerCycle();
  }
  BringUp();
  EXPECT_EQ(controller_.GarbledPackets(), 0);
}

TEST_F(ChipProvisionerBrcmTest, PatchWithoutLaunchRamFails) {
  for (const char* priority : {"[101]", "[1]"}) {
    SCOPED_TRACE(priority);
    UseTransportPriority(priority);
    // The complete patch is still in place here, so this bring-up succeeds and leaves a working
    // link for the provisioner created next.
    BringUp();
    auto provisioner = hci::MakeRouterClient<TestProvisioner>();
    // The new provisioner starts with chip id 0 and would take the base's path; reading the id
    // first puts it on the vendor path.
    ASSERT_TRUE(provisioner->SendCommandAndWait(hci::HalPacket(sim::ReadChipId())));
    ASSERT_EQ(provisioner->GetChipId(), 196);
    Bytes data;
    // Three records of 18 bytes stay far below the batch limit. In batch mode the reader therefore
    // meets the end of the file while still filling its first batch, and returns nothing.
    WritePatch("BCM.hcd", MakePatch(3, 10, 9, &data, /*launch=*/false));
    const size_t before = controller_.PatchRam().size();
    capture_.Clear();
    EXPECT_FALSE(provisioner->WriteFwPatchramPacket());
    EXPECT_TRUE(capture_.Contains("WriteFwPatchramPacket: Unabled to read firmware data.",
                                  android::base::ERROR));
    // A command behind the records: once it is answered, the controller has
    // seen everything written before it.
    ASSERT_TRUE(provisioner->SendCommandAndWait(hci::HalPacket(sim::ReadChipId())));
    // Packet by packet the records went out; an unfinished batch never does.
    EXPECT_EQ(PatchSince(before), std::string(priority) == "[101]" ? data : Bytes{});
    router_.Close();
    // MakePatch appends, so the old bytes must go before the complete file is written again for
    // the next round.
    bcm_data_.clear();
    WritePatch("BCM.hcd", MakePatch(4, 40, 1, &bcm_data_));
    controller_.PowerCycle();
  }
}

TEST_F(ChipProvisionerBrcmTest, ChipIdOnlyFromASuccessfulChipIdReply) {
  TestProvisioner provisioner;
  struct Step {
    Packet event;
    int chip_id;
  };
  // The steps share one provisioner and build on each other: the failed reply, the reply to
  // another command and the one without an id byte must all leave 188 standing, and the last one
  // replaces it.
  const Step steps[] = {
      {sim::CommandComplete(sim::opcode::kReadChipId, 0x00, {188}), 188},
      {sim::CommandComplete(sim::opcode::kReadChipId, 0x01, {196}), 188},
      {sim::CommandComplete(sim::opcode::kReset, 0x00, {196}), 188},
      {sim::CommandComplete(sim::opcode::kReadChipId, 0x00), 188},  // no chip id byte
      {sim::CommandComplete(sim::opcode::kReadChipId, 0x00, {196}), 196},
  };
  for (const Step& step : steps) {
    provisioner.OnCommandCallback(hci::HalPacket(step.event));
    EXPECT_EQ(provisioner.GetChipId(), step.chip_id);
  }
}

TEST_F(ChipProvisionerBrcmTest, MissingVendorFileIsNamedWithTheConfiguredFolder) {
  TestProvisioner provisioner;
  // Feeds the reply in directly; the id 188 selects BCM_188_U.hcd, which is then deleted.
  provisioner.OnCommandCallback(
      hci::HalPacket(sim::CommandComplete(sim::opcode::kReadChipId, 0x00, {188})));
  ASSERT_EQ(unlink(root_.HostPath("/vendor/firmware/custom/BCM_188_U.hcd").c_str()), 0);
  // The same relative name in the working directory must not be used.
  EXPECT_FALSE(provisioner.WriteFwPatchramPacket());
  // The log names the device path with the configured folder, not the host path it was resolved
  // to.
  EXPECT_TRUE(capture_.Contains(
      "ResetFirmwareDataLoadingState: Cannot open firmware file: "
      "/vendor/firmware/custom/BCM_188_U.hcd.",
      android::base::ERROR, "bluetooth_hal.chip_provisioner.brcm"));
  EXPECT_TRUE(capture_.Contains("WriteFwPatchramPacket: Failed to load firmware data."));
}

TEST_F(ChipProvisionerBrcmTest, SampleFilesBringTheSimulatedControllerUp) {
  // Copies the sample files into the test root, since the paths are resolved there. LoadConfig
  // then reads the copied configuration in place of the string given in SetUp.
  for (const char* path :
       {"/vendor/etc/bluetooth/firmware_config.json", "/vendor/firmware/brcm/BCM.hcd",
        "/vendor/firmware/brcm/BCM_188_U.hcd"}) {
    std::string content;
    ASSERT_TRUE(android::base::ReadFileToString(std::string(HOST_ROOT_DIR) + path, &content));
    root_.WriteFile(path, content);
  }
  ASSERT_TRUE(config::FirmwareConfigLoader::GetLoader().LoadConfig());
  root_.WriteFile("/mnt/vendor/persist/bluetooth/bdaddr.txt", "00:1A:7D:DA:71:13\n");
  for (uint8_t chip_id : {196, 188}) {
    SCOPED_TRACE(static_cast<int>(chip_id));
    controller_.SetChipId(chip_id);
    const int launches = controller_.LaunchCount();
    BringUp();
    EXPECT_EQ(controller_.LaunchCount(), launches + 1);
    EXPECT_EQ(controller_.GarbledPackets(), 0);
    // The controller holds the address with its lowest byte first, so these bytes are the reverse
    // of the text in the file.
    EXPECT_EQ(controller_.BdAddress(), (Bytes{0x13, 0x71, 0xDA, 0x7D, 0x1A, 0x00}));
    EXPECT_EQ(controller_.SleepModeParameters(), (Bytes{1, 24, 24, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
    router_.Close();
    controller_.PowerCycle();
  }
  EXPECT_FALSE(controller_.PatchRam().empty());
}

}  // namespace
}  // namespace bluetooth_hal::chip
