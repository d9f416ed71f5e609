// Streams opened through IModule on the whole service, over a copy of the
// host's configuration, mixer paths and simulated UKT card.
#include <aidl/android/hardware/audio/core/IModule.h>
#include <android-base/properties.h>
#include <android-base/strings.h>
#include <fmq/AidlMessageQueue.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/hal/aidl/audio/audio_environment.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_managed_stream.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_callback.h"
#include "audio/hal/aidl/services/services.h"
#include "audio/hal/aidl/services/tests/host_service_test.h"
#include "audio/hal/aidl/utils/interactionlogger/logger.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::services::module {
namespace {

using ::aidl::android::hardware::audio::common::PlaybackTrackMetadata;
using ::aidl::android::hardware::audio::common::RecordTrackMetadata;
using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::IModule;
using ::aidl::android::hardware::audio::core::IStreamCommon;
using ::aidl::android::hardware::audio::core::IStreamOut;
using ::aidl::android::hardware::audio::core::StreamDescriptor;
using ::aidl::android::hardware::common::fmq::SynchronizedReadWrite;
using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::AudioPortConfig;
using Command = StreamDescriptor::Command;
using Reply = StreamDescriptor::Reply;
using State = StreamDescriptor::State;

constexpr int32_t kOk = 0;
// Five seconds, in the nanoseconds the blocking queue calls take. A stream that never answers then
// fails an expectation instead of hanging the test run.
constexpr int64_t kTimeoutNs = 5'000'000'000;
constexpr char kPrimaryPlayback[] = "primary-playback";
constexpr char kPrimaryCapture[] = "primary-capture";

// Builds a request with exactly one track, which carries the tags. The callback and the offload
// information stay unset, so a test whose port needs them has to fill them in itself.
IModule::OpenOutputStreamArguments OutputArgs(int32_t config, int64_t frames = 960,
                                              std::vector<std::string> tags = {}) {
  IModule::OpenOutputStreamArguments args;
  args.portConfigId = config;
  args.bufferSizeFrames = frames;
  PlaybackTrackMetadata track;
  track.tags = std::move(tags);
  args.sourceMetadata.tracks.push_back(std::move(track));
  return args;
}

// The capture twin of OutputArgs: the tags travel in the sink metadata here, because the client is
// the one that consumes the audio.
IModule::OpenInputStreamArguments InputArgs(int32_t config, int64_t frames = 960,
                                            std::vector<std::string> tags = {}) {
  IModule::OpenInputStreamArguments args;
  args.portConfigId = config;
  args.bufferSizeFrames = frames;
  RecordTrackMetadata track;
  track.tags = std::move(tags);
  args.sinkMetadata.tracks.push_back(std::move(track));
  return args;
}

// The framework's side of a stream's queues, opened from its descriptor.
class StreamClient {
 public:
  using CommandMQ = ::android::AidlMessageQueue<Command, SynchronizedReadWrite>;
  using ReplyMQ = ::android::AidlMessageQueue<Reply, SynchronizedReadWrite>;
  using DataMQ = ::android::AidlMessageQueue<int8_t, SynchronizedReadWrite>;

  // Passing false keeps the read and write positions that the service's side has already set up;
  // resetting them from here would disturb queues in use. The descriptor's audio union must hold
  // the fmq member, since get aborts on another tag, so this client cannot be built for an MMAP
  // stream.
  explicit StreamClient(const StreamDescriptor& desc)
      : command_(desc.command, false),
        reply_(desc.reply, false),
        data_(desc.audio.get<StreamDescriptor::AudioBuffer::fmq>(), false) {}

  bool IsValid() const { return command_.isValid() && reply_.isValid() && data_.isValid(); }

  // Sends one command and waits for its one reply, so command and reply stay paired as long as a
  // single thread uses the client.
  Reply Call(const Command& command) {
    Reply reply;
    // A value no test expects, so that a reply that was never filled in cannot pass for status 0.
    reply.status = 12345;
    EXPECT_TRUE(command_.writeBlocking(&command, 1, kTimeoutNs));
    EXPECT_TRUE(reply_.readBlocking(&reply, 1, kTimeoutNs));
    return reply;
  }
  // The samples go into the data queue before the burst command, whose byte count tells the
  // service how much it will find there. The queue write does not wait and takes all the bytes or
  // none, so a burst larger than the free space fails the expectation.
  Reply Write(const std::vector<int8_t>& bytes) {
    EXPECT_TRUE(data_.write(bytes.data(), bytes.size()));
    return Call(Command::make<Command::Tag::burst>(static_cast<int32_t>(bytes.size())));
  }
  // Call this after a burst reply and with that reply's fmqByteCount. The read does not wait:
  // asking for more than the queue holds fails the expectation and returns zeros.
  std::vector<int8_t> Read(size_t bytes) {
    std::vector<int8_t> data(bytes);
    EXPECT_TRUE(data_.read(data.data(), bytes));
    return data;
  }

