// The stream's PCM recorder controls reach the recorder held by the burst
// command, over real workers and queues; the test is the client.

#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/hal/aidl/services/core/stream/stream_in.h"
#include "audio/hal/aidl/services/core/stream/stream_out.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_parts.h"
#include "audio/hal/aidl/services/core/stream/testing/stream_client.h"
#include "audio/hal/aidl/utils/pcm_recorder/pcm_recorder.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/path_resolver.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using StreamDescriptor = CommandWorker::StreamDescriptor;
using Command = StreamDescriptor::Command;
using Reply = StreamDescriptor::Reply;
using Tag = Command::Tag;

constexpr int kBurstBytes = 960;
constexpr char kPathA[] = "/data/vendor/audio/a.pcm";
constexpr char kPathB[] = "/data/vendor/audio/b.pcm";

// The recorder comes back idle: no file appears at the path until it is started.
std::unique_ptr<utils::PcmRecorder> Recorder(const char* path) {
  return std::make_unique<utils::PcmRecorder>(path, 1 << 20);
}

// Size of a recording, or -1 when the file was never created.
long RecordedSize(const char* path) {
  std::string text;
  if (!platform::ReadPathToString(path, &text)) return -1;
  return static_cast<long>(text.size());
}

// Plays the client of a stream built from fake parts. Open must come before Call or Burst, because
// it sets the workers and the direction they use. The workers belong to the returned stream, so a
// test has to keep that pointer for as long as it sends commands.
class RecorderControlsTest : public ::testing::Test {
 protected:
  // Both recording paths lie in this directory, which has to exist inside the temporary root
  // before a recorder creates its file.
  void SetUp() override { root_.MakeDir("/data/vendor/audio"); }

  // A stream of either direction whose burst command holds `recorder`.
  std::shared_ptr<StreamCommonImpl> Open(bool input, bool mmap,
                                         std::unique_ptr<utils::PcmRecorder> recorder) {
    testing::OpenStreamParts parts;
    if (input) {
      parts = testing::MakeOpenStreamParts<audio::InputStream>("primary-capture", router_,
                                                               manager_, mmap,
                                                               std::move(recorder));
    } else {
      parts = testing::MakeOpenStreamParts<audio::OutputStream>("primary-playback", router_,
                                                                manager_, mmap,
                                                                std::move(recorder));
    }
    // Taken now because the move into the stream below empties parts.workers.
    workers_ = parts.workers.get();
    input_ = input;
    // Both branches return the common base, so a test can treat the directions alike. Tests that
    // need SetRecorder or ClearRecorder open a playback stream and cast to StreamOut.
    if (input) {
      return ndk::SharedRefBase::make<StreamIn>(std::move(parts.workers), std::move(parts.stream),
                                                nullptr, manager_, router_, 2);
    }
    return ndk::SharedRefBase::make<StreamOut>(std::move(parts.workers), std::move(parts.stream),
                                               nullptr, manager_, router_, 2);
  }

  // Goes through the stream's own queues, so the answer comes from the command worker and not from
  // a direct call on the stream.
  Reply Call(const Command& command) {
    return testing::CallCommand(workers_->queues(), command);
  }

  // One burst of kBurstBytes; answers the reply status.
  int Burst() {
    std::vector<int8_t> data(kBurstBytes, 5);
    // For capture the command goes first, since the worker supplies the data; reading it out
    // afterwards leaves room for the next burst.
    if (input_) {
      const int status = Call(Command::make<Tag::burst>(kBurstBytes)).status;
      workers_->queues().data_queue()->read(data.data(), data.size());
      return status;
    }
    // For playback the data must be in the queue before the command tells the worker to take it.
    EXPECT_TRUE(workers_->queues().data_queue()->write(data.data(), data.size()));
    return Call(Command::make<Tag::burst>(kBurstBytes)).status;
  }

  // The root, router and manager are fixture members, so they outlive the stream that each test
  // holds in a local variable.
  platform::testing::TempRoot root_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  // Owned by the stream object.
  Workers* workers_ = nullptr;
  // Direction of the stream opened last; Burst picks its order of data and command by it.
  bool input_ = false;
};

