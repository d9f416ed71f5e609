/*
 * Runs the interaction log through complete calls and checks the text, folding, size limit and
 * output paths. The Call helper performs the usual sequence of create, fill, fold and balance, so
 * most tests differ just in the ports and results they pass. The last test blocks a dump on a full
 * pipe to show that new calls can still be logged meanwhile.
 */
#include "audio/hal/aidl/utils/interactionlogger/logger.h"

#include <android-base/file.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "audio/hal/aidl/utils/dumpsys/dumpsys.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger {
namespace {

constexpr char kModule[] = "android.hardware.audio.core.IModule";

// Has a toString() member, which ToLogText uses in preference to its other conversions.
struct Parcel {
  int id;
  std::string toString() const { return "Parcel{id: " + std::to_string(id) + "}"; }
};

void Call(Logger& logger, const char* method, int port, int ret, int32_t exception = 0) {
  auto entry = logger.CreateEntry(kModule, method);
  entry->Put("in_portId", port);
  entry->SetResult(ret);
  if (exception != 0) entry->SetExceptionCode(exception);
  entry->SetExecutionTimeMs();
  // Folding comes first, so a repeated call is merged before sizes are counted and does not push
  // older entries out.
  logger.FoldContiguousDuplicatedEntry();
  logger.Balance();
}

TEST(InteractionLoggerTest, EntriesShowCallArgumentsResultAndContext) {
  Logger logger;
  // The context has to be set before the entry is created, because it is copied at that moment.
  logger.SetScoEnabled(true);
  auto entry = logger.CreateEntry(kModule, "setAudioPortConfig");
  entry->Put("in_requested", Parcel{5}).Put("in_list", std::vector<int>{1, 2});
  entry->SetResult(true);
  entry->SetExceptionCode(-3);
  entry->SetExecutionTimeMs();
  const std::string text = logger.ToString();
  // The call's duration is whatever the clock measured (0 ms unless the
  // machine is slow).
  EXPECT_THAT(text, ::testing::ContainsRegex(
                        R"(IModule::setAudioPortConfig\(in_requested: Parcel\{id: 5\}, in_list: )"
                        R"(\[1, 2\]\) ret: true exception: -3 [0-9]+ ms \{sco_enabled: true\})"));
}

TEST(InteractionLoggerTest, FoldsOnlyIdenticalNeighbours) {
  Logger logger;
  Call(logger, "getAudioPort", 1, 0);
  Call(logger, "getAudioPort", 1, 0);
  Call(logger, "getAudioPort", 1, 0);
  EXPECT_EQ(logger.size(), 1u);
  // The third call still matches an entry already marked " x2", as the repeat count is not
  // compared.
  EXPECT_NE(logger.ToString().find(" x3"), std::string::npos);
  Call(logger, "getAudioPort", 2, 0);
  // Same port and result as the call before, but the exception code differs, so it gets its own
  // entry.
  Call(logger, "getAudioPort", 2, 0, -3);
  EXPECT_EQ(logger.size(), 3u);
}

TEST(InteractionLoggerTest, BalanceKeepsTheNewestWithinBudget) {
  // A line with a two-digit port and a one-digit duration takes 96 bytes with its newline, so
  // three fit into 300 (288) and a fourth (384) does not.
  Logger logger(300);
  for (int i = 0; i < 20; ++i) Call(logger, "getAudioPort", i, 0);
  EXPECT_LT(logger.ToString().size(), 300u);
  EXPECT_GT(logger.size(), 0u);
  EXPECT_NE(logger.ToString().find("in_portId: 19"), std::string::npos);
  EXPECT_EQ(logger.ToString().find("in_portId: 0)"), std::string::npos);
}

TEST(InteractionLoggerTest, DumpToLogcatWritesTheNewestEntries) {
  Logger logger;
  for (int i = 0; i < 5; ++i) Call(logger, "getAudioPort", i, 0);
  platform::testing::LogCapture log;
  logger.DumpToLogcat(2);
  EXPECT_EQ(log.Count("DumpToLogcat: "), 2u);
  EXPECT_TRUE(log.Contains("in_portId: 4", android::base::INFO, "AUtl::InteractionLogger"));
  EXPECT_FALSE(log.Contains("in_portId: 2"));
}

TEST(InteractionLoggerTest, SlowDumpReaderDoesNotHoldUpNewEntries) {
  Logger logger;
  for (int i = 0; i < 200; ++i) Call(logger, "getAudioPort", i, 0);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // A small pipe makes the dump of 200 entries, roughly 19 kB, block. The kernel may grant more
  // than requested, so the returned capacity is used from here on.
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  dumpsys::internal::FileDescriptorStreamBuffer buffer(fds[1]);
  std::thread dumper([&] {
    logger.Dump(dumpsys::DumpsysInfo{&buffer, 0, {}});
    // Closing the write end gives the reader below its end of file.
    close(fds[1]);
  });
  // Once the pipe is (nearly) full the dump is blocked in a write.
  int queued = 0;
  // Waits up to about two seconds. The queue can stop short of the capacity when the next line
  // does not fit, hence the margin of 1024 bytes.
  for (int i = 0; i < 2000 && queued < capacity - 1024; ++i) {
    ASSERT_EQ(ioctl(fds[0], FIONREAD, &queued), 0);
    if (queued < capacity - 1024) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto added = std::async(std::launch::async, [&] { Call(logger, "setMasterMute", 1, 0); });
  // The outcome is kept and checked after the pipe is drained and the thread joined, so a failure
  // does not leave the dump blocked.
  const bool prompt = added.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  std::string text;
  EXPECT_TRUE(android::base::ReadFdToString(fds[0], &text));  // lets the dump finish
  dumper.join();
  added.wait();
  close(fds[0]);
  EXPECT_TRUE(prompt);
  EXPECT_NE(text.find("in_portId: 199"), std::string::npos);
  // Nothing was folded, as the ports or methods differ, and the default budget is far from
  // reached: 200 + 1.
  EXPECT_EQ(logger.size(), 201u);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger
