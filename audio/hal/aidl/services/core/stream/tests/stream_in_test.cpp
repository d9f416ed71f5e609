/*
 * Exercises the input stream's gain, mute, microphone, metadata and dump calls against fake volume
 * and microphone controls. Open() wires those fakes into the stream, opens a session on a shared
 * use case, and hands everything to a StreamIn. A test then calls the stream and checks three
 * things: the exception code, what reached the fake, and what was logged. Arguments are checked
 * before the driver is called, so a refused value must leave both the fakes and the stored gains
 * as they were. Unsupported means that the interface is missing, has no value yet or declines the
 * request, while illegal state means that the stream is closed.
 */
#include "audio/hal/aidl/services/core/stream/stream_in.h"

#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "audio/hal/aidl/services/core/stream/testing/fake_stream_parts.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using ::aidl::android::hardware::audio::common::RecordTrackMetadata;
using ::aidl::android::hardware::audio::common::SinkMetadata;
using MicrophoneDirection = StreamIn::MicrophoneDirection;

constexpr char kTag[] = "ASvc::StreamIn";
constexpr char kUseCase[] = "primary-capture";
// Every ordered comparison with NaN is false, so a range check that only looks for values below
// the minimum or above the maximum would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

class StreamInTest : public ::testing::Test {
 protected:
  // Switching an option off leaves that control interface unset, which is how a test gets a stream
  // whose driver lacks the feature.
  struct Options {
    bool volume = true;
    bool microphones = true;
  };

  // The controls are attached through the raw pointer while parts still owns the stream. The
  // pointer remains valid after the move, since only ownership changes hands.
  std::shared_ptr<StreamIn> Open(Options options) {
    auto parts =
        testing::MakeOpenStreamParts<audio::InputStream>(kUseCase, router_, manager_);
    stream_ = parts.stream.get();
    if (options.volume) stream_->set_volume_control_interface(&volume_);
    if (options.microphones) stream_->set_microphone_control_interface(&microphones_);
    auto session = testing::OpenSession(use_case_, 42);
    session_index_ = session->session_index();
    return ndk::SharedRefBase::make<StreamIn>(std::move(parts.workers), std::move(parts.stream),
                                              std::move(session), manager_, router_, 2);
  }
  // A separate overload is used since the default member initializers of a nested struct cannot be
  // relied on in a default argument inside the enclosing class; a function body may use them.
  std::shared_ptr<StreamIn> Open() { return Open(Options{}); }

  // Returns the gains the stream has stored, which differ from what the driver was last sent while
  // the microphone is muted.
  std::vector<float> HwGain(StreamIn& in) {
    std::vector<float> gains;
    EXPECT_TRUE(in.getHwGain(&gains).isOk());
    return gains;
  }

  audio::UseCase use_case_{testing::MixPort(kUseCase, true)};
  testing::FakeVolumeControl volume_;
  testing::FakeMicrophoneControl microphones_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  int32_t session_index_ = -1;
  // Owned by the stream object; valid until it is closed.
  audio::Stream* stream_ = nullptr;
};