 private:
  CommandMQ command_;
  ReplyMQ reply_;
  DataMQ data_;
};

// What the stream-metadata listeners heard, with the number of streams the
// manager held at that moment.
class MetadataRecorder : public core::StreamMetadataListener {
 public:
  // Keeps a reference to the manager, which therefore has to outlive the recorder.
  explicit MetadataRecorder(core::StreamManager& manager) : manager_(manager) {}
  void OnSourceMetadataChanged(
      std::string_view use_case,
      const core::StreamManagerInterface::SourceMetadata& metadata) override {
    // The first track's tags stand for the whole metadata, which is enough for requests built with
    // a single track. Metadata without tracks is recorded with no tags rather than read out of
    // bounds.
    Record(use_case, metadata.tracks.empty() ? std::vector<std::string>{}
                                             : metadata.tracks[0].tags);
  }
  void OnSinkMetadataChanged(std::string_view use_case,
                             const core::StreamManagerInterface::SinkMetadata& metadata) override {
    Record(use_case, metadata.tracks.empty() ? std::vector<std::string>{}
                                             : metadata.tracks[0].tags);
  }
  struct Notice {
    std::string use_case;
    std::vector<std::string> tags;
    size_t streams;
  };
  std::vector<Notice> notices;

 private:
  void Record(std::string_view use_case, std::vector<std::string> tags) {
    // The count is taken inside the notice and not when the test looks at it later; that is what
    // lets a test tell whether the stream was registered before the announcement.
    notices.push_back({std::string(use_case), std::move(tags), manager_.StreamCountForTest()});
  }
  core::StreamManager& manager_;
};

// The service over the host's files, with the stream manager and use cases
// at hand.
class ModuleStreamTest : public testing::HostServiceTest {
 protected:
  core::StreamManager& stream_manager() { return services_->module()->stream_manager(); }
  // The lookup result is dereferenced unchecked, so the name has to be a use case that the host's
  // configuration defines.
  audio::UseCase& use_case(const std::string& name) {
    return *router().use_case_manager().GetUseCase(std::string_view(name));
  }
  // Neither a port configuration nor a session left on the use case.
  void ExpectNothingTaken(const std::string& name, int32_t config) {
    // Opening a use case and acquiring its session are separate steps, so a failed open could
    // leave one behind without the other. Both are checked, and -1 stands for no session.
    EXPECT_FALSE(use_case(name).IsOpened(config)) << name;
    EXPECT_EQ(use_case(name).GetAcquiredSession(config), -1) << name;
    EXPECT_EQ(stream_manager().StreamCountForTest(), 0u);
  }
  // The card's state as its notifier tells the listeners; true once the
  // stream manager has heard it.
  bool SignalCard(bool online) {
    environment_->sound_card_state().SignalToClients(online);
    // The manager's own view is polled every millisecond, for five seconds at most. A test that
    // went on straight after the signal could still open a stream against the old state.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (stream_manager().IsSubsystemOnline() != online) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  std::string Dump() {
    // The buffer is local and lent by pointer, so its text is copied out once Dump has returned.
    std::stringbuf buffer;
    utils::DumpsysInfo info;
    info.buffer = &buffer;
    services_->module()->Dump(info, nullptr, 0);
    return buffer.str();
  }
  // A failed call is recorded without stopping the test, so the result can be null. Callers that
  // chain close() onto it rely on having just opened the stream.
  static std::shared_ptr<IStreamCommon> Common(const std::shared_ptr<IStreamOut>& stream) {
    std::shared_ptr<IStreamCommon> common;
    EXPECT_EQ(Code(stream->getStreamCommon(&common)), kOk);
    return common;
  }

};

TEST_F(ModuleStreamTest, OpenChecksRefuseBadRequestsInOrder) {
  const int32_t playback = SetConfig(kPrimaryPlayback);
  const int32_t speaker = SetConfig("speaker");
  // The cases are built so that one check at a time decides. The last one has a known mix port and
  // a valid size, so it passes the common checks and is refused by openInputStream itself. The
  // sizes 0 and 1048576 are the nearest refused values on both sides of the valid range, 1 to
  // 1048575.
  const struct {
    const char* name;
    int32_t config;
    int64_t frames;
    bool input;
    int32_t code;
    const char* log;
  } kCases[] = {
      {"unknown config", 987654, 960, false, EX_ILLEGAL_ARGUMENT,
       "CheckOpenStreamParameters: can not find the port config with ID = 987654"},
      {"device port", speaker, 960, false, EX_ILLEGAL_ARGUMENT,
       "CheckOpenStreamParameters: the port is not a mix port"},
      {"no frames", playback, 0, false, EX_ILLEGAL_ARGUMENT,
       "CheckOpenStreamParameters: requested_buffer_size_frames ( 0 ) <= 0 || >= (1048576)"},
      {"too many frames", playback, 1048576, false, EX_ILLEGAL_ARGUMENT,
       "requested_buffer_size_frames ( 1048576 ) <= 0 || >= (1048576)"},
      {"wrong direction", playback, 960, true, EX_ILLEGAL_ARGUMENT,
       "openInputStream: wrong direction"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so that a message logged by an earlier case cannot satisfy this
    // one.
    platform::testing::LogCapture log;
    ::ndk::ScopedAStatus status;
    if (c.input) {
      IModule::OpenInputStreamReturn ret;
      status = module_->openInputStream(InputArgs(c.config, c.frames), &ret);
      EXPECT_EQ(ret.stream, nullptr);
    } else {
      IModule::OpenOutputStreamReturn ret;
      status = module_->openOutputStream(OutputArgs(c.config, c.frames), &ret);
      EXPECT_EQ(ret.stream, nullptr);
    }
    EXPECT_EQ(Code(status), c.code);
    EXPECT_TRUE(log.Contains(c.log, android::base::ERROR, "ASvc::Module")) << c.log;
    // Checked on the playback use case whichever configuration the case asked for: a refusal must
    // not open it as a side effect.
    ExpectNothingTaken(kPrimaryPlayback, playback);
  }

  // The largest buffer passes the checks; a second stream on the same
  // configuration does not.
  IModule::OpenOutputStreamReturn first, second;
  ASSERT_EQ(Code(module_->openOutputStream(OutputArgs(playback, 1048575), &first)), kOk);
  platform::testing::LogCapture log;
  // The first stream is still open here, which is what makes this request fail. The code is
  // EX_ILLEGAL_STATE, not EX_ILLEGAL_ARGUMENT: the request itself is well formed and could succeed
  // later.
  EXPECT_EQ(Code(module_->openOutputStream(OutputArgs(playback), &second)), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("CheckOpenStreamParameters: " + std::to_string(playback) +
                           " has been opened"));
  EXPECT_TRUE(log.Contains("openOutputStream: failed to open", android::base::ERROR));
  EXPECT_EQ(second.stream, nullptr);
  // The refused request must leave the first stream registered, so the count is one and not zero
  // or two.
  EXPECT_EQ(stream_manager().StreamCountForTest(), 1u);
  EXPECT_EQ(Code(Common(first.stream)->close()), kOk);
}

TEST_F(ModuleStreamTest, OpeningWaitsForTheSubsystem) {
  const int32_t playback = SetConfig(kPrimaryPlayback);
  // An open waits this long for the card before it gives up. Twenty milliseconds keep the refusal
  // below quick.
  stream_manager().SetSubsystemOnlineTimeoutForTest(std::chrono::milliseconds(20));
  // Through the card's notifier, after the notice it gave at start-up.
  ASSERT_TRUE(SignalCard(false));
  platform::testing::LogCapture log;
  IModule::OpenOutputStreamReturn ret;
  EXPECT_EQ(Code(module_->openOutputStream(OutputArgs(playback), &ret)), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("CheckOpenStreamParameters: subsystem is not ready",
                           android::base::ERROR, "ASvc::Module"));
  EXPECT_EQ(ret.stream, nullptr);
  ExpectNothingTaken(kPrimaryPlayback, playback);

  ASSERT_TRUE(SignalCard(true));
  // The same configuration id is used again without setting it anew, which shows that the refusal
  // left it usable.
  ASSERT_EQ(Code(module_->openOutputStream(OutputArgs(playback), &ret)), kOk);
  EXPECT_EQ(Code(Common(ret.stream)->close()), kOk);
}

TEST_F(ModuleStreamTest, OffloadUseCasesAreNotOpenedTogether) {
  const int32_t compress = SetConfig("compress-offload-playback");
  const int32_t mmap = SetConfig("mmap-pcm-offload-playback");
  // The first use case is opened directly, with no stream and no session. The conflict below
  // therefore comes from the use case being open, and would be missed by a check that looked at
  // the registered streams alone.
  audio::UseCase::SessionHolder held(use_case("compress-offload-playback"), compress);
  ASSERT_TRUE(held.Open());
  platform::testing::LogCapture log;
  IModule::OpenOutputStreamReturn ret;
  EXPECT_EQ(Code(module_->openOutputStream(OutputArgs(mmap), &ret)), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("CheckOpenStreamParameters: resource conflict", android::base::ERROR,
                           "ASvc::Module"));
  EXPECT_FALSE(use_case("mmap-pcm-offload-playback").IsOpened(mmap));
  EXPECT_EQ(use_case("mmap-pcm-offload-playback").GetAcquiredSession(mmap), -1);
}

TEST_F(ModuleStreamTest, TrackTagsAreCheckedBeforeAnythingElse) {
  // The invalid tags each differ from VX_ABC_1 in one respect: VX_AB_1 has two characters in its
  // middle part instead of three, VX_abc_1 has them in lower case, and VX_ABC_ has nothing after
  // the last underscore. The second valid tag shows that digits and a further underscore are
  // accepted.
  const struct {
    const char* tag;
    bool valid;
  } kCases[] = {
      {"VX_ABC_1", true}, {"VX_A1B2_C_3", true}, {"VX_AB_1", false},
      {"VX_abc_1", false}, {"VX_ABC_", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tag);
    for (bool input : {false, true}) {
      SCOPED_TRACE(input ? "input" : "output");
      platform::testing::LogCapture log;
      // The configuration is unknown: valid tags get as far as its check.
      ::ndk::ScopedAStatus status;
      if (input) {
        IModule::OpenInputStreamReturn ret;
        // The tag under test comes second, behind a valid one, so a check that stopped at a
        // track's first tag would let the bad ones through.
        status = module_->openInputStream(InputArgs(987654, 960, {"VX_GOOD_TAG", c.tag}), &ret);
      } else {
        IModule::OpenOutputStreamReturn ret;
        status = module_->openOutputStream(OutputArgs(987654, 960, {"VX_GOOD_TAG", c.tag}), &ret);
      }
      // Both outcomes return the same code, one for the tag and one for the unknown configuration.
      // The log lines below are what tells them apart.
      EXPECT_EQ(Code(status), EX_ILLEGAL_ARGUMENT);
      EXPECT_EQ(log.Contains(std::string("AudioTrack attribute tag ") + c.tag + " is invalid."),
                !c.valid);
      EXPECT_EQ(log.Contains("invalid metadata tags", android::base::ERROR), !c.valid);
      // A bad tag is refused before the request is looked at under the lock.
      EXPECT_EQ(log.Contains("stream on the port config 987654"), c.valid);
      EXPECT_EQ(log.Contains("can not find the port config"), c.valid);
    }
  }
}

TEST_F(ModuleStreamTest, RefusalsBeforeTheSessionTakeNothing) {
  const int32_t offload = SetConfig("compress-offload-playback");
  const int32_t mmap = SetConfig("mmap-playback");

  // A non-blocking stream needs a callback.
  platform::testing::LogCapture log;
  IModule::OpenOutputStreamReturn ret;
  // The missing callback is an argument error, while the VoIP refusal further down is a state
  // error: the same MMAP request succeeds once the mode has changed.
  EXPECT_EQ(Code(module_->openOutputStream(OutputArgs(offload), &ret)), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(log.Contains("openOutputStream: no callback provided on non-blocking stream",
                           android::base::ERROR));
  ExpectNothingTaken("compress-offload-playback", offload);

  // No MMAP playback during a VoIP call.
  ASSERT_EQ(Code(module_->updateAudioMode(AudioMode::IN_COMMUNICATION)), kOk);
  EXPECT_EQ(Code(module_->openOutputStream(OutputArgs(mmap), &ret)), EX_ILLEGAL_STATE);
  EXPECT_TRUE(log.Contains("openOutputStream: doesn't support mmap-playback in VoIP mode",
                           android::base::INFO));
  ExpectNothingTaken("mmap-playback", mmap);

  // Outside the call the same request builds the stream over the card's
  // shared MMAP buffer.
  log.Clear();
  ASSERT_EQ(Code(module_->updateAudioMode(AudioMode::NORMAL)), kOk);
  ASSERT_EQ(Code(module_->openOutputStream(OutputArgs(mmap), &ret)), kOk);
  EXPECT_FALSE(log.Contains("VoIP mode"));
  // The shared buffer takes the place of the data queue, so this test closes the stream without
  // building a StreamClient on the descriptor.
  EXPECT_EQ(ret.desc.audio.getTag(), StreamDescriptor::AudioBuffer::mmap);
  EXPECT_EQ(Code(Common(ret.stream)->close()), kOk);
}

TEST_F(ModuleStreamTest, FailedOpenLeavesTheUseCaseOpenable) {
  const struct {
    const char* use_case;
    bool input;
    bool callback;
    const char* log;
  } kCases[] = {
      // The hotword driver needs a sound-trigger client on the mix handle;
      // there is none, so no stream is built once the session is taken.
      {"hotword-lookback-capture", true, false,
       "openInputStream: invalid parameter to open an input stream"},
      // Compressed offload needs the offload information to build its
      // driver; the session is taken before that is found missing.
      {"compress-offload-playback", false, true,
       "openOutputStream: invalid parameter to open an output stream"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.use_case);
    const int32_t config = SetConfig(c.use_case);
    // The second attempt is the real test. If the first failure kept the use case open or held its
    // session, the second would be turned away earlier, with a different message from the one
    // expected here.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      platform::testing::LogCapture log;
      ::ndk::ScopedAStatus status;
      if (c.input) {
        IModule::OpenInputStreamReturn ret;
        status = module_->openInputStream(InputArgs(config), &ret);
        EXPECT_EQ(ret.stream, nullptr);
      } else {
        IModule::OpenOutputStreamArguments args = OutputArgs(config);
        if (c.callback) {
          // With a callback the request gets past the non-blocking check, which would otherwise
          // refuse it with EX_ILLEGAL_ARGUMENT before a session is taken.
          args.callback = ::ndk::SharedRefBase::make<core::testing::FakeStreamCallback>();
        }
        IModule::OpenOutputStreamReturn ret;
        status = module_->openOutputStream(args, &ret);
        EXPECT_EQ(ret.stream, nullptr);
      }
      EXPECT_EQ(Code(status), EX_ILLEGAL_STATE);
      EXPECT_TRUE(log.Contains(c.log, android::base::ERROR)) << c.log;
      // Not refused as already open or busy: everything was given back.
      EXPECT_FALSE(log.Contains("has been opened"));
      EXPECT_FALSE(log.Contains("resource conflict"));
      ExpectNothingTaken(c.use_case, config);
    }
  }
}

// A rate no profile allows (1 Hz once froze the module on hifi-playback,
// whose profiles come from a USB device) is refused; a dynamic profile
// takes 8 to 384 kHz.
TEST_F(ModuleStreamTest, SampleRatesNoProfileAllowsAreRefused) {
  using ::aidl::android::media::audio::common::AudioChannelLayout;
  using ::aidl::android::media::audio::common::AudioFormatDescription;
  using ::aidl::android::media::audio::common::AudioFormatType;
  using ::aidl::android::media::audio::common::PcmType;
  // The rates sit on both sides of each limit: 7999 is refused and 8000 accepted, 384000 accepted
  // and 384001 refused. On primary-playback 44100 is refused although it lies inside that range,
  // because there the rate has to match a profile and 48000 does.
  const struct {
    const char* port;
    PcmType type;
    int32_t rate;
    int32_t code;
  } kCases[] = {
      {"hifi-playback", PcmType::INT_16_BIT, 1, EX_ILLEGAL_ARGUMENT},
      {"hifi-playback", PcmType::INT_16_BIT, 7999, EX_ILLEGAL_ARGUMENT},
      {"hifi-playback", PcmType::INT_16_BIT, 384001, EX_ILLEGAL_ARGUMENT},
      {"hifi-playback", PcmType::INT_16_BIT, -48000, EX_ILLEGAL_ARGUMENT},
      {"hifi-playback", PcmType::INT_16_BIT, 8000, kOk},
      {"hifi-playback", PcmType::INT_16_BIT, 384000, kOk},
      {kPrimaryPlayback, PcmType::FLOAT_32_BIT, 44100, EX_ILLEGAL_ARGUMENT},
      {kPrimaryPlayback, PcmType::FLOAT_32_BIT, 48000, kOk},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.port) + " " + std::to_string(c.rate));
    AudioPortConfig request, suggested;
    request.portId = PortId(c.port);
    request.sampleRate = ::aidl::android::media::audio::common::Int{c.rate};
    request.channelMask = AudioChannelLayout::make<AudioChannelLayout::Tag::layoutMask>(
        AudioChannelLayout::LAYOUT_STEREO);
    request.format = AudioFormatDescription{AudioFormatType::PCM, c.type, ""};
    bool applied = false;
    EXPECT_EQ(Code(module_->setAudioPortConfig(request, &suggested, &applied)), c.code);
    // The applied flag has to agree with the returned code, so a refused rate cannot leave a
    // configuration behind.
    EXPECT_EQ(applied, c.code == kOk);
    if (applied) {
      // Gives the accepted configuration back, so the next case on the same port starts without
      // it.
      EXPECT_EQ(Code(module_->resetAudioPortConfig(suggested.id)), kOk);
    }
  }
}

