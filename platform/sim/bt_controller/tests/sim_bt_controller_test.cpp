/*
 * Drives the simulated controller from the host's side of the line: each test writes H4 packets to
 * the terminal, reads back the exact reply bytes, then checks the state the controller recorded.
 * The first fixture opens the terminal in its setup and supplies helpers that read by byte count
 * or by event. Reading a reply also serves as synchronisation, because the controller answers on
 * its own thread; where no reply is due, a test waits for a packet count or for a quiet period.
 * The second fixture leaves opening the line to its test.
 */
#include "platform/sim/bt_controller/sim_bt_controller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/bt_controller/phone_controller_profile.h"

namespace platform::sim {
namespace {

using namespace std::chrono_literals;

class SimBtControllerTest : public ::testing::Test {
 protected:
  // The link at the device path exists only if the controller came up, so that is checked before
  // the open. O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
  // terminal.
  void SetUp() override {
    ASSERT_TRUE(controller_.ok());
    host_.reset(platform::OpenPath("/dev/ttySAC16", O_RDWR | O_NOCTTY));
    ASSERT_GE(host_.get(), 0);
  }

  // A failed assertion here returns from this helper only; the test that called it carries on and
  // then usually fails at its next read.
  void HostSends(const Packet& packet) {
    ASSERT_EQ(write(host_.get(), packet.data(), packet.size()),
              static_cast<ssize_t>(packet.size()));
  }

  // Reads exactly `size` bytes or fails after 2 s.
  Bytes HostReads(size_t size) {
    Bytes bytes;
    while (bytes.size() < size) {
      pollfd fd = {host_.get(), POLLIN, 0};
      // The limit applies to each wait, not to the whole read, so data that trickles in extends
      // it. On a timeout or end of file the bytes read so far are returned, and the caller sees
      // the shortfall when it compares.
      if (poll(&fd, 1, 2000) <= 0) break;
      uint8_t buffer[256];
      // Asking for no more than what is missing leaves the following bytes in the terminal. Tests
      // that expect several events in a row depend on this, as a larger read would swallow the
      // start of the next event.
      const ssize_t count = read(host_.get(), buffer, std::min(sizeof(buffer), size - bytes.size()));
      if (count <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
  }

  // Reads one whole event (type, code, length, parameters).
  Packet HostReadsEvent() {
    Packet event = HostReads(3);
    // A short header is returned as it is, because event[2], the parameter length, can be read
    // only when all three bytes came. For the 7-byte reply to a Reset that length is 4, so the
    // second read takes the remaining four bytes.
    if (event.size() != 3) return event;
    const Bytes parameters = HostReads(event[2]);
    event.insert(event.end(), parameters.begin(), parameters.end());
    return event;
  }

  // Only a poll that times out counts as silence. Waiting bytes, a hang-up and a poll error all
  // give false.
  bool HostReadsNothingFor(std::chrono::milliseconds time) {
    pollfd fd = {host_.get(), POLLIN, 0};
    return poll(&fd, 1, static_cast<int>(time.count())) == 0;
  }

  // The order of these members matters: the temporary root must be in place before the controller
  // makes its link under it, and destruction runs backwards, closing the host's descriptor first
  // and removing the root last.
  testing::TempRoot root_;
  SimBtController controller_;
  android::base::unique_fd host_;
};

TEST_F(SimBtControllerTest, AnswersCommandsByDefault) {
  HostSends(HciReset());
  // Seven bytes make up a Command Complete without return parameters: packet type, event code,
  // length, command credit, two opcode bytes and the status. Return parameters add to that, so the
  // six-byte address below makes 13.
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kReset, 0x00));
  HostSends(ReadBdAddr());
  EXPECT_EQ(HostReads(13),
            CommandComplete(opcode::kReadBdAddr, 0x00, {0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
  HostSends(WriteRam(0x00210000, {1, 2, 3}));
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kWriteRam, 0x00));
  HostSends(HciCommand(0x2005, {1, 2, 3, 4, 5, 6}));  // LE Set Random Address: not modelled
  EXPECT_EQ(HostReads(7), CommandComplete(0x2005, 0x01));
  // The refused opcode is in the list too: recording does not depend on whether a command is
  // modelled.
  EXPECT_EQ(controller_.ReceivedOpcodes(),
            (std::vector<uint16_t>{opcode::kReset, opcode::kReadBdAddr, opcode::kWriteRam, 0x2005}));
}

TEST_F(SimBtControllerTest, ScriptedRepliesAndFaults) {
  // Scripts have to be in place before the command is sent, since the reader thread may handle it
  // as soon as it is written.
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
  // Three bytes cover the packet type and the handle but not the length field, so the controller
  // must keep the fragment without yet knowing how long the packet will be.
  HostSends(Packet(acl.begin(), acl.begin() + 3));
  HostSends(Packet(acl.begin() + 3, acl.end()));
  HostSends(ScoPacket(0x0002, {9}));
  HostSends(IsoPacket(0x0003, {7, 7}));
  // Data packets give the host nothing to read, so the test waits on the recorded count before it
  // compares the contents.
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
  // Three replies of seven bytes each. Reading them all ensures that both writes and the launch
  // have been handled before the state is checked.
  EXPECT_EQ(HostReads(21).size(), 21u);
  // The bytes of the two writes are joined in order of arrival, {1, 2} and then {3}; their
  // addresses play no part in the result.
  EXPECT_EQ(controller_.PatchRam(), (Bytes{1, 2, 3}));
  EXPECT_EQ(controller_.LaunchCount(), 1);
  EXPECT_EQ(controller_.ControllerBaudRate(), 115200u);  // the patch starts at the default

  HostSends(WriteBdAddr({6, 5, 4, 3, 2, 1}));
  HostSends(SetSleepMode({1, 0x18}));
  EXPECT_EQ(HostReads(14).size(), 14u);
  EXPECT_EQ(controller_.BdAddress(), (Bytes{6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(controller_.SleepModeParameters(), (Bytes{1, 0x18}));
  // A patch record carries no packet type byte: it starts with the opcode, low byte first (0xFC4E
  // becomes 4E FC), followed by the parameter length 1 and the parameter FF.
  EXPECT_EQ(PatchRecord(opcode::kLaunchRam, {0xFF}), (Bytes{0x4E, 0xFC, 0x01, 0xFF}));
}

TEST_F(SimBtControllerTest, FastDownloadTakesWriteRamWithoutReplies) {
  HostSends(SetDownloadConfig());
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kSetDownloadConfig, 0x00));
  EXPECT_TRUE(controller_.FastDownload());
  HostSends(WriteRam(0x00210000, {1, 2}));
  EXPECT_TRUE(HostReadsNothingFor(30ms));
  HostSends(LaunchRam());
  // The next seven bytes belong to the launch, which also shows that no late reply to the Write
  // RAM was queued ahead of it.
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kLaunchRam, 0x00));
  EXPECT_EQ(controller_.PatchRam(), (Bytes{1, 2}));
  EXPECT_FALSE(controller_.FastDownload());
  HostSends(WriteRam(0x00210000, {3}));  // acknowledged again after the launch
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kWriteRam, 0x00));
}

