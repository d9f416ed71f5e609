/*
 * Runs the behaviour shared by streams through opening, closing, binder forwarding, dumping,
 * effects, MMAP buffers and recorder controls, with fakes around it. The fixtures build workers
 * and a stream from fake parts, move them into a TestStream, and keep raw pointers to look at what
 * that object now owns. Close order is checked through one event list to which both the fake
 * driver and the fake manager append. Results are read from the returned exception code, the state
 * left in the fakes, and the captured log. The plain TESTs at the end of the first half need no
 * stream, because tag checking and UUID formatting are static.
 */
#include "audio/hal/aidl/services/core/stream/stream_common_impl.h"

#include <aidl/android/hardware/audio/effect/BnEffect.h>
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include <sched.h>

#include <sstream>

#include "audio/hal/aidl/services/core/stream/testing/fake_stream_parts.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using State = CommandWorker::StreamDescriptor::State;

constexpr char kTag[] = "ASvc::StreamCommonImpl";

// Tells when the stream that owns it is destroyed.
class FakeDriver : public testing::FakeStreamDriver {
 public:
  // The list is borrowed and is written to again in the destructor, so it has to outlive the
  // driver. The fixture ensures this: the list is a member, while streams are locals of the test
  // body.
  explicit FakeDriver(std::vector<std::string>* events) : events_(events) {}
  ~FakeDriver() override { events_->push_back("stream destroyed"); }

 private:
  std::vector<std::string>* events_;
};

// Records the order of the close steps it sees.
class FakeStreamManager : public testing::FakeStreamManager {
 public:
  explicit FakeStreamManager(std::vector<std::string>* events) : events_(events) {}
  // The pointer is stored for comparison and is not dereferenced. It may belong to an object that
  // is already being destroyed, as happens when an open stream is dropped.
  bool RemoveStream(void* stream) override {
    events_->push_back("remove");
    removed.push_back(stream);
    return true;
  }
  // Keeps just the latest text, so a test reads the history of the stream closed last.
  bool LogStreamHistory(const std::string& text) override {
    events_->push_back("history");
    history = text;
    return true;
  }

  std::vector<void*> removed;
  std::string history;

 private:
  std::vector<std::string>* events_;
};

// Both overrides are stubs, so what is tested is the inherited code. The null binder means binder
// identity cannot be checked through this class.
class TestStream : public StreamCommonImpl {
 public:
  using StreamCommonImpl::StreamCommonImpl;
  ndk::SpAIBinder GetBinder() override { return {}; }
  void SetMicMute(bool) override {}
};

class StreamCommonImplTest : public ::testing::Test {
 protected:
  // The session argument is null here, so tests on this fixture also show that a stream works and
  // closes without a session. The channel count sets how many gains the stream starts with, each
  // 1.0: two channels give {1.0, 1.0} and zero channels give an empty list.
  std::shared_ptr<TestStream> MakeStream(size_t channels = 2) {
    auto parts = testing::MakeOpenStreamParts<audio::OutputStream>(
        "primary-playback", router_, manager_, false, nullptr,
        std::make_unique<FakeDriver>(&events_));
    // Taken before the move below, after which parts.workers is null. A second call in the same
    // test repoints this member to the newer stream's workers.
    workers_ = parts.workers.get();
    // An EXPECT is used since the ASSERT macros return without a value and so cannot appear in a
    // function that returns a pointer.
    EXPECT_TRUE(parts.started);
    return std::make_shared<TestStream>(std::move(parts.workers), std::move(parts.stream), nullptr,
                                        manager_, router_, channels);
  }

  // Declared ahead of manager_, which is given its address, so the list is built first and
  // destroyed last.
  std::vector<std::string> events_;
  testing::FakeStreamRouter router_;
  FakeStreamManager manager_{&events_};
  // Owned by the stream object. It stays readable after close(), but not after the last reference
  // to the stream is gone.
  Workers* workers_ = nullptr;
};