// The platform lets a client pass a stream callback to any output; only a
// non-blocking one uses it. A blocking port opens and plays synchronously.
TEST_F(ModuleStreamTest, CallbackOnABlockingPortIsNotUsed) {
  const int32_t playback = SetConfig(kPrimaryPlayback);
  SetPatch(playback, SetConfig("speaker"));
  IModule::OpenOutputStreamArguments args = OutputArgs(playback);
  // Kept under its own type as well as in the arguments, because the counters read at the end
  // belong to the fake and not to the callback interface.
  auto callback = ::ndk::SharedRefBase::make<core::testing::FakeStreamCallback>();
  args.callback = callback;
  IModule::OpenOutputStreamReturn ret;
  ASSERT_EQ(Code(module_->openOutputStream(args, &ret)), kOk);
  StreamClient client(ret.desc);
  ASSERT_TRUE(client.IsValid());
  card_->Pcm(1, true).SetPacing(platform::sim::Pacing::kImmediate);
  EXPECT_EQ(client.Call(Command::make<Command::Tag::start>()).state, State::IDLE);
  // 480 frames of 8 bytes make 3840 bytes, the size that both the reply and the card's recording
  // are compared with.
  const Reply reply = client.Write(std::vector<int8_t>(480 * 8, 1));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.fmqByteCount, 480 * 8);
  EXPECT_EQ(reply.state, State::ACTIVE);
  EXPECT_EQ(card_->Pcm(1, true).Recorded().size(), 480u * 8);
  // The three counters are added up, so a single call of any kind makes the sum differ from zero.
  EXPECT_EQ(callback->transfer_ready() + callback->error() + callback->drain_ready(), 0);
  EXPECT_EQ(Code(Common(ret.stream)->close()), kOk);
}

TEST_F(ModuleStreamTest, PlaybackStreamPlaysThroughTheRoutedCard) {
  const int32_t playback = SetConfig(kPrimaryPlayback);
  SetPatch(playback, SetConfig("speaker"));

  IModule::OpenOutputStreamReturn ret;
  ASSERT_EQ(Code(module_->openOutputStream(OutputArgs(playback, 1024, {"VX_ABC_1"}), &ret)), kOk);
  ASSERT_NE(ret.stream, nullptr);
  // Float stereo; the data queue holds one burst of the PCM configuration.
  EXPECT_EQ(ret.desc.frameSizeBytes, 8);
  // The request asked for 1024 frames and the stream answers with 480. A client has to size its
  // bursts from the descriptor and not from what it asked for.
  EXPECT_EQ(ret.desc.bufferSizeFrames, 480);
  ASSERT_EQ(ret.desc.audio.getTag(), StreamDescriptor::AudioBuffer::fmq);
  // The call and its answer are in the interaction log.
  const std::string interactions = utils::interactionlogger::Logger::GetInstance().ToString();
  EXPECT_NE(interactions.find("IModule::openOutputStream(in_args: OpenOutputStreamArguments{"
                              "portConfigId: " +
                              std::to_string(playback)),
            std::string::npos)
      << interactions;
  EXPECT_NE(interactions.find(" ret: OpenOutputStreamReturn{"), std::string::npos)
      << interactions;
  StreamClient client(ret.desc);
  ASSERT_TRUE(client.IsValid());
  card_->Pcm(1, true).SetPacing(platform::sim::Pacing::kImmediate);
  EXPECT_TRUE(use_case(kPrimaryPlayback).IsOpened(playback));
  EXPECT_EQ(stream_manager().StreamCountForTest(), 1u);
  // Opening the stream does not route anything yet: the switch is still off here and turns on with
  // the first burst.
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 0);

  Reply reply = client.Call(Command::make<Command::Tag::start>());
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.state, State::IDLE);

  // The first burst starts the stream: the route comes up on the card and
  // the PCM device receives the samples.
  std::vector<int8_t> burst(480 * 8);
  // Multiplying by 7 steps through all 256 byte values before the pattern repeats, so lost or
  // shifted samples show up, which they would not in a constant burst.
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<int8_t>(i * 7);
  reply = client.Write(burst);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.fmqByteCount, static_cast<int32_t>(burst.size()));
  EXPECT_EQ(reply.state, State::ACTIVE);
  EXPECT_EQ(reply.hardware.frames, -1);  // not an MMAP stream
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 1);
  EXPECT_EQ(card_->Control("Playback Source").Text(), "Primary");
  const std::vector<uint8_t> recorded = card_->Pcm(1, true).Recorded();
  ASSERT_EQ(recorded.size(), burst.size());
  // The two sides differ in signedness, so the sent byte is converted before comparing. Byte 19,
  // for example, is 19 * 7 = 133, which is -123 as int8_t but 133 in the recording; compared
  // directly they would differ.
  EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), burst.begin(),
                         [](uint8_t a, int8_t b) { return a == static_cast<uint8_t>(b); }));

  // The played position is known once the periodic worker has the
  // stream's latency; from then on every burst moves it by its frames.
  for (int i = 0; i < 2; ++i) client.Write(burst);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  do {
    // Each pass is a full round trip through the command queue, which paces the loop without a
    // sleep. It also ends on the deadline, so the position has to be asserted afterwards.
    reply = client.Call(Command::make<Command::Tag::getStatus>());
  } while (reply.observable.frames <= 0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_GT(reply.observable.frames, 0);
  const int64_t before = reply.observable.frames;
  reply = client.Write(burst);
  EXPECT_EQ(reply.status, 0);
  // Compared with the position read just before and not with a total, because the frames written
  // so far are not yet all counted when the position first becomes known.
  EXPECT_EQ(reply.observable.frames, before + 480);
  EXPECT_GT(reply.observable.timeNs, 0);

  // The module's dump shows the open stream in the stream manager's
  // section, between the module's own lines and the device state.
  const std::string dump = Dump();
  const size_t mic = dump.find("Mic muted: false\n");
  const size_t manager = dump.find("=== YAML START (stream-manager) ===");
  ASSERT_NE(mic, std::string::npos) << dump;
  ASSERT_NE(manager, std::string::npos) << dump;
  EXPECT_LT(mic, manager);
  // The search starts at the section's header, so the same name printed earlier in the dump cannot
  // satisfy it.
  EXPECT_NE(dump.find("Name: primary-playback", manager), std::string::npos) << dump;
  EXPECT_TRUE(platform::testing::YamlSectionsParse(dump, {"stream-manager", "device-state"}));

  // Closing through IStreamCommon: the manager forgets the stream, the
  // route goes down and the configuration can be opened again.
  std::shared_ptr<IStreamCommon> common = Common(ret.stream);
  ASSERT_NE(common, nullptr);
  // Both binder objects of the stream run at the service's priority.
  for (const ::ndk::SpAIBinder& binder : {ret.stream->asBinder(), common->asBinder()}) {
    const auto policy = platform::binder::GetSchedulerPolicy(binder.get());
    EXPECT_EQ(policy.policy, SCHED_OTHER);
    // Under SCHED_OTHER the priority is a nice value, where lower means more urgent; -16 is well
    // above the default of 0.
    EXPECT_EQ(policy.priority, -16);
  }
  // The client still holds both stream objects at this point. Releasing the route and the use case
  // is therefore the work of close() and does not wait for the last reference to go.
  EXPECT_EQ(Code(common->close()), kOk);
  EXPECT_EQ(stream_manager().StreamCountForTest(), 0u);
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 0);
  // The start freed the router's activating id: nothing is left "activating".
  EXPECT_EQ(router().activating_config_id(), -1);
  EXPECT_NE(Dump().find("Activating config ID: (unset)"), std::string::npos);
  EXPECT_FALSE(use_case(kPrimaryPlayback).IsOpened(playback));
  // A second close on the same object is refused, so it cannot release the use case again, which
  // another stream may have opened in between.
  EXPECT_EQ(Code(common->close()), EX_ILLEGAL_STATE);
  // The closed stream's full YAML is kept in the manager's history.
  EXPECT_TRUE(platform::testing::YamlSectionsParse(Dump(), {"stream-manager"}));
  IModule::OpenOutputStreamReturn again;
  ASSERT_EQ(Code(module_->openOutputStream(OutputArgs(playback), &again)), kOk);
  EXPECT_EQ(Code(Common(again.stream)->close()), kOk);
}

TEST_F(ModuleStreamTest, CaptureStreamReadsTheCard) {
  const int32_t capture = SetConfig(kPrimaryCapture);
  // A patch runs from source to sink, so the device comes first for capture; for playback the mix
  // port does.
  SetPatch(SetConfig("microphones"), capture);

  IModule::OpenInputStreamReturn ret;
  ASSERT_EQ(Code(module_->openInputStream(InputArgs(capture), &ret)), kOk);
  ASSERT_NE(ret.stream, nullptr);
  ASSERT_EQ(ret.desc.audio.getTag(), StreamDescriptor::AudioBuffer::fmq);
  // Taken from the descriptor, so the sizes below follow whatever format the capture configuration
  // has.
  const int32_t frame_bytes = ret.desc.frameSizeBytes;
  EXPECT_GT(frame_bytes, 0);
  EXPECT_EQ(ret.desc.bufferSizeFrames, 960);
  StreamClient client(ret.desc);
  ASSERT_TRUE(client.IsValid());

  std::vector<uint8_t> samples(960 * frame_bytes);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 3 + 1);
  // Queued before the stream starts, so that the first burst finds the samples waiting.
  card_->Pcm(8, false).QueueCapture(samples);
  Reply reply = client.Call(Command::make<Command::Tag::start>());
  EXPECT_EQ(reply.status, 0);
  // For capture the burst command carries the number of bytes wanted and nothing is put into the
  // data queue beforehand. The reply says how many arrived, and they are fetched afterwards.
  reply = client.Call(Command::make<Command::Tag::burst>(960 * frame_bytes));
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.state, State::ACTIVE);
  ASSERT_EQ(reply.fmqByteCount, 960 * frame_bytes);
  const std::vector<int8_t> read = client.Read(reply.fmqByteCount);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), samples.begin(),
                         [](int8_t a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
  EXPECT_EQ(card_->Control("Mic Switch").Value(), 1);

  std::shared_ptr<IStreamCommon> common;
  ASSERT_EQ(Code(ret.stream->getStreamCommon(&common)), kOk);
  EXPECT_EQ(Code(common->close()), kOk);
  EXPECT_EQ(stream_manager().StreamCountForTest(), 0u);
}

TEST_F(ModuleStreamTest, CaptureStreamFollowsTheModuleMicMute) {
  const int32_t capture = SetConfig(kPrimaryCapture);
  SetPatch(SetConfig("microphones"), capture);
  // Muted before the stream exists: the new stream starts muted.
  ASSERT_EQ(Code(module_->setMicMute(true)), kOk);
  IModule::OpenInputStreamReturn ret;
  ASSERT_EQ(Code(module_->openInputStream(InputArgs(capture), &ret)), kOk);
  const size_t burst_bytes = static_cast<size_t>(ret.desc.bufferSizeFrames) *
                             static_cast<size_t>(ret.desc.frameSizeBytes);
  ASSERT_GT(burst_bytes, 0u);
  StreamClient client(ret.desc);
  ASSERT_TRUE(client.IsValid());
  std::vector<uint8_t> samples(burst_bytes);
  // The values run from 1 to 100 and are never 0, so a muted burst cannot be mistaken for these
  // samples.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i % 100 + 1);
  ASSERT_EQ(client.Call(Command::make<Command::Tag::start>()).status, 0);
  // The gain ramps over one burst; the one after it is what the mute gives.
  auto Capture = [&]() {
    // A burst uses up what was queued, so the same samples are queued again for each call. The
    // checks inside the lambda are EXPECT ones because gtest's ASSERT macros need a function that
    // returns void.
    card_->Pcm(8, false).QueueCapture(samples);
    const Reply reply =
        client.Call(Command::make<Command::Tag::burst>(static_cast<int32_t>(burst_bytes)));
    EXPECT_EQ(reply.status, 0);
    EXPECT_EQ(reply.fmqByteCount, static_cast<int32_t>(burst_bytes));
    const std::vector<int8_t> data = client.Read(burst_bytes);
    return std::vector<uint8_t>(data.begin(), data.end());
  };
  // The first step has no value and so leaves the mute that was set before the stream was opened.
  // The later steps change it while the stream is running, which covers the other way a mute can
  // reach a stream.
  const struct {
    const char* name;
    std::optional<bool> set_mute;
    bool silent;
  } kSteps[] = {{"muted at open", std::nullopt, true},
                {"unmuted", false, false},
                {"muted again", true, true}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.name);
    if (step.set_mute.has_value()) {
      ASSERT_EQ(Code(module_->setMicMute(*step.set_mute)), kOk);
    }
    // This burst is thrown away, because it holds the ramp between the old and the new gain and
    // would be neither silent nor equal to the samples.
    Capture();
    const std::vector<uint8_t> read = Capture();
    if (step.silent) {
      EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](uint8_t b) { return b == 0; }));
    } else {
      // Byte for byte: once the ramp is over, an unmuted stream at gain 1.0 has to pass the
      // samples through unchanged.
      EXPECT_EQ(read, samples);
    }
  }
  // The stored gains stay what the framework set.
  std::vector<float> gains;
  // Read while the last step's mute is still on. A mute that was stored as a gain of 0 would show
  // here, and the client's own setting would be lost.
  ASSERT_EQ(Code(ret.stream->getHwGain(&gains)), kOk);
  EXPECT_FALSE(gains.empty());
  EXPECT_TRUE(std::all_of(gains.begin(), gains.end(), [](float g) { return g == 1.0f; }));

  std::shared_ptr<IStreamCommon> common;
  ASSERT_EQ(Code(ret.stream->getStreamCommon(&common)), kOk);
  EXPECT_EQ(Code(common->close()), kOk);
}

TEST_F(ModuleStreamTest, NewStreamsAreRegisteredBeforeTheirMetadataIsAnnounced) {
  MetadataRecorder recorder(stream_manager());
  // The recorder lives on the stack and is passed by address, so the streams opened below are
  // closed before the test returns.
  stream_manager().SetMetadataListeners({&recorder});
  const struct {
    const char* use_case;
    bool input;
  } kCases[] = {{kPrimaryPlayback, false}, {kPrimaryCapture, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.use_case);
    // Drops anything that closing the previous case's stream may have announced, so the count
    // below covers this open alone.
    recorder.notices.clear();
    const int32_t config = SetConfig(c.use_case);
    // Declared outside the branches because ret goes away with its block. The later close then
    // works through the common interface alone.
    std::shared_ptr<IStreamCommon> common;
    if (c.input) {
      IModule::OpenInputStreamReturn ret;
      ASSERT_EQ(Code(module_->openInputStream(InputArgs(config, 960, {"VX_ABC_1"}), &ret)), kOk);
      ASSERT_EQ(Code(ret.stream->getStreamCommon(&common)), kOk);
    } else {
      IModule::OpenOutputStreamReturn ret;
      ASSERT_EQ(Code(module_->openOutputStream(OutputArgs(config, 960, {"VX_ABC_1"}), &ret)),
                kOk);
      common = Common(ret.stream);
    }
    ASSERT_EQ(recorder.notices.size(), 1u);
    EXPECT_EQ(recorder.notices[0].use_case, c.use_case);
    EXPECT_EQ(recorder.notices[0].tags, std::vector<std::string>{"VX_ABC_1"});
    // A stream announced before it was registered would give 0 here, and one left over from the
    // previous case would give 2.
    EXPECT_EQ(recorder.notices[0].streams, 1u);
    EXPECT_EQ(Code(common->close()), kOk);
  }
}

TEST_F(ModuleStreamTest, RoutingReachesTheStreams) {
  const int32_t playback = SetConfig(kPrimaryPlayback);
  const int32_t speaker = SetConfig("speaker");
  // A fake registered under the real configuration id takes the place of an opened stream, so what
  // the router and the module tell it can be read back directly.
  auto stream = std::make_shared<core::testing::FakeManagedStream>(kPrimaryPlayback, playback);
  ASSERT_TRUE(stream_manager().AddStream(stream));

  // A new patch is a new input of the graph builder: the start retry
  // budget is refilled.
  SetPatch(playback, speaker);
  // Both configurations were set before the stream was added, so this one reset comes from the
  // patch.
  EXPECT_EQ(stream->retry_resets, 1);
  // An applied graph gives the stream the device configurations it feeds.
  audio::UseCase::SessionHolder session(use_case(kPrimaryPlayback), playback);
  ASSERT_TRUE(session.Open());
  ASSERT_TRUE(session.AcquireSession());
  ASSERT_TRUE(router().Activate(playback));
  {
    // The list is read under the stream's own mutex. The inner scope lets it go before Deactivate
    // below changes the list again.
    std::lock_guard lock(stream->mutex);
    EXPECT_EQ(stream->linked_ids, std::vector<int32_t>{speaker});
  }
  ASSERT_TRUE(router().Deactivate(playback));
  std::lock_guard lock(stream->mutex);
  EXPECT_TRUE(stream->linked_ids.empty());
}

TEST_F(ModuleStreamTest, ModuleStateReachesTheStreams) {
  // Nothing is routed in this test, so the id 5 does not have to belong to a real port
  // configuration.
  auto stream = std::make_shared<core::testing::FakeManagedStream>(kPrimaryCapture, 5);
  ASSERT_TRUE(stream_manager().AddStream(stream));

  ASSERT_EQ(Code(module_->setMicMute(true)), kOk);
  EXPECT_TRUE(stream->mic_mute);
  ASSERT_EQ(Code(module_->setMicMute(false)), kOk);
  EXPECT_FALSE(stream->mic_mute);

  // A new audio mode refills every stream's start retry budget; a refused
  // mode does not.
  ASSERT_EQ(Code(module_->updateAudioMode(AudioMode::CALL_SCREEN)), kOk);
  // The count is 1 after two mute changes and one mode change, so muting does not refill the retry
  // budget.
  EXPECT_EQ(stream->retry_resets, 1);
  // The value -2 is cast in because the enum has no such mode. The call must be refused before the
  // streams are told, which the unchanged count confirms.
  EXPECT_EQ(Code(module_->updateAudioMode(static_cast<AudioMode>(-2))), EX_ILLEGAL_ARGUMENT);
  EXPECT_EQ(stream->retry_resets, 1);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::module