TEST_F(StreamInTest, HwGainIsStoredAndMicMuteSendsZerosToTheDriver) {
  auto in = Open();
  EXPECT_EQ(HwGain(*in), std::vector<float>({1.0f, 1.0f}));

  ASSERT_TRUE(in->setHwGain({0.5f, 0.5f}).isOk());
  EXPECT_EQ(volume_.calls.back(), std::vector<float>({0.5f, 0.5f}));

  // Mute changes what the driver receives, not what is stored. The driver gets {0, 0} here while
  // getHwGain still answers {0.5, 0.5}.
  in->SetMicMute(true);
  EXPECT_EQ(volume_.calls.back(), std::vector<float>({0.0f, 0.0f}));
  EXPECT_EQ(HwGain(*in), std::vector<float>({0.5f, 0.5f}));

  // A gain set while muted is stored but the driver keeps getting zeros.
  ASSERT_TRUE(in->setHwGain({0.25f, 0.75f}).isOk());
  EXPECT_EQ(volume_.calls.back(), std::vector<float>({0.0f, 0.0f}));
  EXPECT_EQ(HwGain(*in), std::vector<float>({0.25f, 0.75f}));

  // Unmuting sends the stored gains again. They are {0.25, 0.75}, set during the mute, and not the
  // {0.5, 0.5} that applied before it.
  in->SetMicMute(false);
  EXPECT_EQ(volume_.calls.back(), std::vector<float>({0.25f, 0.75f}));

  const std::string history = stream_->logger().ToString();
  EXPECT_NE(history.find("setHwGain(in_channelGains[0]: 0.250000, in_channelGains[1]: 0.750000)"),
            std::string::npos)
      << history;
}

TEST_F(StreamInTest, InvalidGainsAreRefusedBeforeAnythingChanges) {
  // A gain list needs one value per channel, two here, and each value must lie from 0 to 1. The
  // empty list has its own message, while the other cases print the refused values with six
  // decimals.
  struct Case {
    const char* name;
    std::vector<float> gains;
    const char* log;
  } cases[] = {
      {"above one", {1.2f, 0.5f}, "invalid gains: [1.200000, 0.500000]"},
      {"below zero", {0.5f, -0.1f}, "invalid gains: "},
      {"infinite", {kInfinity, 0.5f}, "invalid gains: "},
      {"too few", {0.5f}, "invalid gains: [0.500000]"},
      {"too many", {0.5f, 0.5f, 0.5f}, "invalid gains: "},
      {"empty", {}, "setHwGain (primary-capture) : empty gain"},
  };
  auto in = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so a message from an earlier case cannot satisfy this one.
    platform::testing::LogCapture cap;
    EXPECT_EQ(in->setHwGain(c.gains).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    EXPECT_TRUE(cap.Contains(c.log, android::base::ERROR, kTag)) << cap.Dump();
    // One stream serves all the cases, so this also shows that no earlier refusal, nor opening the
    // stream, sent anything to the driver.
    EXPECT_TRUE(volume_.calls.empty());
    EXPECT_EQ(HwGain(*in), std::vector<float>({1.0f, 1.0f}));
  }
  // The interaction log keeps the refused call with its exception code.
  const std::string history = stream_->logger().ToString();
  // The -3 at the end is the numeric value of EX_ILLEGAL_ARGUMENT. The text before it shows that
  // the call is recorded with its arguments even though it had no effect.
  EXPECT_NE(history.find("setHwGain(in_channelGains[0]: 1.200000, in_channelGains[1]: "
                         "0.500000) exception -3"),
            std::string::npos)
      << history;
}

TEST_F(StreamInTest, NaNArgumentsAreRefusedAndNeverReachTheDriver) {
  // The NaN is placed first, second and in both positions, so checking a single channel is not
  // enough. The negated values cover a set sign bit, which does not make a NaN comparable.
  struct Case {
    const char* name;
    std::function<ndk::ScopedAStatus(StreamIn&)> call;
  } cases[] = {
      {"first gain", [](StreamIn& in) { return in.setHwGain({kNaN, 0.5f}); }},
      {"second gain", [](StreamIn& in) { return in.setHwGain({0.5f, kNaN}); }},
      {"negative NaN gain", [](StreamIn& in) { return in.setHwGain({-kNaN, -kNaN}); }},
      {"zoom", [](StreamIn& in) { return in.setMicrophoneFieldDimension(kNaN); }},
      {"negative NaN zoom", [](StreamIn& in) { return in.setMicrophoneFieldDimension(-kNaN); }},
  };
  auto in = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(*in).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  }
  EXPECT_TRUE(volume_.calls.empty());
  EXPECT_TRUE(microphones_.zooms.empty());
  // NaN is not equal to anything, itself included, so this comparison would fail if one had been
  // stored.
  EXPECT_EQ(HwGain(*in), std::vector<float>({1.0f, 1.0f}));
  // Mute after a refused NaN still sends plain zeros.
  in->SetMicMute(true);
  // Zero times NaN is NaN, so muting by scaling a stored NaN would not give zeros.
  EXPECT_EQ(volume_.calls.back(), std::vector<float>({0.0f, 0.0f}));
}