TEST_F(SimBtControllerTest, PowerCycleDropsAPartlyReceivedPacket) {
  const Packet iso = IsoPacket(0x0001, Bytes(100, 0x01));
  HostSends(Packet(iso.begin(), iso.begin() + 40));  // cut off by the power switch
  // The pause gives the reader time to take in the 40 bytes, so that the power cycle meets a
  // half-assembled packet and not just unread input on the line.
  ASSERT_TRUE(HostReadsNothingFor(20ms));
  controller_.PowerCycle();
  HostSends(HciReset());
  // The fragment still lacks more than 60 bytes. Had it survived the power cycle, the four bytes
  // of this Reset would have been taken as its payload and no reply would come.
  EXPECT_EQ(HostReads(7), CommandComplete(opcode::kReset, 0x00));
  EXPECT_EQ(controller_.Received(), std::vector<Packet>{HciReset()});
}

TEST_F(SimBtControllerTest, LineSpeedMismatchGarblesPackets) {
  termios attributes{};
  ASSERT_EQ(tcgetattr(host_.get(), &attributes), 0);
  // Raw mode stops the terminal layer from translating or echoing bytes, which would alter binary
  // packets. The host's speed is set to the controller's starting rate before the check is turned
  // on, so the first command gets through.
  cfmakeraw(&attributes);
  cfsetspeed(&attributes, B115200);
  ASSERT_EQ(tcsetattr(host_.get(), TCSANOW, &attributes), 0);
  controller_.SetLineSpeedCheck(true);
  // This command is sent and answered at 115200; the controller changes speed only afterwards.
  // From then on the host is the one at the wrong speed until it is set to 4000000 below.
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

TEST_F(SimBtControllerTest, AnswersTheStackBringUpOfABluetooth53PhoneController) {
  // Multi-byte values are least significant byte first. In the Read Buffer Size row, FD 03 is an
  // ACL length of 1021, 120 the SCO length, 8 0 means 8 ACL packets and 12 0 means 12 SCO packets.
  // In the data length row, FB 00 is 251 bytes and 90 42 is 17040 microseconds.
  const struct {
    Packet command;
    Bytes returned;  // return parameters after the status
  } kRows[] = {
      {ReadLocalVersion(), {0x0C, 0x34, 0x12, 0x0C, 0x0F, 0x00, 0x21, 0x43}},
      {HciCommand(opcode::kReadLocalSupportedFeatures),
       {0xBF, 0xFE, 0x0F, 0xFE, 0xDB, 0xFF, 0x7B, 0x87}},
      {HciCommand(opcode::kReadBufferSize), {0xFD, 0x03, 120, 8, 0, 12, 0}},
      {HciCommand(opcode::kLeReadBufferSize), {0xFB, 0x00, 8}},
      {HciCommand(opcode::kLeReadBufferSizeV2), {0xFB, 0x00, 8, 0xE4, 0x03, 8}},
      {HciCommand(opcode::kLeReadLocalSupportedFeatures), {0xFF, 0x7F, 0x01, 0xFF, 0x01, 0, 0, 0}},
      {HciCommand(opcode::kLeReadNumberOfSupportedAdvertisingSets), {16}},
      {HciCommand(opcode::kLeReadResolvingListSize), {8}},
      {HciCommand(opcode::kLeReadMaximumDataLength),
       {0xFB, 0x00, 0x90, 0x42, 0xFB, 0x00, 0x90, 0x42}},
      {HciCommand(opcode::kSetEventMask, {0xFF, 0xFF, 0xFB, 0xFF, 0x07, 0xF8, 0xBF, 0x3D}), {}},
      {HciCommand(opcode::kLeSetEventMask, {0x7F, 0x1A, 0x0E, 0, 0, 0, 0, 0}), {}},
      {HciCommand(opcode::kReadLoopbackMode), {0}},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(OpcodeOf(row.command));
    HostSends(row.command);
    EXPECT_EQ(HostReadsEvent(), CommandComplete(OpcodeOf(row.command), 0x00, row.returned));
  }
  EXPECT_EQ(controller_.EventMask(), (Bytes{0xFF, 0xFF, 0xFB, 0xFF, 0x07, 0xF8, 0xBF, 0x3D}));
  EXPECT_EQ(controller_.LeEventMask(), (Bytes{0x7F, 0x1A, 0x0E, 0, 0, 0, 0, 0}));

  // LE features a phone stack looks for.
  for (int bit : {profile::le_feature::kLlPrivacy, profile::le_feature::k2mPhy,
                  profile::le_feature::kCodedPhy, profile::le_feature::kExtendedAdvertising}) {
    EXPECT_TRUE(profile::HasFeatureBit(profile::kLeFeatures, bit)) << bit;
  }
  // Every modelled command is marked supported, at its place in the mask.
  HostSends(HciCommand(opcode::kReadLocalSupportedCommands));
  const Packet commands = HostReadsEvent();
  // The seven bytes up to and including the status come before the 64-byte command mask, so the
  // mask starts at index 7. The size is asserted first because the indexing below relies on it.
  ASSERT_EQ(commands.size(), 7u + 64u);
  const Bytes mask(commands.begin() + 7, commands.end());
  // The exact comparison also shows that no other command in this byte is marked; the check on
  // byte 25 looks at its low three bits only.
  EXPECT_EQ(mask[5], 0xC0);  // Set Event Mask, Reset
  EXPECT_EQ(mask[25] & 0x07, 0x07);  // LE Set Event Mask, LE Read Buffer Size, LE features
  for (const auto& [command, position] : profile::kSupportedCommandBits) {
    EXPECT_TRUE(profile::IsCommandSupported(mask, command)) << command;
  }

  // A Reset brings the masks back to their defaults.
  HostSends(HciReset());
  EXPECT_EQ(HostReadsEvent(), CommandComplete(opcode::kReset, 0x00));
  // The default has just the low five bits set, so the 0x1A and 0x0E written earlier in the test
  // are gone.
  EXPECT_EQ(controller_.LeEventMask(), (Bytes{0x1F, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SimBtControllerTest, WrongParameterLengthOrValueIsRefused) {
  const struct {
    Packet command;
    uint8_t status;
  } kRows[] = {
      {HciCommand(opcode::kSetEventMask, {0xFF}), 0x12},
      {HciCommand(opcode::kReadBufferSize, {0x00}), 0x12},
      {HciCommand(opcode::kWriteLoopbackMode), 0x12},
      {WriteLoopbackMode(0x02), 0x11},  // remote loopback needs a peer
      {WriteLoopbackMode(0x03), 0x12},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(OpcodeOf(row.command));
    HostSends(row.command);
    EXPECT_EQ(HostReadsEvent(), CommandComplete(OpcodeOf(row.command), row.status));
  }
  // A refused command must leave no trace: loopback is still off, and the event mask still has its
  // default, the low 45 bits (five bytes of FF plus 1F), despite the one-byte Set Event Mask.
  EXPECT_EQ(controller_.LoopbackMode(), 0);
  EXPECT_EQ(controller_.EventMask(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0}));
}

TEST_F(SimBtControllerTest, LocalLoopbackReturnsCommandsAndData) {
  const Bytes address(profile::kBdAddr.begin(), profile::kBdAddr.end());
  HostSends(WriteLoopbackMode(0x01));
  EXPECT_EQ(HostReadsEvent(), CommandComplete(opcode::kWriteLoopbackMode, 0x00));
  // The order is fixed: the reply to the command comes first, then the ACL connection (link type
  // 1), then the SCO connection (link type 0). Each must be read here, or it would be taken for
  // the answer to a later command.
  EXPECT_EQ(HostReadsEvent(),
            ConnectionComplete(0x00, SimBtController::kLoopbackAclHandle, address, 0x01));
  EXPECT_EQ(HostReadsEvent(),
            ConnectionComplete(0x00, SimBtController::kLoopbackScoHandle, address, 0x00));

  // With its three-byte command header this command is 258 bytes long, more than the 255 parameter
  // bytes an event can carry, so the last three bytes do not come back.
  const Packet long_command = HciCommand(0xFC4C, Bytes(255, 0xAB));
  for (const Packet& command :
       {ReadLocalVersion(), HciCommand(opcode::kSetEventMask, Bytes(8, 0x01)), long_command}) {
    SCOPED_TRACE(OpcodeOf(command));
    HostSends(command);
    const Packet event = HostReadsEvent();
    EXPECT_EQ(event, LoopbackCommand(command));
    ASSERT_GE(event.size(), 3u);
    EXPECT_EQ(event[1], kLoopbackCommandEvent);
  }
  EXPECT_EQ(LoopbackCommand(long_command).size(), 3u + 255u);  // cut to what an event holds
  // The Set Event Mask in the loop was returned to the host and not carried out, so the mask is
  // still the default.
  EXPECT_EQ(controller_.EventMask(), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0}));

  // The exempt commands are answered; data comes back as it went.
  HostSends(HciCommand(opcode::kReadLoopbackMode));
  EXPECT_EQ(HostReadsEvent(), CommandComplete(opcode::kReadLoopbackMode, 0x00, {0x01}));
  const Packet acl = AclPacket(SimBtController::kLoopbackAclHandle, {1, 2, 3});
  HostSends(acl);
  EXPECT_EQ(HostReads(acl.size()), acl);
  const Packet sco = ScoPacket(SimBtController::kLoopbackScoHandle, {4, 5});
  HostSends(sco);
  EXPECT_EQ(HostReads(sco.size()), sco);

  HostSends(WriteLoopbackMode(0x00));
  EXPECT_EQ(HostReadsEvent(), CommandComplete(opcode::kWriteLoopbackMode, 0x00));
  // Both handles go down after the reply, in the order they came up. Reason 0x16 means that the
  // connection was ended by the local host.
  EXPECT_EQ(HostReadsEvent(), DisconnectionComplete(SimBtController::kLoopbackAclHandle, 0x16));
  EXPECT_EQ(HostReadsEvent(), DisconnectionComplete(SimBtController::kLoopbackScoHandle, 0x16));
  HostSends(ReadLocalVersion());
  // 0x0E is the Command Complete event: the same command that was looped back earlier is now
  // answered again.
  EXPECT_EQ(HostReadsEvent()[1], 0x0E);
  // The packet that was echoed before now gets no answer, as data is only recorded once loopback
  // is off.
  HostSends(acl);
  EXPECT_TRUE(HostReadsNothingFor(30ms));
}

}  // namespace
}  // namespace platform::sim

namespace platform::sim {
namespace {

class SimBtControllerFlowTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  SimBtController controller_;
};

TEST_F(SimBtControllerFlowTest, CountsCommandsSentBeforeTheReply) {
  ASSERT_TRUE(controller_.ok());
  android::base::unique_fd host(platform::OpenPath("/dev/ttySAC16", O_RDWR | O_NOCTTY));
  ASSERT_GE(host.get(), 0);
  controller_.Expect(opcode::kReset).Delay(std::chrono::milliseconds(100));
  Packet both = HciReset();
  const Packet name = HciCommand(opcode::kReadLocalName);
  both.insert(both.end(), name.begin(), name.end());
  // A single write puts both commands on the line together, so the second is already waiting when
  // the delayed reply to the first goes out. Nothing follows the second, which is why the count is
  // 1 and not 2.
  ASSERT_EQ(write(host.get(), both.data(), both.size()), static_cast<ssize_t>(both.size()));
  // Packets are handled in order, so once the second is recorded the first has been answered and
  // its overlap counted.
  ASSERT_TRUE(controller_.WaitForReceived(2));
  EXPECT_EQ(controller_.OverlappingCommands(), 1);  // the reset's reply came too late
}

}  // namespace
}  // namespace platform::sim
