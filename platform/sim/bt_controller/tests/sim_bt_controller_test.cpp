#include "platform/sim/bt_controller/sim_bt_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace platform::sim {
namespace {

using namespace std::chrono_literals;

class SimBtControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    host_.reset(platform::OpenPath("/dev/ttySAC16", O_RDWR | O_NOCTTY));
    ASSERT_GE(host_.get(), 0);
  }

  void HostSends(const Packet& packet) {
    ASSERT_EQ(write(host_.get(), packet.data(), packet.size()),
              static_cast<ssize_t>(packet.size()));
  }

  // Reads exactly `size` bytes or fails after 2 s.
  Bytes HostReads(size_t size) {
    Bytes bytes;
    while (bytes.size() < size) {
      pollfd fd = {host_.get(), POLLIN, 0};
      if (poll(&fd, 1, 2000) <= 0) break;
      uint8_t buffer[256];
      const ssize_t count = read(host_.get(), buffer, std::min(sizeof(buffer), size - bytes.size()));
      if (count <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
  }

  bool HostReadsNothingFor(std::chrono::milliseconds time) {
    pollfd fd = {host_.get(), POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(time.count())) == 0;
  }

  testing::TempRoot root_;
  SimBtController controller_;
  android::base::unique_fd host_;
};

TEST_F(SimBtControllerTest, AnswersCommandsByDefault) {
  HostSends(HciReset());
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kReset, 0x00));
  HostSends(ReadBdAddr());
  EXPECT_EQ(HostReads(13),
            CommandComplete(opcode::kReadBdAddr, 0x00, {0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  HostSends(WriteRam(0x00210000, {1, 2, 3}));
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kWriteRam, 0x00));
  HostSends(HciCommand(0x2001));
  EXPECT_EQ(HostReads(7), CommandComplete(0x2001, 0x01));
  EXPECT_EQ(controller_.ReceivedOpcodes(),
            (std::vector<uint16_t>{opcode::kReset, opcode::kReadBdAddr, opcode::kWriteRam, 0x2001}));
}

TEST_F(SimBtControllerTest, ScriptedRepliesAndFaults) {
  controller_.Expect(opcode::kReset).Reply(CommandStatus(opcode::kReset, 0x00)).Delay(20ms);
  controller_.Expect(opcode::kLaunchRam).NoReply();
  HostSends(HciReset());
  EXPECT_EQ(HostReads(7), CommandStatus(opcode::kReset, 0x00));
  HostSends(HciReset());  // the script was used once: default again
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kReset, 0x00));
  HostSends(LaunchRam());
  EXPECT_TRUE(HostReadsNothingFor(50ms));

  controller_.SendToHost({0xde, 0xad});
  EXPECT_EQ(HostReads(2), (Bytes{0xde, 0xad}));
  controller_.SimulateReset();
  EXPECT_EQ(HostReads(4), HardwareError(0x00));

  // A peer that goes away: the host reads end of file, every time.
  controller_.Disconnect();
  for (int i = 0; i < 2; ++i) {
    uint8_t byte;
    EXPECT_EQ(read(host_.get(), &byte, 1), 0);
  }
  EXPECT_LT(write(host_.get(), HciReset().data(), HciReset().size()), 0);  // the line is down
  controller_.SendToHost(HardwareError(0x00));  // ignored
}

TEST_F(SimBtControllerTest, RecordsDataSplitAcrossWrites) {
  const Packet acl = AclPacket(0x0001, {1, 2, 3, 4, 5});
  HostSends(Packet(acl.begin(), acl.begin() + 3));
  HostSends(Packet(acl.begin() + 3, acl.end()));
  HostSends(ScoPacket(0x0002, {9}));
  HostSends(IsoPacket(0x0003, {7, 7}));
  ASSERT_TRUE(controller_.WaitForReceived(3));
  EXPECT_EQ(controller_.Received(),
            (std::vector<Packet>{acl, ScoPacket(0x0002, {9}), IsoPacket(0x0003, {7, 7})}));
  EXPECT_TRUE(HostReadsNothingFor(20ms));  // data gets no reply
}

TEST_F(SimBtControllerTest, BringUpCommandsChangeTheControllerState) {
  HostSends(ReadChipId());
  EXPECT_EQ(HostReads(8), CommandComplete(opcode::kReadChipId, 0x00, {196}));
  controller_.SetChipId(188);
  HostSends(ReadChipId());
  EXPECT_EQ(HostReads(8), CommandComplete(opcode::kReadChipId, 0x00, {188}));

  HostSends(UpdateBaudRate(4000000));
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kUpdateBaudRate, 0x00));
  EXPECT_EQ(controller_.ControllerBaudRate(), 4000000u);
  HostSends(WriteRam(0x00210000, {1, 2}));
  HostSends(WriteRam(0x00210002, {3}));
  HostSends(LaunchRam());
  EXPECT_EQ(HostReads(21).size(), 21u);
  EXPECT_EQ(controller_.PatchRam(), (Bytes{1, 2, 3}));
  EXPECT_EQ(controller_.LaunchCount(), 1);
  EXPECT_EQ(controller_.ControllerBaudRate(), 115200u);  // the patch starts at the default

  HostSends(WriteBdAddr({6, 5, 4, 3, 2, 1}));
  HostSends(SetSleepMode({1, 0x18}));
  EXPECT_EQ(HostReads(14).size(), 14u);
  EXPECT_EQ(controller_.BdAddress(), (Bytes{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(controller_.SleepModeParameters(), (Bytes{1, 0x18}));
  EXPECT_EQ(PatchRecord(opcode::kLaunchRam, {0xFF}), (Bytes{0x4E, 0xFC, 0x01, 0xFF}));
}

TEST_F(SimBtControllerTest, FastDownloadTakesWriteRamWithoutReplies) {
  HostSends(SetDownloadConfig());
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kSetDownloadConfig, 0x00));
  EXPECT_TRUE(controller_.FastDownload());
  HostSends(WriteRam(0x00210000, {1, 2}));
  EXPECT_TRUE(HostReadsNothingFor(30ms));
  HostSends(LaunchRam());
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kLaunchRam, 0x00));
  EXPECT_EQ(controller_.PatchRam(), (Bytes{1, 2}));
  EXPECT_FALSE(controller_.FastDownload());
  HostSends(WriteRam(0x00210000, {3}));  // acknowledged again after the launch
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kWriteRam, 0x00));
}

TEST_F(SimBtControllerTest, LineSpeedMismatchGarblesPackets) {
  termios attributes{};
  ASSERT_EQ(tcgetattr(host_.get(), &attributes), 0);
  cfmakeraw(&attributes);
  cfsetspeed(&attributes, B115200);
  ASSERT_EQ(tcsetattr(host_.get(), TCSANOW, &attributes), 0);
  controller_.SetLineSpeedCheck(true);
  HostSends(UpdateBaudRate(4000000));
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kUpdateBaudRate, 0x00));
  HostSends(HciReset());  // host still at 115200
  EXPECT_TRUE(HostReadsNothingFor(50ms));
  EXPECT_EQ(controller_.GarbledPackets(), 1);
  cfsetspeed(&attributes, B4000000);
  ASSERT_EQ(tcsetattr(host_.get(), TCSANOW, &attributes), 0);
  HostSends(HciReset());
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kReset, 0x00));
}

}  // namespace
}  // namespace platform::sim
