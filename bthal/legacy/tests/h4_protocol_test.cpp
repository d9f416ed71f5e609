/*
 * Feeds raw H4 bytes to an H4Protocol and checks which callback receives each packet, what Send
 * writes, and how the stream recovers from an unknown type byte. The protocol writes to a pipe
 * that the tests read back through Written, while received packets are collected in vectors by the
 * callbacks. Which recovery is used depends on switches in the process-wide configuration, set
 * before the bytes are fed. Cases that may kill the process run in a child, and their output is
 * checked afterwards.
 */
#include "bthal/legacy/hci/h4_protocol.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "bluetooth_hal/debug/testing/child_process.h"
#include "bthal/legacy/conf/config.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace android::hardware::bluetooth::hci {
namespace {

using Bytes = std::vector<uint8_t>;

class H4ProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeDir("/data/vendor/bluetooth");
    ASSERT_EQ(pipe(pipe_), 0);
    android::base::SetProperty("ro.build.description", "release-keys");
    // Config::Get() returns a reference to shared state. TearDown writes this copy back, otherwise
    // a switch set by one test would change the recovery path in the next.
    saved_ = conf::Config::Get();
    h4_ = std::make_unique<H4Protocol>(
        pipe_[1], [this](const Bytes& p) { events_.push_back(p); },
        [this](const Bytes& p) { acl_.push_back(p); }, nullptr, nullptr,
        [this](const Bytes& p) { thread_.push_back(p); });
  }
  void TearDown() override {
    conf::Config::Get() = saved_;
    close(pipe_[0]);
    close(pipe_[1]);
  }
  void Feed(const Bytes& bytes) { h4_->ProcessBytes(bytes.data(), bytes.size()); }
  // Does a single read of at most count bytes, so asking for more than expected also reveals
  // surplus output. It blocks if nothing was written, because the write end is still open in this
  // process.
  Bytes Written(size_t count) {
    Bytes bytes(count);
    const ssize_t got = read(pipe_[0], bytes.data(), count);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  conf::Config saved_;
  int pipe_[2] = {-1, -1};
  std::unique_ptr<H4Protocol> h4_;
  std::vector<Bytes> events_, acl_, thread_;
};

TEST_F(H4ProtocolTest, PacketsSplitAnywhereAreDeliveredByType) {
  const Bytes stream = {0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00,        // event
                        0x02, 0x01, 0x20, 0x02, 0x00, 0xAA, 0xBB,        // ACL
                        0x70, 0x00, 0x00, 0x01, 0x00, 0x8A};             // Thread
  // The stream is 20 bytes, so cut runs from 1 to 19 and neither half is empty. A cut of 7 falls
  // between two packets, while 8 separates the ACL type byte from its header, so the parser has to
  // keep its state between calls.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    events_.clear();
    acl_.clear();
    thread_.clear();
    Feed(Bytes(stream.begin(), stream.begin() + cut));
    Feed(Bytes(stream.begin() + cut, stream.end()));
    // The type byte selects the callback and is not part of the delivered packet. Comparing whole
    // vectors also catches a packet delivered twice.
    EXPECT_EQ(events_, std::vector<Bytes>{Bytes({0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00})});
    EXPECT_EQ(acl_, std::vector<Bytes>{Bytes({0x01, 0x20, 0x02, 0x00, 0xAA, 0xBB})});
    EXPECT_EQ(thread_, std::vector<Bytes>{Bytes({0x00, 0x00, 0x01, 0x00, 0x8A})});
  }
}

TEST_F(H4ProtocolTest, SendWritesTypeAndBytes) {
  const Bytes reset = {0x03, 0x0C, 0x00};
  // The result includes the type byte: 1 + 3 = 4.
  EXPECT_EQ(h4_->Send(1, reset.data(), reset.size()), 4u);
  EXPECT_EQ(Written(8), (Bytes{0x01, 0x03, 0x0C, 0x00}));
}

TEST_F(H4ProtocolTest, ResynchronisationDeliversTheCommandComplete) {
  conf::Config::Get().SkipUnimplementedPacket = true;
  // 0x00 is no packet type, so the search moves on to offset 1, where 0x04 starts a complete event
  // with one credit.
  Feed({0x00, 0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  EXPECT_EQ(events_, std::vector<Bytes>{Bytes({0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00})});
  EXPECT_TRUE(capture_.Contains("Found valid packet type [04] at offset 1. Filtered 1 preceding "
                                "invalid bytes: [ 00 ]"));
}

TEST_F(H4ProtocolTest, CandidatesMustLookLikePacketStarts) {
  conf::Config::Get().SkipUnimplementedPacket = true;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // In each case a known type byte follows the bad one at offset 1, but the bytes after it rule it
  // out. The first differs from the accepted packet above just in its credit count, 2 instead of
  // 1. A connection complete has 11 parameter bytes, so a length of 0x0A is refused.
  const Case kCases[] = {
      {"command complete with two credits", {0x00, 0x04, 0x0E, 0x04, 0x02, 0x03, 0x0C, 0x00}},
      {"ACL of an unknown handle", {0x09, 0x02, 0x05, 0x00, 0x01, 0x00, 0xAA}},
      {"Thread with reserved bytes set", {0x09, 0x70, 0x01, 0x00, 0x01, 0x00, 0x8A}},
      {"connection complete of the wrong length", {0x09, 0x04, 0x03, 0x0A, 0x00}},
      {"truncated candidate", {0x09, 0x04}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this, the message logged for an earlier case would satisfy the check for a later
    // one.
    capture_.Clear();
    Feed(c.bytes);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(acl_.empty());
    EXPECT_TRUE(capture_.Contains("drop-for-recovery!"));
  }
}

TEST_F(H4ProtocolTest, SilentRecoveryDropsWithoutConnections) {
  conf::Config::Get().SilentRecoverUnimplementedPacket = true;
  // These are the bytes that resynchronisation recovers under the other switch; here the good
  // event behind the bad byte is dropped as well.
  Feed({0x00, 0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(capture_.Contains(", drop the packet!"));
}

TEST_F(H4ProtocolTest, WithoutSwitchesABadTypeIsReported) {
  const auto result = bluetooth_hal::debug::testing::RunInChild([&] {
    Feed({0x00, 0x04});
    // Reached only if Feed returns, so its absence from the output shows that the process died
    // inside Feed.
    fprintf(stderr, "still running\n");
  });
  EXPECT_TRUE(result.KilledBy(SIGKILL)) << result.output;  // no client: a silent restart
  EXPECT_NE(result.output.find("root inflamed event with error_code: (131), error_info: Host "
                               "Received Unimplemented Packet Type: 0, bytes_read: 2, packet: "
                               "00 04"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("still running"), std::string::npos);
}

TEST_F(H4ProtocolTest, InternalBuildAsksForOneControllerDump) {
  const auto result = bluetooth_hal::debug::testing::RunInChild([&] {
    android::base::SetProperty("ro.build.description", "zorbel-QW3X.240101");
    conf::Config::Get().SkipUnimplementedPacket = true;
    Feed({0x00, 0x04, 0x0E});
    // The second bad packet arrives while recovery is already under way, so it must be dropped
    // without asking for another dump.
    Feed({0x00, 0x04, 0x0E});
    // A command without parameters takes 4 bytes: type, two opcode bytes and a zero length. A
    // repeated request would make this 8.
    fprintf(stderr, "written: %zu\n", Written(16).size());
  });
  EXPECT_TRUE(result.ExitedWith(0)) << result.output;
  EXPECT_NE(result.output.find("Successfully sent 0xfd5b command."), std::string::npos);
  EXPECT_NE(result.output.find("recovery already initiated. Only dropping packet."),
            std::string::npos);
  EXPECT_NE(result.output.find("written: 4\n"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