TEST_F(RecorderControlsTest, StartAndStopReachTheBurstCommandsRecorder) {
  struct Case {
    const char* name;
    bool input;
  } cases[] = {{"capture", true}, {"playback", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = Open(c.input, false, Recorder(kPathA));
    // Takes the stream out of standby, where bursts would not reach the recorder.
    ASSERT_EQ(Call(Command::make<Tag::start>()).status, 0);

    ASSERT_EQ(Burst(), 0);
    EXPECT_EQ(RecordedSize(kPathA), -1) << "nothing is recorded before the start";
    stream->StartRecorder();
    // Starting creates the file at once: the size goes from -1 (absent) to 0 (empty).
    EXPECT_EQ(RecordedSize(kPathA), 0);
    ASSERT_EQ(Burst(), 0);
    ASSERT_EQ(Burst(), 0);
    // Two bursts of 960 bytes make 1920; the burst sent before the start is not in the file.
    EXPECT_EQ(RecordedSize(kPathA), 2 * kBurstBytes);
    stream->StopRecorder();
    ASSERT_EQ(Burst(), 0);
    EXPECT_EQ(RecordedSize(kPathA), 2 * kBurstBytes);

    ASSERT_TRUE(stream->close().isOk());
    // Both cases record to the same path, so the file has to go or the second case would not see
    // -1 before its start. The system call needs the real location, hence HostPath.
    ASSERT_EQ(::unlink(root_.HostPath(kPathA).c_str()), 0);
  }
}

TEST_F(RecorderControlsTest, PlaybackRecordingHoldsTheClientsData) {
  auto stream = Open(false, false, Recorder(kPathA));
  ASSERT_EQ(Call(Command::make<Tag::start>()).status, 0);
  stream->StartRecorder();
  ASSERT_EQ(Burst(), 0);
  stream->StopRecorder();
  std::string text;
  ASSERT_TRUE(platform::ReadPathToString(kPathA, &text));
  // Burst fills its data with the value 5, so the recording must be 960 such bytes.
  EXPECT_EQ(text, std::string(kBurstBytes, '\5'));
}

TEST_F(RecorderControlsTest, SetRecorderReplacesTheRecorderAndDestroysTheOldOne) {
  auto stream = Open(false, false, Recorder(kPathA));
  auto* out = static_cast<StreamOut*>(stream.get());
  ASSERT_EQ(Call(Command::make<Tag::start>()).status, 0);
  out->StartRecorder();
  ASSERT_EQ(Burst(), 0);

  {
    // Opened only around the swap, so the stop message must come from replacing the recorder. Its
    // 960 bytes are the one burst sent above.
    platform::testing::LogCapture cap;
    out->SetRecorder(Recorder(kPathB));
    // The old recorder was destroyed, which ends its recording.
    EXPECT_TRUE(cap.Contains("Stop: 960 bytes in /data/vendor/audio/a.pcm",
                             android::base::INFO, "AUtl::PcmRecorder"))
        << cap.Dump();
  }
  // The old recorder is gone and the new one is idle, so this burst succeeds without being
  // recorded in either file.
  ASSERT_EQ(Burst(), 0);
  EXPECT_EQ(RecordedSize(kPathA), kBurstBytes);
  EXPECT_EQ(RecordedSize(kPathB), -1) << "a new recorder is not started by itself";

  out->StartRecorder();
  ASSERT_EQ(Burst(), 0);
  EXPECT_EQ(RecordedSize(kPathA), kBurstBytes);
  EXPECT_EQ(RecordedSize(kPathB), kBurstBytes);

  // Clearing drops the recorder; start then has nothing to start.
  out->ClearRecorder();
  out->StartRecorder();
  ASSERT_EQ(Burst(), 0);
  EXPECT_EQ(RecordedSize(kPathB), kBurstBytes);
  EXPECT_FALSE(workers_->HasRecorder());
}

TEST_F(RecorderControlsTest, StreamWithoutBurstCommandDropsTheRecorder) {
  // The second argument asks for an mmap stream, which has no burst command to hold a recorder;
  // the one passed in is already gone after opening.
  auto stream = Open(false, true, Recorder(kPathA));
  EXPECT_FALSE(workers_->HasRecorder());
  // With nothing to start, this must simply do nothing, both here and after SetRecorder below.
  stream->StartRecorder();
  auto* out = static_cast<StreamOut*>(stream.get());
  out->SetRecorder(Recorder(kPathB));
  EXPECT_FALSE(workers_->HasRecorder());
  stream->StartRecorder();
  EXPECT_EQ(RecordedSize(kPathA), -1);
  EXPECT_EQ(RecordedSize(kPathB), -1);
}

TEST_F(RecorderControlsTest, ClosedStreamOnlyLogs) {
  auto stream = Open(false, false, Recorder(kPathA));
  auto* out = static_cast<StreamOut*>(stream.get());
  ASSERT_TRUE(stream->close().isOk());

  platform::testing::LogCapture cap;
  stream->StartRecorder();
  out->SetRecorder(Recorder(kPathB));
  stream->StartRecorder();
  EXPECT_EQ(RecordedSize(kPathA), -1);
  EXPECT_EQ(RecordedSize(kPathB), -1);
  // Reading the workers after close works because the local pointer still keeps the stream, their
  // owner, alive.
  EXPECT_TRUE(workers_->HasRecorder()) << "the recorder it had is left alone";
  EXPECT_TRUE(cap.Contains("SetRecorder (primary-playback) : stream has been closed",
                           android::base::ERROR, "ASvc::StreamCommonImpl"));
}

// The recorder is swapped, started and stopped from this thread while the
// command worker bursts into it; every burst is answered and the last
// recorder records whole bursts.
TEST_F(RecorderControlsTest, SwappingDuringSteadyBurstsIsSafe) {
  auto stream = Open(false, false, Recorder(kPathA));
  auto* out = static_cast<StreamOut*>(stream.get());
  ASSERT_EQ(Call(Command::make<Tag::start>()).status, 0);
  out->StartRecorder();

  std::atomic<bool> done = false;
  std::atomic<int> failures = 0;
  // While this thread runs, it alone sends bursts; the test thread touches the queues again only
  // after the join.
  std::thread client([&] {
    for (int i = 0; i < 300; ++i) {
      // Failures are counted, not asserted: an ASSERT would return from the lambda before done is
      // set, and the loop below would never end.
      if (Burst() != 0) ++failures;
    }
    done = true;
  });
  // Runs until all 300 bursts are answered. The remainders mix the cases: i = 1 leaves b.pcm
  // recording, so i = 2 replaces a running recorder; i = 3 stops before the next swap; i = 5
  // clears a recorder that was started and not stopped.
  for (int i = 0; !done; ++i) {
    out->SetRecorder(Recorder(i % 2 == 0 ? kPathA : kPathB));
    out->StartRecorder();
    if (i % 3 == 0) out->StopRecorder();
    if (i % 5 == 0) out->ClearRecorder();
  }
  client.join();
  EXPECT_EQ(failures, 0);

  // The loop may have left data in b.pcm, so a size of exactly one burst also shows that a start
  // begins the file anew.
  out->SetRecorder(Recorder(kPathB));
  out->StartRecorder();
  ASSERT_EQ(Burst(), 0);
  out->StopRecorder();
  EXPECT_EQ(RecordedSize(kPathB), kBurstBytes);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