TEST_F(StreamInTest, HwGainNeedsAVolumeControlThatAcceptsIt) {
  {
    // With no volume control even reading the gain is unsupported, although the stream could
    // answer from its stored values.
    auto in = Open({.volume = false});
    platform::testing::LogCapture cap;
    std::vector<float> gains;
    EXPECT_EQ(in->getHwGain(&gains).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
    EXPECT_TRUE(cap.Contains("getHwGain (primary-capture) : unsupported", android::base::ERROR,
                             kTag));
    EXPECT_EQ(in->setHwGain({0.5f, 0.5f}).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
    // Closing releases the first session before the second Open() opens another on the same use
    // case with the same id, 42.
    ASSERT_TRUE(in->close().isOk());
  }
  volume_.accept = false;
  auto in = Open();
  EXPECT_EQ(in->setHwGain({0.5f, 0.5f}).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  // The fake records the request before declining it. The refusal therefore came from the driver,
  // after the stream had accepted the values as valid.
  EXPECT_EQ(volume_.calls.back(), std::vector<float>({0.5f, 0.5f}));
}

TEST_F(StreamInTest, ZoomMustLieWithinOne) {
  // Both ends belong to the range: 1.0 and -1.0 are accepted, 1.01 and -1.01 are not.
  struct Case {
    float zoom;
    int32_t exception;
  } cases[] = {
      {1.0f, EX_NONE},           {-1.0f, EX_NONE},          {0.0f, EX_NONE},
      {1.01f, EX_ILLEGAL_ARGUMENT}, {-1.01f, EX_ILLEGAL_ARGUMENT}, {kInfinity, EX_ILLEGAL_ARGUMENT},
  };
  auto in = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zoom);
    platform::testing::LogCapture cap;
    EXPECT_EQ(in->setMicrophoneFieldDimension(c.zoom).getExceptionCode(), c.exception);
    // Compares two booleans, so the message must appear for a refused zoom and must be absent for
    // an accepted one.
    EXPECT_EQ(cap.Contains("invalid zoom", android::base::ERROR, kTag),
              c.exception == EX_ILLEGAL_ARGUMENT);
    if (c.exception == EX_ILLEGAL_ARGUMENT) {
      // The whole message is compared here, which the substring check above cannot do. Nothing,
      // such as the refused value, may follow "invalid zoom".
      const auto entries = cap.Entries();
      EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.message == "setMicrophoneFieldDimension (primary-capture) : invalid zoom";
      })) << cap.Dump();
    }
  }
  // Only the three accepted values reached the driver, in call order, which makes 0.0 the current
  // zoom.
  EXPECT_EQ(microphones_.zooms, std::vector<float>({1.0f, -1.0f, 0.0f}));
  // Starts at a value no valid zoom can have, so a call that returned success without writing the
  // result would be noticed.
  float zoom = -2.0f;
  ASSERT_TRUE(in->getMicrophoneFieldDimension(&zoom).isOk());
  EXPECT_EQ(zoom, 0.0f);

  microphones_.accept_zoom = false;
  // 0.5 is within range, so the refusal comes from the driver and is reported as unsupported, not
  // as an illegal argument.
  EXPECT_EQ(in->setMicrophoneFieldDimension(0.5f).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

TEST_F(StreamInTest, MicrophoneControlGoesThroughTheStreamsInterface) {
  // One microphone has an id and the other keeps its defaults, so the comparison below covers both
  // a filled and a plain entry.
  microphones_.microphones.resize(2);
  microphones_.microphones[0].id = "builtin-mic-0";
  auto in = Open();

  platform::testing::LogCapture cap;
  std::vector<StreamIn::MicrophoneDynamicInfo> active;
  ASSERT_TRUE(in->getActiveMicrophones(&active).isOk());
  EXPECT_EQ(active, microphones_.microphones);
  EXPECT_TRUE(cap.Contains("getActiveMicrophones: mics 2", android::base::INFO, kTag));

  MicrophoneDirection direction;
  // The interface is present, but it has no direction to report until one is set. The same call
  // succeeds after setMicrophoneDirection.
  EXPECT_EQ(in->getMicrophoneDirection(&direction).getExceptionCode(), EX_UNSUPPORTED_OPERATION)
      << "no direction chosen yet";
  ASSERT_TRUE(in->setMicrophoneDirection(MicrophoneDirection::BACK).isOk());
  EXPECT_TRUE(cap.Contains("setMicrophoneDirection (primary-capture) : direction = BACK",
                           android::base::INFO, kTag));
  ASSERT_TRUE(in->getMicrophoneDirection(&direction).isOk());
  EXPECT_EQ(direction, MicrophoneDirection::BACK);
  EXPECT_NE(stream_->logger().ToString().find("setMicrophoneDirection(in_direction: BACK)"),
            std::string::npos);
}

TEST_F(StreamInTest, MicrophoneOperationsWithoutTheInterfaceAreUnsupported) {
  auto in = Open({.microphones = false});
  std::vector<StreamIn::MicrophoneDynamicInfo> active;
  // This and zoom only give the calls somewhere to write. Each call must fail, so neither is read
  // afterwards.
  MicrophoneDirection direction;
  float zoom;
  EXPECT_EQ(in->getActiveMicrophones(&active).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(in->getMicrophoneDirection(&direction).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(in->setMicrophoneDirection(MicrophoneDirection::FRONT).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(in->getMicrophoneFieldDimension(&zoom).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(in->setMicrophoneFieldDimension(0.5f).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

TEST_F(StreamInTest, MetadataWithValidTagsReachesTheSessionAndTheStreamManager) {
  auto in = Open();
  SinkMetadata metadata;
  // The second track carries no tags and must still be accepted: tags are optional, and only those
  // present are checked.
  metadata.tracks.resize(2);
  metadata.tracks[0].tags = {"VX_ABC_D"};
  metadata.tracks[1].gain = 0.5f;

  ASSERT_TRUE(in->updateMetadata(metadata).isOk());
  EXPECT_TRUE(use_case_.AnyOfTracksActive(session_index_));
  EXPECT_EQ(manager_.sink_use_case, kUseCase);
  EXPECT_EQ(manager_.sink_metadata, metadata);
  EXPECT_NE(stream_->logger().ToString().find("updateMetadata(track_size: 2)"), std::string::npos);

  // One bad tag refuses the whole update.
  platform::testing::LogCapture cap;
  SinkMetadata bad;
  bad.tracks.resize(1);
  bad.tracks[0].tags = {"VX_ABC_D", "VX_ab_C"};
  // The tags are checked before anything is passed on. The manager therefore still holds the
  // earlier metadata, even though the first tag in this list is valid.
  EXPECT_EQ(in->updateMetadata(bad).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(cap.Contains("updateMetadata: invalid metadata tags", android::base::ERROR, kTag));
  EXPECT_EQ(manager_.sink_metadata, metadata);

  // An update without tracks is valid and is how activity ends: the session goes from active to
  // having no active tracks.
  ASSERT_TRUE(in->updateMetadata(SinkMetadata{}).isOk());
  EXPECT_FALSE(use_case_.AnyOfTracksActive(session_index_));
}

TEST_F(StreamInTest, ClosedStreamAnswersIllegalState) {
  auto in = Open();
  ASSERT_TRUE(in->close().isOk());

  // The lambdas below capture these by reference, so they must stay in scope until the last case
  // has run.
  std::vector<float> gains;
  std::vector<StreamIn::MicrophoneDynamicInfo> active;
  MicrophoneDirection direction;
  float zoom;
  struct Case {
    const char* name;
    // Takes no argument, unlike the case table for NaN: each lambda already holds the one closed
    // stream and its own arguments.
    std::function<ndk::ScopedAStatus()> call;
  } cases[] = {
      {"getActiveMicrophones", [&] { return in->getActiveMicrophones(&active); }},
      {"getMicrophoneDirection", [&] { return in->getMicrophoneDirection(&direction); }},
      {"setMicrophoneDirection",
       [&] { return in->setMicrophoneDirection(MicrophoneDirection::FRONT); }},
      {"getMicrophoneFieldDimension", [&] { return in->getMicrophoneFieldDimension(&zoom); }},
      {"setMicrophoneFieldDimension", [&] { return in->setMicrophoneFieldDimension(0.5f); }},
      {"updateMetadata", [&] { return in->updateMetadata(SinkMetadata{}); }},
      {"getHwGain", [&] { return in->getHwGain(&gains); }},
      {"setHwGain", [&] { return in->setHwGain({0.5f, 0.5f}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture cap;
    EXPECT_EQ(c.call().getExceptionCode(), EX_ILLEGAL_STATE);
    // No tag is passed, so the message is accepted under whichever tag the stream logs it.
    EXPECT_TRUE(cap.Contains(std::string(c.name) + " (primary-capture) : stream has been closed",
                             android::base::ERROR))
        << cap.Dump();
  }
  // The empty-list check comes before the closed check.
  EXPECT_EQ(in->setHwGain({}).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  // Mute on a closed stream touches nothing.
  volume_.calls.clear();
  in->SetMicMute(true);
  // The list was emptied just before, so even a single array of zeros sent by the mute would show
  // up here.
  EXPECT_TRUE(volume_.calls.empty());
  // The refused updateMetadata call in the table must not have reached the manager, which has
  // received no metadata at all in this test.
  EXPECT_TRUE(manager_.sink_metadata == std::nullopt);
}

TEST_F(StreamInTest, BinderDumpWritesTheStreamYamlToTheDescriptor) {
  auto in = Open();
  // The stream is itself a binder object and must hand out its own binder, not a second one.
  EXPECT_EQ(in->GetBinder().get(), in->asBinder().get());
  auto common = ndk::SharedRefBase::make<StreamCommon>(in, in.get());
  in->SetStreamCommon(common);
  std::shared_ptr<::aidl::android::hardware::audio::core::IStreamCommon> returned;
  ASSERT_TRUE(in->getStreamCommon(&returned).isOk());
  // The same object that was registered has to come back, so callers share one common interface
  // per stream.
  EXPECT_EQ(returned, common);

  // dump() needs a real file descriptor. An anonymous in-memory file provides one without leaving
  // anything on disk.
  const int fd = memfd_create("stream-in-dump", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(in->dump(fd, nullptr, 0), STATUS_OK);
  std::string text(8192, '\0');
  // Reading from offset 0 is needed because the dump has moved the file position to its end. A
  // failed pread returns -1, which the max turns into 0, so the text becomes empty instead of
  // being resized to a huge length.
  text.resize(std::max<ssize_t>(0, pread(fd, text.data(), text.size(), 0)));
  ::close(fd);
  EXPECT_NE(text.find("=== YAML START (primary-capture) ==="), std::string::npos) << text;
  EXPECT_NE(text.find("Name: primary-capture"), std::string::npos) << text;
  // At most 8192 bytes were read, so finding this marker also shows that the whole section fits in
  // that space.
  EXPECT_NE(text.find("=== YAML END (primary-capture) ==="), std::string::npos) << text;
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
