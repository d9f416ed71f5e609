// Exercises tracing from the macros to the file: tests switch it on and off, emit sections and
// counters, and parse the resulting JSON with ReadTraceFile(). The tag is defined ahead of the
// includes because <cutils/trace.h> otherwise sets it to ATRACE_TAG_NEVER. Tracing is
// process-wide, so a file is read only after StopTracing() has completed it, and the fixture stops
// tracing after each test.
#define ATRACE_TAG (ATRACE_TAG_AUDIO | ATRACE_TAG_HAL)

#include <android-base/file.h>
#include <cutils/trace.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>
#include <utils/Trace.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace/testing/trace_capture.h"
#include "platform/trace/trace_control.h"

namespace platform::trace {
namespace {

using testing::ReadTraceFile;
using testing::TraceEvent;

class TraceTest : public ::testing::Test {
 protected:
  void TearDown() override { StopTracing(); }
  TemporaryDir dir_;
  const std::string path_ = std::string(dir_.path) + "/trace.json";
};

TEST_F(TraceTest, OffWritesNothingAndSaysSo) {
  // Also clears the not-ready bit, so the checks below do not consult the environment.
  StopTracing();
  EXPECT_FALSE(ATRACE_ENABLED());
  ATRACE_BEGIN("ignored");
  ATRACE_END();
  ATRACE_INT("ignored", 1);
  EXPECT_FALSE(atrace_is_tag_enabled(ATRACE_TAG_VALID_MASK));
}

TEST_F(TraceTest, SectionsAndCountersOfEveryThreadAreValidChromeJson) {
  // One shared bit is enough: only audio is traced, yet this file's audio and hal tag counts as
  // enabled.
  ASSERT_TRUE(StartTracing(path_, ATRACE_TAG_AUDIO));
  EXPECT_TRUE(ATRACE_ENABLED());
  auto work = [](const char* thread_name, int count) {
    // The name has to be set before the first event, since that is when the writer records it.
    pthread_setname_np(pthread_self(), thread_name);
    for (int i = 0; i < count; ++i) {
      ATRACE_NAME("Stream::Burst");
      ATRACE_BEGIN("TinyalsaPcmDriverOperations::Write");
      ATRACE_INT("frames", 480 * i);
      ATRACE_END();
    }
  };
  std::thread first(work, "writer-a", 3);
  std::thread second(work, "writer-b", 2);
  first.join();
  second.join();
  ATRACE_BEGIN("quote \" backslash \\ newline \n tab \t");
  ATRACE_END();
  StopTracing();
  EXPECT_FALSE(ATRACE_ENABLED());

  const std::vector<TraceEvent> events = ReadTraceFile(path_);
  // Events of different threads interleave in the file, so begins and ends are matched on one
  // stack per thread id.
  std::map<int64_t, std::vector<std::string>> open;  // per thread
  std::map<std::string, int> begun;
  std::vector<std::string> thread_names;
  std::vector<int64_t> counters;
  for (const TraceEvent& event : events) {
    if (event.phase == "M") {
      thread_names.push_back(event.name);
    } else if (event.phase == "B") {
      // The category lists all bits of the section's tag, including hal, which is not being
      // traced.
      EXPECT_EQ("audio,hal", event.category);
      open[event.tid].push_back(event.name);
      ++begun[event.name];
    } else if (event.phase == "E") {
      ASSERT_FALSE(open[event.tid].empty()) << "end without begin";
      open[event.tid].pop_back();
    } else {
      ASSERT_EQ("C", event.phase);
      EXPECT_EQ("frames", event.name);
      counters.push_back(event.value);
    }
  }
  for (const auto& [tid, stack] : open) EXPECT_TRUE(stack.empty()) << "unended section";
  // Three rounds of the first thread and two of the second.
  EXPECT_EQ(5, begun["Stream::Burst"]);
  EXPECT_EQ(5, begun["TinyalsaPcmDriverOperations::Write"]);
  EXPECT_EQ(1, begun["quote \" backslash \\ newline \n tab \t"]);
  EXPECT_EQ(5u, counters.size());
  EXPECT_NE(std::find(thread_names.begin(), thread_names.end(), "writer-a"), thread_names.end());
  EXPECT_NE(std::find(thread_names.begin(), thread_names.end(), "writer-b"), thread_names.end());
}

TEST_F(TraceTest, OnlyTheChosenCategoriesAreWritten) {
  ASSERT_TRUE(StartTracing(path_, ParseTraceTags("video")));
  EXPECT_FALSE(ATRACE_ENABLED());  // audio and hal
  ATRACE_BEGIN("audio section");
  ATRACE_END();
  atrace_begin(ATRACE_TAG_VIDEO, "OLRA_IOCX_PROCESS");
  atrace_end(ATRACE_TAG_VIDEO);
  StopTracing();
  const std::vector<TraceEvent> events = ReadTraceFile(path_);
  ASSERT_EQ(3u, events.size());  // the thread's name, begin, end
  EXPECT_EQ("OLRA_IOCX_PROCESS", events[1].name);
  EXPECT_EQ("video", events[1].category);
  EXPECT_LE(events[1].ts, events[2].ts);
}

TEST_F(TraceTest, TagNamesAndProcessIdInThePath) {
  EXPECT_EQ(ATRACE_TAG_AUDIO | ATRACE_TAG_HAL, ParseTraceTags("audio, hal"));
  EXPECT_EQ(ATRACE_TAG_VALID_MASK, ParseTraceTags("all"));
  // One unknown name voids the whole list, although audio is known.
  EXPECT_EQ(0u, ParseTraceTags("audio,nonsense"));

  ASSERT_TRUE(StartTracing(std::string(dir_.path) + "/trace-%p.json", ATRACE_TAG_HAL));
  { ATRACE_NAME("scoped"); }
  StopTracing();
  const std::string expanded =
      std::string(dir_.path) + "/trace-" + std::to_string(getpid()) + ".json";
  EXPECT_EQ(3u, ReadTraceFile(expanded).size());
  // The directory does not exist, so the file cannot be created and tracing ends up off.
  EXPECT_FALSE(StartTracing(std::string(dir_.path) + "/missing/trace.json", ATRACE_TAG_HAL));
  EXPECT_FALSE(ATRACE_ENABLED());
}

TEST_F(TraceTest, ASectionBegunWhileOffIsNotEnded) {
  StopTracing();
  {
    // The scope remembers that tracing was off when it began. Its destructor therefore writes
    // nothing, although tracing is on by then, and the file has no end without a begin.
    ATRACE_NAME("before");
    ASSERT_TRUE(StartTracing(path_, ATRACE_TAG_AUDIO));
  }
  StopTracing();
  EXPECT_TRUE(ReadTraceFile(path_).empty());
}

}  // namespace
}  // namespace platform::trace
