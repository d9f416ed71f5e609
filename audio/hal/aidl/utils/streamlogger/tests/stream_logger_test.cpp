/*
 * Checks the text that StreamLogger produces: the form and order of its lines, what remains once
 * the histories overflow, and that no entry is lost when two threads log at once. The tests see
 * the logger only through its public calls, with Lines cutting the dump into one string per entry.
 * Times vary from run to run, so the checks look for the part of a line after the time.
 */
#include "audio/hal/aidl/utils/streamlogger/stream_logger.h"

#include <android-base/strings.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger {
namespace {

using ::aidl::android::hardware::audio::core::StreamDescriptor;

StreamDescriptor::Command Burst(int bytes) {
  return StreamDescriptor::Command::make<StreamDescriptor::Command::burst>(bytes);
}

std::vector<std::string> Lines(const StreamLogger& logger) {
  std::vector<std::string> lines = android::base::Split(logger.ToString(), "\n");
  // Each entry ends in a newline, so Split yields an empty last piece; an empty dump yields just
  // that piece. Dropping it makes the number of lines equal the number of entries.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(StreamLoggerTest, EntriesAppearInOrderOfLogging) {
  StreamLogger logger;
  EXPECT_EQ(logger.ToString(), "");

  logger.LogCommand(StreamDescriptor::Command::make<StreamDescriptor::Command::start>());
  StreamDescriptor::Reply reply;
  reply.fmqByteCount = 960;
  reply.state = StreamDescriptor::State::ACTIVE;
  logger.LogReply(reply);
  logger.LogInternalError(-1);
  const uint64_t id = logger.LogOperation("setHwGain", {{"in_channelGains[0]", "1.5"}});
  // The code is attached to an entry already stored, so it must show up in the fourth line without
  // adding a sixth.
  logger.SetExceptionCode(id, -3);
  logger.LogOperation("close");

  const auto lines = Lines(logger);
  ASSERT_EQ(lines.size(), 5u) << logger.ToString();
  EXPECT_NE(lines[0].find(" command Command{start: Void{}}"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" reply Reply{status: 0, fmqByteCount: 960"), std::string::npos);
  EXPECT_NE(lines[1].find("state: ACTIVE}"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(" internal error -1"), std::string::npos);
  EXPECT_NE(lines[3].find(" setHwGain(in_channelGains[0]: 1.5) exception -3"), std::string::npos)
      << lines[3];
  EXPECT_NE(lines[4].find(" close()"), std::string::npos);
  // An operation with no code set keeps 0, which prints no exception part.
  EXPECT_EQ(lines[4].find("exception"), std::string::npos);
}

TEST(StreamLoggerTest, FullHistoriesDropTheOldestEntries) {
  StreamLogger logger(/*eventCapacity=*/3, /*operationCapacity=*/2);
  // Five events into three slots leave bursts 3, 4 and 5. Of the three operations that follow, the
  // first gives way, so 3 + 2 = 5 lines remain.
  for (int i = 1; i <= 5; ++i) logger.LogCommand(Burst(i));
  const uint64_t first = logger.LogOperation("updateMetadata", {{"track_size", "1"}});
  logger.LogOperation("setHwVolume");
  logger.LogOperation("close");
  logger.SetExceptionCode(first, -5);  // already dropped: no effect

  const auto lines = Lines(logger);
  ASSERT_EQ(lines.size(), 5u) << logger.ToString();
  EXPECT_NE(lines[0].find("Command{burst: 3}"), std::string::npos) << lines[0];
  EXPECT_NE(lines[2].find("Command{burst: 5}"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("setHwVolume()"), std::string::npos);
  EXPECT_NE(lines[4].find("close()"), std::string::npos);
  EXPECT_EQ(logger.ToString().find("exception"), std::string::npos);
}

TEST(StreamLoggerTest, ConcurrentWritersAndDumps) {
  // Room for more than is logged: 2 * 1000 events fit into 4096 slots and 200 operations into 256.
  // A total below 2200 would therefore mean a lost entry, not a dropped one.
  StreamLogger logger(4096, 256);
  std::thread worker([&] {
    for (int i = 0; i < 1000; ++i) {
      logger.LogCommand(Burst(i));
      logger.LogReply(StreamDescriptor::Reply{});
    }
  });
  std::thread binder([&] {
    for (int i = 0; i < 200; ++i) {
      logger.LogOperation("setHwGain");
      (void)logger.ToString();
    }
  });
  // Both threads must have ended before the count, which needs every entry in place.
  worker.join();
  binder.join();
  EXPECT_EQ(Lines(logger).size(), 2000u + 200u);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger
