#include "audio/hal/aidl/utils/interactionlogger/logger.h"

#include <gtest/gtest.h>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger {
namespace {

constexpr char kModule[] = "android.hardware.audio.core.IModule";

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
  logger.FoldContiguousDuplicatedEntry();
  logger.Balance();
}

TEST(InteractionLoggerTest, EntriesShowCallArgumentsResultAndContext) {
  Logger logger;
  logger.SetScoEnabled(true);
  auto entry = logger.CreateEntry(kModule, "setAudioPortConfig");
  entry->Put("in_requested", Parcel{5}).Put("in_list", std::vector<int>{1, 2});
  entry->SetResult(true);
  entry->SetExceptionCode(-3);
  entry->SetExecutionTimeMs();
  const std::string text = logger.ToString();
  EXPECT_NE(text.find("IModule::setAudioPortConfig(in_requested: Parcel{id: 5}, in_list: [1, 2])"
                      " ret: true exception: -3 0 ms {sco_enabled: true}"),
            std::string::npos)
      << text;
}

TEST(InteractionLoggerTest, FoldsOnlyIdenticalNeighbours) {
  Logger logger;
  Call(logger, "getAudioPort", 1, 0);
  Call(logger, "getAudioPort", 1, 0);
  Call(logger, "getAudioPort", 1, 0);
  EXPECT_EQ(logger.size(), 1u);
  EXPECT_NE(logger.ToString().find(" x3"), std::string::npos);
  Call(logger, "getAudioPort", 2, 0);
  Call(logger, "getAudioPort", 2, 0, -3);
  EXPECT_EQ(logger.size(), 3u);
}

TEST(InteractionLoggerTest, BalanceKeepsTheNewestWithinBudget) {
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

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::interactionlogger
