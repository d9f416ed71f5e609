/*
 * Tests the path from a kernel notification to a copied log buffer: netlink bytes are split into
 * names, each name is checked, and the file of that name under /dev is copied to an activity file.
 * The parsing functions are tested directly with hand-made byte strings. The monitor thread runs
 * against a simulated kernel: it registers first, then handles messages until it is stopped.
 * Dumping also limits how many activity files are kept.
 */
#include "bthal/legacy/debug/netlink_monitor.h"

#include <android-base/file.h>
#include <android-base/properties.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "bthal/legacy/debug/debug_central.h"
#include "bthal/legacy/hci/hci_flow_control.h"
#include "platform/logcapture/log_capture.h"
#include "platform/netlink/netlink_socket.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/netlink_kernel/sim_netlink_kernel.h"

namespace android::hardware::bluetooth::V1_1::velkhost::debug {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::sim::SimNetlinkKernel;

// Adds no padding, so callers must supply the alignment bytes between messages themselves.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(NetlinkMessagesTest, NamesOfOneReception) {
  Bytes two_messages = Concat({SimNetlinkKernel::Notification("logbuffer_a"),  // 28: aligned
                               {0}, SimNetlinkKernel::Notification("b")});
  // Removes the zero inserted above. A 16-byte header plus 11 characters and a terminator makes
  // 28, so the next header must start right there; a leftover byte would shift it.
  two_messages.erase(two_messages.begin() + 28);  // 28 is a multiple of 4 already
  Bytes odd = SimNetlinkKernel::Notification("abc");  // 20 bytes
  odd.resize(odd.size() - 1);                          // 19: padded to 20 in the stream
  odd.push_back(0);
  Bytes short_length = SimNetlinkKernel::Notification("x");
  // Byte 0 is the low byte of the message length. 8 is less than the 16-byte header, so the length
  // cannot be used to find the next message and the walk must stop.
  short_length[0] = 8;
  Bytes too_long = SimNetlinkKernel::Notification("y");
  // Claims 200 bytes where the buffer holds 16 + 2 = 18, so trusting the length would read past
  // the end.
  too_long[0] = 200;
  // The name has no terminator and its message ends after 20 bytes. A reader looking for a zero
  // would run on and return "nametail".
  Bytes unterminated = SimNetlinkKernel::Message(3, {'n', 'a', 'm', 'e'});
  unterminated.insert(unterminated.end(), {'t', 'a', 'i', 'l'});  // beyond its message
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::string> names;
  };
  // Type 3 messages carry names. In the aligned case the first message is 16 + 3 = 19 bytes long,
  // and one zero pads it so that the next starts at 20. A bare header still yields an empty name,
  // which is refused later, while 15 bytes are too few for a header and yield nothing.
  const Case kCases[] = {
      {"one", SimNetlinkKernel::Notification("logbuffer_btlpm"), {"logbuffer_btlpm"}},
      {"two in a row", two_messages, {"logbuffer_a", "b"}},
      {"aligned advance", Concat({SimNetlinkKernel::Message(3, {'a', 'b', 0}), {0},
                                  SimNetlinkKernel::Notification("c")}),
       {"ab", "c"}},
      {"other types skipped", Concat({SimNetlinkKernel::Message(2, {1, 2, 3, 4}),
                                      SimNetlinkKernel::Notification("c")}),
       {"c"}},
      {"length 8 ends the walk", Concat({short_length, SimNetlinkKernel::Notification("c")}), {}},
      {"length past the end", too_long, {}},
      {"name bounded by its message", unterminated, {"name"}},
      {"empty name", SimNetlinkKernel::Notification(""), {""}},
      {"header only", SimNetlinkKernel::Message(3, {}), {""}},
      {"below a header", Bytes(15, 0), {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NetlinkLogBufferNames(c.bytes.data(), c.bytes.size()), c.names);
  }
  // An accepted name is appended to /dev/, so a slash or a dot entry could lead out of that
  // directory, and an empty name would mean the directory itself.
  for (const char* name : {"", ".", "..", "../data/x", "a/b", "/etc"}) {
    EXPECT_FALSE(IsPlainLogBufferName(name)) << name;
  }
  EXPECT_TRUE(IsPlainLogBufferName("logbuffer_btwakelock0"));
  // The registration is a bare header: length 16, type 3, zero flags and sequence, then the port.
  // The port 0x01020304 appears as 4, 3, 2, 1 in little-endian order.
  EXPECT_EQ(NetlinkRegistration(0x01020304),
            Bytes({16, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 4, 3, 2, 1}));
}

// The monitor thread against a simulated kernel, on the UART link.
class KernelLogMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.MakeDir("/data/vendor/bluetooth");
    android::base::SetProperty("persist.vendor.bluetooth.uart_path_override", "apc");
  }
  // The monitor belongs to a process-wide object, but its thread uses kernel_ and flow_, so it
  // must end before the fixture is destroyed. Some tests have already stopped it or never started
  // it, so this call has to be harmless then too.
  void TearDown() override { centre_.StopMonitor(); }

  // Names come in directory order, which is unspecified, so callers should count or search rather
  // than rely on positions. A missing directory gives an empty list.
  std::vector<std::string> ActivityFiles() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(root_.HostPath("/data/vendor/bluetooth").c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (std::string(entry->d_name).starts_with("bt_activity_wakelock_")) {
          names.push_back(entry->d_name);
        }
      }
      closedir(dir);
    }
    return names;
  }

  platform::testing::TempRoot root_;
  platform::testing::LogCapture capture_;
  SimNetlinkKernel kernel_;
  hci::HciFlowControl flow_{nullptr, nullptr, nullptr, nullptr, nullptr};
  DebugCentral& centre_ = DebugCentral::Get();
};

TEST_F(KernelLogMonitorTest, RegistersAndCopiesNamedBuffersFromTheKernelOnly) {
  root_.WriteFile("/dev/logbuffer_btwakelock0", "wake lock history\n");
  // This file really exists, so the path case below must fail because of its name and not because
  // there is nothing to copy.
  root_.WriteFile("/data/secret", "not a log buffer\n");
  centre_.StartMonitor(&flow_);
  // The thread registers on its own time; without the wait, the checks below could run before the
  // socket is opened and bound.
  ASSERT_TRUE(kernel_.WaitForSent(1));
  EXPECT_EQ(kernel_.OpenedProtocol(), 31);
  EXPECT_EQ(kernel_.BoundPort(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(kernel_.Sent()[0], NetlinkRegistration(getpid()));

  struct Case {
    const char* name;
    Bytes message;
    uint32_t sender;
    const char* log;
  };
  const Case kRefused[] = {
      {"from another process", SimNetlinkKernel::Notification("logbuffer_btwakelock0"), 4321,
       "Ignoring netlink message from port 4321."},
      {"a path out of /dev", SimNetlinkKernel::Notification("../data/secret"), 0,
       "is not a plain file name"},
      {"an empty name", SimNetlinkKernel::Notification(""), 0, "Received empty log name."},
      {"a missing buffer", SimNetlinkKernel::Notification("logbuffer_none"), 0,
       "Source log buffer '/dev/logbuffer_none' does not exist"},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(kernel_.Send(c.message, c.sender));
    // Waits for the thread to deal with the message. Without it, the missing activity file might
    // just mean that nothing had been read yet.
    ASSERT_TRUE(kernel_.Sync());
    EXPECT_TRUE(capture_.Contains(c.log)) << capture_.Dump();
    EXPECT_TRUE(ActivityFiles().empty());
  }

  // The same thread gets this after four refusals, so a refused message must not end its loop.
  ASSERT_TRUE(kernel_.Send(SimNetlinkKernel::Notification("logbuffer_btwakelock0")));
  ASSERT_TRUE(kernel_.Sync());
  const auto files = ActivityFiles();
  ASSERT_EQ(files.size(), 1u);
  std::string copy;
  android::base::ReadFileToString(root_.HostPath("/data/vendor/bluetooth/" + files[0]), &copy);
  EXPECT_EQ(copy, "wake lock history\n");
  EXPECT_TRUE(capture_.Contains("Dump complete for logbuffer_btwakelock0"));

  // The thread may see the cleared flag before the wake-up byte; either way it ends.
  centre_.StopMonitor();
  EXPECT_TRUE(capture_.Contains("Netlink monitor thread finished."));
}

TEST_F(KernelLogMonitorTest, KeepsTheNewestFiftyActivityFiles) {
  root_.WriteFile("/dev/logbuffer_btlpm", "lpm");
  for (int i = 0; i < 50; ++i) {
    const std::string host = root_.WriteFile(
        "/data/vendor/bluetooth/bt_activity_wakelock_old" + std::to_string(i) + ".txt", "old");
    // Files created in quick succession could share a modification time. Explicit times from 1000
    // to 1049 seconds make the order of age certain.
    const timespec times[2] = {{1000 + i, 0}, {1000 + i, 0}};  // the oldest is old0
    utimensat(AT_FDCWD, host.c_str(), times, 0);
  }
  // Called directly, without the monitor thread. The new file is the 51st, so exactly one has to
  // go, and old0 has the earliest time.
  DebugCentral::dump_log_buffer("logbuffer_btlpm");
  const auto files = ActivityFiles();
  EXPECT_EQ(files.size(), 50u);
  EXPECT_EQ(std::count(files.begin(), files.end(), "bt_activity_wakelock_old0.txt"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "bt_activity_wakelock_old1.txt"), 1);
  EXPECT_TRUE(
      capture_.Contains("Removed old log file: /data/vendor/bluetooth/bt_activity_wakelock_old0.txt"));
}

TEST_F(KernelLogMonitorTest, NoSocketEndsOnlyTheThread) {
  // Installed after kernel_ has been constructed, so it is the factory in force when the monitor
  // asks for a socket. It sets errno because a failed socket call would do so.
  platform::SetNetlinkSocketFactory([](int) -> std::unique_ptr<platform::NetlinkSocket> {
    errno = EPROTONOSUPPORT;
    return nullptr;
  });
  centre_.StartMonitor(&flow_);
  // The thread may already have ended for lack of a socket, and stopping it must still return
  // normally.
  centre_.StopMonitor();
  EXPECT_TRUE(capture_.Contains("Failed to create netlink socket: "));
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::velkhost::debug