TEST_F(StreamCommonImplTest, CloseRunsInOrderOnceAndRefusesLaterCalls) {
  auto stream = MakeStream();
  EXPECT_EQ(stream->GetUseCaseName(), "primary-playback");
  EXPECT_EQ(stream->GetPortConfigId(), 42);
  EXPECT_EQ(stream->channel_volumes(), std::vector<float>({1.0f, 1.0f}));

  ASSERT_TRUE(stream->close().isOk());
  // The history has to be written while the stream still exists, since its text includes the
  // stream's name. Destruction comes last, after the manager has let go of the stream.
  EXPECT_EQ(events_, std::vector<std::string>({"history", "remove", "stream destroyed"}));
  // The cast picks the ManagedStream base before the pointer becomes void*. With several base
  // classes that address can differ from the address of the TestStream itself, and a void*
  // comparison would not adjust for it.
  EXPECT_EQ(manager_.removed, std::vector<void*>({static_cast<ManagedStream*>(stream.get())}));
  EXPECT_NE(manager_.history.find("Name: primary-playback"), std::string::npos)
      << manager_.history;
  EXPECT_EQ(manager_.history.front(), '\n');
  // Closing stops both worker threads but keeps the Workers object, which is why the pointer can
  // still be followed here.
  EXPECT_FALSE(workers_->command_worker()->IsRunning());
  EXPECT_FALSE(workers_->periodic_worker()->IsRunning());

  // Starts after the successful close, so the captured text can only come from the refused calls
  // that follow.
  platform::testing::LogCapture cap;
  EXPECT_EQ(stream->close().getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_TRUE(cap.Contains("close (primary-playback) : stream has been closed",
                           android::base::ERROR, kTag));
  EXPECT_EQ(events_.size(), 3u) << "a second close must not repeat any step";

  StreamCommonImpl::MmapBufferDescriptor mmap;
  EXPECT_EQ(stream->prepareToClose().getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(stream->createMmapBuffer(&mmap).getExceptionCode(), EX_ILLEGAL_STATE);
  // A null effect on an open stream is an illegal argument. Getting illegal state here shows that
  // the closed check runs before the argument check.
  EXPECT_EQ(stream->addEffect(nullptr).getExceptionCode(), EX_ILLEGAL_STATE);
  // Internal controls on a closed stream only log.
  stream->SetIsRouting(true);
  stream->SetSubsystemOnline(false);
  EXPECT_TRUE(cap.Contains("SetIsRouting (primary-playback) : stream has been closed",
                           android::base::ERROR, kTag));
}

TEST_F(StreamCommonImplTest, DestroyingAnOpenStreamClosesItWithAWarning) {
  platform::testing::LogCapture cap;
  auto stream = MakeStream(0);
  EXPECT_TRUE(stream->channel_volumes().empty());
  // Drops the last reference, so the destructor has run in full when this returns. The expected
  // events are the same three, in the same order, as for an explicit close().
  stream.reset();
  EXPECT_EQ(events_, std::vector<std::string>({"history", "remove", "stream destroyed"}));
  EXPECT_TRUE(cap.Contains("stream is not closed, but the pointer is released",
                           android::base::WARNING, kTag));
}

TEST_F(StreamCommonImplTest, OpenStreamAnswersCommonOperations) {
  auto stream = MakeStream();
  // Preparing to close does not close the stream: the calls below still reach an open one and get
  // their own answers, not illegal state.
  EXPECT_TRUE(stream->prepareToClose().isOk());
  EXPECT_EQ(stream->updateHwAvSyncId(1).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  std::vector<StreamCommonImpl::VendorParameter> parameters;
  EXPECT_EQ(stream->getVendorParameters({"a"}, &parameters).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  {
    // The whole parameters are logged, not only their ids.
    platform::testing::LogCapture cap;
    StreamCommonImpl::VendorParameter parameter;
    parameter.id = "vendor.x";
    EXPECT_EQ(stream->setVendorParameters({parameter}, false).getExceptionCode(),
              EX_UNSUPPORTED_OPERATION);
    EXPECT_TRUE(cap.Contains("setVendorParameters: parameter = [" + parameter.toString() + "]",
                             android::base::INFO, kTag))
        << cap.Dump();
  }
  // With the stream open, the null pointer itself is the reason for the refusal.
  EXPECT_EQ(stream->addEffect(nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(stream->removeEffect(nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);

  platform::testing::LogCapture cap;
  StreamCommonImpl::MmapBufferDescriptor mmap;
  // MakeStream passes false for MMAP, so the request fails for the kind of stream and not for its
  // state.
  EXPECT_EQ(stream->createMmapBuffer(&mmap).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(cap.Contains("is not an MMAP stream", android::base::ERROR, kTag));
}

TEST_F(StreamCommonImplTest, ControlsReachTheCommandWorker) {
  auto stream = MakeStream();
  CommandWorker* worker = workers_->command_worker();
  // None of these controls returns a status, so the test looks at the worker's retry budget
  // instead. It must be full after the explicit reset and still full after the subsystem comes
  // back online.
  stream->SetSubsystemOnline(false);
  stream->SetIsRouting(true);
  stream->SetLinkedConfigIds({1, 2});
  stream->ResetStartRetryCounter();
  EXPECT_EQ(worker->start_retry_budget(), CommandWorker::kStartRetryBudget);
  stream->SetSubsystemOnline(true);
  EXPECT_EQ(worker->start_retry_budget(), CommandWorker::kStartRetryBudget);
  EXPECT_NE(stream->ToYaml(true).find("Workers:"), std::string::npos);
}

TEST_F(StreamCommonImplTest, BinderObjectForwardsWhileTheStreamLives) {
  auto stream = MakeStream();
  // The binder object must not keep the stream alive. The orphan case below depends on this: if it
  // held a strong reference, reset() would leave the stream open and close() would succeed.
  auto common = ndk::SharedRefBase::make<StreamCommon>(stream, stream.get());
  stream->SetStreamCommon(common);
  EXPECT_EQ(stream->stream_common(), common);
  auto policy = platform::binder::GetSchedulerPolicy(common->asBinder().get());
  EXPECT_EQ(policy.policy, SCHED_OTHER);
  // Under SCHED_OTHER the priority is a nice value, so a negative number means more CPU weight
  // than the default of 0. The next check lets a binder thread take over a caller's real-time
  // policy.
  EXPECT_EQ(policy.priority, -16);
  EXPECT_TRUE(policy.inherit_rt);
  EXPECT_TRUE(common->prepareToClose().isOk());
  EXPECT_EQ(common->addEffect(nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(common->close().isOk());
  // The first close went through to the stream, so this answer comes from the living but closed
  // stream. The orphan below gives the same code for a different reason: its stream no longer
  // exists.
  EXPECT_EQ(common->close().getExceptionCode(), EX_ILLEGAL_STATE);

  // A binder that outlives its stream answers illegal state.
  auto orphan_owner = MakeStream();
  auto orphan = ndk::SharedRefBase::make<StreamCommon>(orphan_owner, orphan_owner.get());
  // The stream was still open, so dropping it also runs the close steps. The binder object is then
  // left with nothing to forward to.
  orphan_owner.reset();
  EXPECT_EQ(orphan->close().getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_EQ(orphan->prepareToClose().getExceptionCode(), EX_ILLEGAL_STATE);
}

TEST_F(StreamCommonImplTest, DumpFramesTheYamlAndReportsAClosedStream) {
  auto stream = MakeStream();
  std::ostringstream open_out;
  // The dump writes straight into the string stream's buffer, so open_out must exist for the whole
  // call.
  stream->Dump(utils::dumpsys::DumpsysInfo{open_out.rdbuf(), 0, {}});
  const std::string text = open_out.str();
  const auto start = text.find("=== YAML START (primary-playback) ===");
  const auto name = text.find("Name: primary-playback");
  const auto end = text.find("=== YAML END (primary-playback) ===");
  // These three checks have to stop the test on failure. npos is the largest size_t, so a missing
  // end marker would otherwise pass the later test that name comes before end.
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(name, std::string::npos) << text;
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_LT(start, name);
  EXPECT_LT(name, end);
  EXPECT_TRUE(platform::testing::YamlSectionsParse(text, {"primary-playback"}));
  EXPECT_TRUE(platform::testing::ParsesAsYaml(stream->ToYaml(true)));

  ASSERT_TRUE(stream->close().isOk());
  std::ostringstream closed_out;
  stream->Dump(utils::dumpsys::DumpsysInfo{closed_out.rdbuf(), 0, {}});
  EXPECT_NE(closed_out.str().find("Stream has been closed."), std::string::npos);
  // A closed stream prints no start marker, so a reader that cuts out YAML sections by their
  // markers finds none instead of a broken one.
  EXPECT_EQ(closed_out.str().find("YAML START"), std::string::npos);
}

TEST(StreamCommonImplTags, TrackTagsMatchThePatternWhole) {
  // Each refused tag breaks one rule. "VX_AB_C" has two characters where three or more are
  // accepted, "VX_abc_D" uses lower case, and "VX_ABC_" ends in an empty part. "XVX_ABC_D" and
  // "VX_ABC_D " both contain the valid "VX_ABC_D", so they would pass if the pattern were searched
  // for and not matched against the whole text.
  struct Case {
    const char* tag;
    bool valid;
  } cases[] = {
      {"VX_ABC_D", true},       {"VX_A1B2_C_D9", true}, {"VX_AB_C", false},
      {"VX_abc_D", false},      {"VX_ABC_", false},     {"XVX_ABC_D", false},
      {"VX_ABC_D ", false},     {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(StreamCommonImpl::ValidateAudioTrackAttributeTags({c.tag}).isOk(), c.valid);
  }
  platform::testing::LogCapture cap;
  // One bad tag refuses the whole list even when a valid one stands before it, and the log names
  // the tag at fault.
  auto status = StreamCommonImpl::ValidateAudioTrackAttributeTags({"VX_ABC_D", "VX_ab_C"});
  EXPECT_EQ(status.getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(cap.Contains("ValidateAudioTrackAttributeTags: AudioTrack attribute tag VX_ab_C "
                           "is invalid.",
                           android::base::ERROR, kTag));
}


using ::aidl::android::hardware::audio::effect::Descriptor;
using ::aidl::android::media::audio::common::AudioUuid;

// The node is taken at any length. The formatting test relies on this to build UUIDs with three
// bytes or none, where a regular node has six.
AudioUuid Uuid(int32_t time_low, int32_t time_mid, int32_t time_hi, int32_t clock_seq,
               std::vector<uint8_t> node) {
  AudioUuid uuid;
  uuid.timeLow = time_low;
  uuid.timeMid = time_mid;
  uuid.timeHiAndVersion = time_hi;
  uuid.clockSeq = clock_seq;
  uuid.node = std::move(node);
  return uuid;
}

// An effect that describes itself with a fixed implementation UUID.
class FakeEffect : public ::aidl::android::hardware::audio::effect::BnEffect {
 public:
  // The type UUID is the same for all instances, so only the implementation UUID can tell two
  // effects apart.
  explicit FakeEffect(AudioUuid uuid, bool fail = false) : fail_(fail) {
    descriptor_.common.id.type = Uuid(1, 2, 3, 4, {0, 0, 0, 0, 0, 1});
    descriptor_.common.id.uuid = std::move(uuid);
  }
  ndk::ScopedAStatus getDescriptor(Descriptor* result) override {
    // Returns before writing to result, so after a failure the caller still has whatever
    // descriptor it passed in.
    if (fail_) return ndk::ScopedAStatus::fromExceptionCode(EX_TRANSACTION_FAILED);
    *result = descriptor_;
    return ndk::ScopedAStatus::ok();
  }

 private:
  Descriptor descriptor_;
  const bool fail_;
};

TEST(StreamCommonImplUuid, ImplementationUuidsAreFormattedInLowerCase) {
  // Numeric fields are padded to 8 or 4 hex digits, so 1 becomes 00000001 and 2 becomes 0002.
  // 0xE46B26A0 does not fit a positive int32_t; the cast makes it negative, and it must still
  // print as e46b26a0. A node of six bytes becomes twelve digits, while any other length is
  // printed as a list, such as [1, 2, 3], and so cannot look like a regular UUID.
  struct Case {
    AudioUuid uuid;
    const char* text;
  } cases[] = {
      {Uuid(static_cast<int32_t>(0xE46B26A0), 0xDDDD, 0x11DB, 0x8AFD,
            {0x00, 0x02, 0xA5, 0xD5, 0xC5, 0x1B}),
       "e46b26a0-dddd-11db-8afd-0002a5d5c51b"},
      {Uuid(1, 2, 3, 4, {0, 0, 0, 0, 0, 0}), "00000001-0002-0003-0004-000000000000"},
      {Uuid(1, 2, 3, 4, {1, 2, 3}), "00000001-0002-0003-0004-[1, 2, 3]"},
      {Uuid(0, 0, 0, 0, {}), "00000000-0000-0000-0000-[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(StreamCommonImpl::UuidToString(c.uuid), c.text);
  }
}

class StreamCommonImplSessionTest : public ::testing::Test {
 protected:
  // The raw stream pointer and the session index are read before their owners are moved into the
  // TestStream. The session is opened on use_case_, so tests can ask use_case_ what the stream did
  // to it.
  std::shared_ptr<TestStream> Open(bool mmap = false) {
    auto parts = testing::MakeOpenStreamParts<audio::OutputStream>("mmap-playback", router_,
                                                                   manager_, mmap);
    stream_ = parts.stream.get();
    if (mmap) stream_->set_mmap_interface(&mmap_);
    auto session = testing::OpenSession(use_case_, 42);
    session_index_ = session->session_index();
    return std::make_shared<TestStream>(std::move(parts.workers), std::move(parts.stream),
                                        std::move(session), manager_, router_, 2);
  }

  audio::UseCase use_case_{testing::MixPort("mmap-playback", false)};
  testing::FakeMmapStream mmap_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  int32_t session_index_ = -1;
  // Owned by the stream under test, and destroyed when that stream is closed. Read its logger
  // before calling close().
  audio::Stream* stream_ = nullptr;
};

TEST_F(StreamCommonImplSessionTest, EffectsReachTheSessionAndRebuildTheRouting) {
  auto stream = Open();
  const std::string uuid = "e46b26a0-dddd-11db-8afd-0002a5d5c51b";
  auto effect = ndk::SharedRefBase::make<FakeEffect>(
      Uuid(static_cast<int32_t>(0xE46B26A0), 0xDDDD, 0x11DB, 0x8AFD,
           {0x00, 0x02, 0xA5, 0xD5, 0xC5, 0x1B}));

  platform::testing::LogCapture cap;
  // The effect is asked for its descriptor, the implementation UUID is turned into text, and that
  // text is the key under which the session attaches it. A routing rebuild is requested once per
  // change, so the counter reads 1 after the add and 2 after the remove.
  ASSERT_TRUE(stream->addEffect(effect).isOk());
  EXPECT_TRUE(use_case_.IsEffectAttached(session_index_, uuid));
  EXPECT_EQ(router_.invalidations, 1);
  EXPECT_TRUE(cap.Contains("addEffect (mmap-playback) : add " + uuid, android::base::INFO, kTag));
  EXPECT_NE(stream_->logger().ToString().find("addEffect(uuid: " + uuid + ")"),
            std::string::npos);

  ASSERT_TRUE(stream->removeEffect(effect).isOk());
  EXPECT_FALSE(use_case_.IsEffectAttached(session_index_, uuid));
  EXPECT_EQ(router_.invalidations, 2);
  EXPECT_TRUE(
      cap.Contains("removeEffect (mmap-playback) : remove " + uuid, android::base::INFO, kTag));
}

TEST_F(StreamCommonImplSessionTest, EffectsThatCannotBeIdentifiedAreRefused) {
  auto stream = Open();
  platform::testing::LogCapture cap;
  EXPECT_EQ(stream->addEffect(nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(cap.Contains("addEffect (mmap-playback) : nullptr", android::base::ERROR, kTag));
  EXPECT_EQ(stream->removeEffect(nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);

  // An all-zero UUID must not be attached for an effect that cannot describe itself.
  auto silent = ndk::SharedRefBase::make<FakeEffect>(AudioUuid{}, /*fail=*/true);
  EXPECT_EQ(stream->addEffect(silent).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  // A default UUID has no node bytes and formats to this text. It is the key that would show up if
  // the failed descriptor call were ignored.
  EXPECT_FALSE(use_case_.IsEffectAttached(session_index_, "00000000-0000-0000-0000-[]"));
  // Neither null call nor the failed descriptor may cause a routing rebuild, as no effect changed.
  EXPECT_EQ(router_.invalidations, 0);
}

TEST_F(StreamCommonImplSessionTest, MmapStreamGivesANewBufferDescriptorEachCall) {
  auto stream = Open(/*mmap=*/true);
  StreamCommonImpl::MmapBufferDescriptor first;
  StreamCommonImpl::MmapBufferDescriptor second;
  ASSERT_TRUE(stream->createMmapBuffer(&first).isOk());
  ASSERT_TRUE(stream->createMmapBuffer(&second).isOk());
  EXPECT_GT(first.sharedMemory.fd.get(), 0);
  EXPECT_GT(second.sharedMemory.fd.get(), 0);
  // Both descriptors are still held, so different numbers prove that two are open at once. Each
  // caller can then close its own without affecting the other.
  EXPECT_NE(first.sharedMemory.fd.get(), second.sharedMemory.fd.get());
  EXPECT_EQ(first.sharedMemory.size, 4096);
  EXPECT_EQ(first.burstSizeFrames, testing::FakeStreamDriver::kFrames);

  ASSERT_TRUE(stream->close().isOk());
  platform::testing::LogCapture cap;
  StreamCommonImpl::MmapBufferDescriptor closed;
  EXPECT_EQ(stream->createMmapBuffer(&closed).getExceptionCode(), EX_ILLEGAL_STATE);
  EXPECT_TRUE(cap.Contains("createMmapBuffer (mmap-playback) : stream has been closed",
                           android::base::ERROR, kTag));
}

TEST_F(StreamCommonImplSessionTest, ClosedStreamOnlyLogsRecorderControls) {
  auto stream = Open();
  // On an open stream these calls only have to run; they return nothing. The log capture starts
  // after close(), so messages from this first round cannot satisfy the checks below.
  stream->StartRecorder();
  stream->StopRecorder();
  stream->ClearRecorder();
  ASSERT_TRUE(stream->close().isOk());
  // The session was moved into the stream, so closing is what frees the port configuration, even
  // though the TestStream object itself lives on.
  EXPECT_FALSE(use_case_.AnyOfPortConfigOpened()) << "close releases the session";

  platform::testing::LogCapture cap;
  stream->StartRecorder();
  stream->StopRecorder();
  stream->ClearRecorder();
  for (const char* operation : {"StartRecorder", "StopRecorder", "ClearRecorder"}) {
    SCOPED_TRACE(operation);
    EXPECT_TRUE(cap.Contains(std::string(operation) + " (mmap-playback) : stream has been closed",
                             android::base::ERROR, kTag));
  }
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
