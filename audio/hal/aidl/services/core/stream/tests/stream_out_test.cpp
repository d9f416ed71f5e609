/*
 * Exercises the playback stream's binder calls against fake drivers and a fake stream manager. The
 * fixture's Open assembles a StreamOut from stream parts, a session and the fakes, and its options
 * decide which driver interfaces are attached. A call is then made on the StreamOut, and the tests
 * look at its status, the values the fakes received, the stored state, the log and the stream's
 * own history. Closed streams answer with illegal state, bad arguments with illegal argument, and
 * features without a driver behind them with unsupported operation.
 */
#include "audio/hal/aidl/services/core/stream/stream_out.h"

#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "audio/hal/aidl/services/core/stream/testing/fake_stream_parts.h"
#include "platform/logcapture/log_capture.h"
#include "platform/yamlcheck/yaml_check.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core {
namespace {

using ::aidl::android::hardware::audio::common::SourceMetadata;
using AudioLatencyMode = StreamOut::AudioLatencyMode;
using AudioOffloadMetadata = StreamOut::AudioOffloadMetadata;
using AudioPlaybackRate = StreamOut::AudioPlaybackRate;
using FallbackMode = AudioPlaybackRate::TimestretchFallbackMode;
using StretchMode = AudioPlaybackRate::TimestretchMode;

constexpr char kTag[] = "ASvc::StreamOut";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The defaults form a valid rate, so a test can spoil one field and know that this field caused
// the refusal. The FAIL fallback also differs from the MUTE of a fresh stream, which makes a
// stored rate distinguishable from the initial one.
AudioPlaybackRate Rate(float speed, float pitch = 1.0f,
                       FallbackMode fallback = FallbackMode::FAIL) {
  AudioPlaybackRate rate;
  rate.speed = speed;
  rate.pitch = pitch;
  rate.timestretchMode = StretchMode::DEFAULT;
  rate.fallbackMode = fallback;
  return rate;
}

AudioOffloadMetadata Metadata(int32_t sample_rate, int32_t bit_rate, int32_t delay,
                              int32_t padding) {
  AudioOffloadMetadata metadata;
  metadata.sampleRate = sample_rate;
  metadata.averageBitRatePerSecond = bit_rate;
  metadata.delayFrames = delay;
  metadata.paddingFrames = padding;
  return metadata;
}

class StreamOutTest : public ::testing::Test {
 protected:
  // The defaults describe a plain playback stream with hardware volume; the offload driver has to
  // be asked for.
  struct Options {
    bool volume = true;
    bool offload = false;
    const char* use_case = "primary-playback";
  };

  // Builds the object under test. The driver interfaces are attached through the raw pointer while
  // the stream is still in `parts`, before its ownership passes to the StreamOut.
  std::shared_ptr<StreamOut> Open(Options options) {
    auto parts =
        testing::MakeOpenStreamParts<audio::OutputStream>(options.use_case, router_, manager_);
    stream_ = parts.stream.get();
    if (options.volume) stream_->set_volume_control_interface(&volume_);
    if (options.offload) stream_->set_compress_offload_interface(&offload_);
    // The session comes from the fixture's use case whatever options.use_case says. That option
    // only names the stream, and it is the name that shows up in logs and dumps.
    auto session = testing::OpenSession(use_case_, 42);
    session_index_ = session->session_index();
    return ndk::SharedRefBase::make<StreamOut>(std::move(parts.workers), std::move(parts.stream),
                                               std::move(session), manager_, router_, 2);
  }
  std::shared_ptr<StreamOut> Open() { return Open(Options{}); }
  std::shared_ptr<StreamOut> OpenOffload() {
    return Open({.offload = true, .use_case = "compress-offload-playback"});
  }

  // Meant for streams with a volume control; on others the status check inside fails the test.
  std::vector<float> HwVolume(StreamOut& out) {
    std::vector<float> volumes;
    EXPECT_TRUE(out.getHwVolume(&volumes).isOk());
    return volumes;
  }
  // Needs an offload driver that supports playback rates, otherwise the status check inside fails
  // the test.
  AudioPlaybackRate StoredRate(StreamOut& out) {
    AudioPlaybackRate rate;
    EXPECT_TRUE(out.getPlaybackRateParameters(&rate).isOk());
    return rate;
  }

  // The use case and the fakes are fixture members, while a test holds its StreamOut in a local
  // variable. The StreamOut is therefore destroyed first, and the pointers and references it was
  // given stay valid throughout its life.
  audio::UseCase use_case_{testing::MixPort("primary-playback", false)};
  testing::FakeVolumeControl volume_;
  testing::FakeCompressOffload offload_;
  testing::FakeStreamRouter router_;
  testing::FakeStreamManager manager_;
  // Filled in by Open; the metadata test uses it to ask the use case about exactly this session.
  int32_t session_index_ = -1;
  // Owned by the stream object; valid until it is closed.
  audio::Stream* stream_ = nullptr;
};

TEST_F(StreamOutTest, HwVolumeIsStoredOnlyWhenTheDriverTakesIt) {
  auto out = Open();
  // A stream that has had no volume set reports full volume on both channels.
  EXPECT_EQ(HwVolume(*out), std::vector<float>({1.0f, 1.0f}));

  platform::testing::LogCapture cap;
  ASSERT_TRUE(out->setHwVolume({0.5f, 0.25f}).isOk());
  EXPECT_EQ(volume_.calls.back(), std::vector<float>({0.5f, 0.25f}));
  EXPECT_EQ(HwVolume(*out), std::vector<float>({0.5f, 0.25f}));
  // The same call also leaves an entry in the stream's history, with its arguments written out
  // channel by channel.
  EXPECT_NE(stream_->logger().ToString().find(
                "setHwVolume(in_channelVolumes[0]: 0.500000, in_channelVolumes[1]: 0.250000)"),
            std::string::npos);

  volume_.accept = false;
  EXPECT_EQ(out->setHwVolume({1.0f, 1.0f}).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(cap.Contains("setHwVolume (primary-playback) : do not support HW volume control",
                           android::base::INFO, kTag));
  // The refused pair of 1.0 is not stored, so a reader still sees the volume that the driver last
  // accepted.
  EXPECT_EQ(HwVolume(*out), std::vector<float>({0.5f, 0.25f}));
}

TEST_F(StreamOutTest, HwVolumeWithoutVolumeControlIsUnsupported) {
  // Without a volume control even the getter is unsupported, although a default volume could have
  // been returned.
  auto out = Open({.volume = false});
  platform::testing::LogCapture cap;
  std::vector<float> volumes;
  EXPECT_EQ(out->getHwVolume(&volumes).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(cap.Contains("do not support HW volume control", android::base::WARNING, kTag));
  EXPECT_EQ(out->setHwVolume({0.5f, 0.5f}).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

TEST_F(StreamOutTest, InvalidVolumesAreRefusedBeforeTheDriver) {
  // Volumes must lie between 0 and 1, and their number must fit the stream: one value is too few
  // where the getter reports two. An empty list has its own log message.
  struct Case {
    const char* name;
    std::vector<float> volumes;
    const char* log;
  } cases[] = {
      {"empty", {}, "setHwVolume (primary-playback) : empty volume"},
      {"above one", {0.5f, 1.5f}, "invalid volumes: [0.500000, 1.500000]"},
      {"below zero", {-0.5f, 0.5f}, "invalid volumes: "},
      {"too few", {0.5f}, "invalid volumes: "},
  };
  auto out = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture cap;
    EXPECT_EQ(out->setHwVolume(c.volumes).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    EXPECT_TRUE(cap.Contains(c.log, android::base::ERROR, kTag)) << cap.Dump();
  }
  EXPECT_TRUE(volume_.calls.empty());
  // A list with one good value is refused as a whole; the valid 0.5 in the mixed cases leaves no
  // trace in the stored volume.
  EXPECT_EQ(HwVolume(*out), std::vector<float>({1.0f, 1.0f}));
}

// Comparisons with NaN are false, so a range check that only looks for values that are too small
// or too large would let it through. Each argument is tried in its own position, and the negated
// NaN covers the other sign bit.
TEST_F(StreamOutTest, NaNArgumentsAreRefusedAndNeverReachTheDriver) {
  struct Case {
    const char* name;
    std::function<ndk::ScopedAStatus(StreamOut&)> call;
  } cases[] = {
      {"first volume", [](StreamOut& out) { return out.setHwVolume({kNaN, 0.5f}); }},
      {"second volume", [](StreamOut& out) { return out.setHwVolume({0.5f, -kNaN}); }},
      {"speed", [](StreamOut& out) { return out.setPlaybackRateParameters(Rate(kNaN)); }},
      {"pitch", [](StreamOut& out) { return out.setPlaybackRateParameters(Rate(1.0f, kNaN)); }},
      {"speed and pitch",
       [](StreamOut& out) { return out.setPlaybackRateParameters(Rate(-kNaN, kNaN)); }},
  };
  // The rate cases need the offload stream: on a stream without that driver they would end as
  // unsupported and prove nothing about NaN.
  auto out = OpenOffload();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(*out).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  }
  EXPECT_TRUE(volume_.calls.empty());
  EXPECT_TRUE(offload_.rates.empty());
  EXPECT_EQ(HwVolume(*out), std::vector<float>({1.0f, 1.0f}));
  EXPECT_EQ(StoredRate(*out), Rate(1.0f, 1.0f, FallbackMode::MUTE));
}

TEST_F(StreamOutTest, PlaybackRateIsCheckedThenStoredAndSentToTheOffloadDriver) {
  auto out = OpenOffload();
  EXPECT_EQ(StoredRate(*out), Rate(1.0f, 1.0f, FallbackMode::MUTE));

  // Together with the accepted speeds below, this brackets the range: 0.49 is refused and 0.5
  // accepted, 3.0 is accepted and 4.0 refused. Pitch has to stay at 1.0, and the reserved fallback
  // modes are not open to callers.
  struct Case {
    const char* name;
    AudioPlaybackRate rate;
  } invalid[] = {
      {"speed 4.0", Rate(4.0f)},
      {"speed below 0.5", Rate(0.49f)},
      {"pitch not 1.0", Rate(1.0f, 1.5f)},
      {"reserved fallback default", Rate(1.0f, 1.0f, FallbackMode::SYS_RESERVED_DEFAULT)},
      {"reserved fallback cut/repeat", Rate(1.0f, 1.0f, FallbackMode::SYS_RESERVED_CUT_REPEAT)},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture cap;
    EXPECT_EQ(out->setPlaybackRateParameters(c.rate).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    EXPECT_TRUE(cap.Contains("invalid rate = AudioPlaybackRate{", android::base::ERROR, kTag));
  }
  // None of the bad rates got as far as the driver, so validation comes before the hand-over.
  EXPECT_TRUE(offload_.rates.empty());

  for (float speed : {0.5f, 1.5f, 3.0f}) {
    SCOPED_TRACE(speed);
    ASSERT_TRUE(out->setPlaybackRateParameters(Rate(speed)).isOk());
    EXPECT_EQ(offload_.rates.back(), Rate(speed));
    EXPECT_EQ(StoredRate(*out), Rate(speed));
  }

  // A driver refusal is unsupported, but the rate stays stored.
  offload_.accept_rate = false;
  platform::testing::LogCapture cap;
  EXPECT_EQ(out->setPlaybackRateParameters(Rate(2.0f)).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(cap.Contains("failed to set playback rate", android::base::INFO, kTag));
  // This differs from volume, where a refused value is dropped. Here the getter reports 2.0
  // although the driver did not take it.
  EXPECT_EQ(StoredRate(*out), Rate(2.0f));
}

TEST_F(StreamOutTest, PlaybackRateNeedsAnOffloadDriverThatSupportsIt) {
  {
    auto out = Open();
    platform::testing::LogCapture cap;
    AudioPlaybackRate rate;
    EXPECT_EQ(out->setPlaybackRateParameters(Rate(1.5f)).getExceptionCode(),
              EX_UNSUPPORTED_OPERATION);
    EXPECT_EQ(out->getPlaybackRateParameters(&rate).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
    EXPECT_TRUE(cap.Contains("getPlaybackRateParameters: primary-playback unsupported",
                             android::base::ERROR, kTag));
    // The first stream is closed and leaves its scope before the next one opens, because the
    // second Open reuses the fixture's drivers and overwrites stream_.
    ASSERT_TRUE(out->close().isOk());
  }
  // Set before opening, so the driver already reports no support whenever the stream asks. The
  // interface is attached this time, yet the result is the same as without one.
  offload_.rate_supported = false;
  auto out = OpenOffload();
  AudioPlaybackRate rate;
  EXPECT_EQ(out->setPlaybackRateParameters(Rate(1.5f)).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(out->getPlaybackRateParameters(&rate).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(offload_.rates.empty());
}

TEST_F(StreamOutTest, OffloadMetadataIsCheckedThenGivenToTheOffloadDriver) {
  // Each row breaks one field and keeps the others valid. A bit rate of 0 is missing here because
  // it is allowed, as the accepted call below shows.
  struct Case {
    const char* name;
    AudioOffloadMetadata metadata;
  } invalid[] = {
      {"sample rate 0", Metadata(0, 128000, 0, 0)},
      {"negative bit rate", Metadata(48000, -1, 0, 0)},
      {"negative delay", Metadata(48000, 128000, -1, 0)},
      {"negative padding", Metadata(48000, 128000, 0, -1)},
  };
  auto out = OpenOffload();
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture cap;
    EXPECT_EQ(out->updateOffloadMetadata(c.metadata).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
    EXPECT_TRUE(cap.Contains("invalid offload metadata = AudioOffloadMetadata{",
                             android::base::ERROR, kTag));
  }
  EXPECT_TRUE(offload_.metadata.empty());

  ASSERT_TRUE(out->updateOffloadMetadata(Metadata(48000, 0, 576, 1024)).isOk());
  // The driver receives only the delay and padding, as a pair in that order; sample rate and bit
  // rate are checked but not passed on through this call.
  EXPECT_EQ(offload_.metadata, (std::vector<std::pair<int, int>>{{576, 1024}}));
  EXPECT_NE(stream_->logger().ToString().find("updateOffloadMetadata(in_offloadMetadata: "),
            std::string::npos);

  offload_.accept_metadata = false;
  // A refusal by the driver is reported as an illegal argument here, whereas a refused playback
  // rate is reported as unsupported.
  EXPECT_EQ(out->updateOffloadMetadata(Metadata(48000, 0, 1, 1)).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
}

TEST_F(StreamOutTest, OffloadMetadataOnAPcmStreamIsUnsupported) {
  auto out = Open();
  platform::testing::LogCapture cap;
  // The values are valid, so the refusal can only come from the kind of stream.
  EXPECT_EQ(out->updateOffloadMetadata(Metadata(48000, 128000, 0, 0)).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(cap.Contains("updateOffloadMetadata: this stream is not a compressed offload stream",
                           android::base::ERROR, kTag));
  // The argument check comes first.
  EXPECT_EQ(out->updateOffloadMetadata(Metadata(0, 0, 0, 0)).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
}

TEST_F(StreamOutTest, LatencyModesAreThoseOfThePeriodicWorker) {
  auto out = Open();
  platform::testing::LogCapture cap;
  std::vector<AudioLatencyMode> modes;
  ASSERT_TRUE(out->getRecommendedLatencyModes(&modes).isOk());
  EXPECT_EQ(modes, std::vector<AudioLatencyMode>({AudioLatencyMode::FREE}));
  EXPECT_TRUE(cap.Contains("getRecommendedLatencyModes: modes = [FREE]", android::base::INFO,
                           kTag));

  EXPECT_TRUE(out->setLatencyMode(AudioLatencyMode::FREE).isOk());
  // FREE is the only mode recommended above. Asking for another is an illegal argument rather than
  // an unsupported operation, since the call itself works on this stream.
  EXPECT_EQ(out->setLatencyMode(AudioLatencyMode::LOW).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(cap.Contains("setLatencyMode (primary-playback) : unsupported mode LOW",
                           android::base::ERROR, kTag));
}

TEST_F(StreamOutTest, MetadataWithValidTagsReachesTheSessionAndTheStreamManager) {
  auto out = Open();
  SourceMetadata metadata;
  // The largest gain is on the last track and the smallest on the middle one, so looking at only
  // the first track would not produce the expected 0.75 and 0.25 in the history.
  metadata.tracks.resize(3);
  metadata.tracks[0].gain = 0.5f;
  metadata.tracks[1].gain = 0.25f;
  metadata.tracks[2].gain = 0.75f;
  metadata.tracks[2].tags = {"VX_TMSR_GAME"};

  ASSERT_TRUE(out->updateMetadata(metadata).isOk());
  EXPECT_TRUE(use_case_.AnyOfTracksActive(session_index_));
  EXPECT_EQ(manager_.source_use_case, "primary-playback");
  EXPECT_EQ(manager_.source_metadata, metadata);
  const std::string history = stream_->logger().ToString();
  EXPECT_NE(history.find("updateMetadata(track_size: 3, max_gain: 0.750000, min_gain: 0.250000)"),
            std::string::npos)
      << history;

  platform::testing::LogCapture cap;
  // A copy that differs only in one tag on the second track, so that tag alone decides the
  // outcome. One bad tag rejects the whole update.
  SourceMetadata bad = metadata;
  bad.tracks[1].tags = {"VX_AB_C"};
  EXPECT_EQ(out->updateMetadata(bad).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(cap.Contains("updateMetadata: invalid metadata tags", android::base::ERROR, kTag));
  // The stream manager still has the earlier metadata, so the tags are checked before anything is
  // forwarded.
  EXPECT_EQ(manager_.source_metadata, metadata);
  // Failed calls are kept in the history too, with the exception code appended; -3 is the value of
  // EX_ILLEGAL_ARGUMENT.
  EXPECT_NE(stream_->logger().ToString().find("min_gain: 0.250000) exception -3"),
            std::string::npos);
}

// The stream is open and the calls still fail, so the answer depends on the feature and not on the
// stream's state.
TEST_F(StreamOutTest, FeaturesTheStreamDoesNotOfferAreUnsupported) {
  auto out = Open();
  float level;
  StreamOut::AudioDualMonoMode mode;
  EXPECT_EQ(out->getAudioDescriptionMixLevel(&level).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(out->setAudioDescriptionMixLevel(-3.0f).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(out->getDualMonoMode(&mode).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(out->setDualMonoMode(mode).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(out->selectPresentation(1, 1).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

TEST_F(StreamOutTest, ClosedStreamAnswersIllegalState) {
  // Both the volume and the offload driver are attached, and the volume, rate and offload
  // arguments below are valid. The error can therefore only come from the close.
  auto out = OpenOffload();
  ASSERT_TRUE(out->close().isOk());

  std::vector<float> volumes;
  std::vector<AudioLatencyMode> modes;
  AudioPlaybackRate rate;
  // The name serves twice: it labels the failing case and must appear in the log line, so it has
  // to match the method that the lambda calls.
  struct Case {
    const char* name;
    std::function<ndk::ScopedAStatus()> call;
  } cases[] = {
      {"updateMetadata", [&] { return out->updateMetadata(SourceMetadata{}); }},
      {"updateOffloadMetadata",
       [&] { return out->updateOffloadMetadata(Metadata(48000, 0, 0, 0)); }},
      {"getHwVolume", [&] { return out->getHwVolume(&volumes); }},
      {"setHwVolume", [&] { return out->setHwVolume({0.5f, 0.5f}); }},
      {"getRecommendedLatencyModes", [&] { return out->getRecommendedLatencyModes(&modes); }},
      {"setLatencyMode", [&] { return out->setLatencyMode(AudioLatencyMode::FREE); }},
      {"getPlaybackRateParameters", [&] { return out->getPlaybackRateParameters(&rate); }},
      {"setPlaybackRateParameters",
       [&] { return out->setPlaybackRateParameters(Rate(1.5f)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::LogCapture cap;
    EXPECT_EQ(c.call().getExceptionCode(), EX_ILLEGAL_STATE);
    EXPECT_TRUE(cap.Contains(
        std::string(c.name) + " (compress-offload-playback) : stream has been closed",
        android::base::ERROR))
        << cap.Dump();
  }
  EXPECT_TRUE(volume_.calls.empty());
  EXPECT_TRUE(offload_.metadata.empty());
  EXPECT_TRUE(offload_.rates.empty());
  // The optional is still empty, so the metadata update stopped before it reached the stream
  // manager.
  EXPECT_EQ(manager_.source_metadata, std::nullopt);
}

TEST_F(StreamOutTest, DumpAddsThePlaybackRateToTheYaml) {
  auto out = OpenOffload();
  EXPECT_EQ(out->GetBinder().get(), out->asBinder().get());
  ASSERT_TRUE(out->setPlaybackRateParameters(Rate(1.5f)).isOk());
  std::ostringstream text;
  // The dump writes straight into the buffer of `text`, which is read only after the call has
  // returned.
  out->Dump(utils::dumpsys::DumpsysInfo{text.rdbuf(), 0, {}});
  const std::string dump = text.str();
  // The YAML section carries the name of the use case, so it is looked up by the name under which
  // the stream was opened.
  const auto yaml = platform::testing::FindYamlSection(dump, "compress-offload-playback");
  ASSERT_TRUE(yaml.has_value()) << dump;
  ASSERT_TRUE(platform::testing::ParsesAsYaml(*yaml));
  const auto rate = platform::testing::YamlScalar(*yaml, {"Playback rate"});
  ASSERT_TRUE(rate.has_value()) << *yaml;
  // Only the start of the text is compared, so fields printed after the speed may change without
  // breaking the test.
  EXPECT_TRUE(rate->starts_with("AudioPlaybackRate{speed: 1.500000")) << *rate;
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::core
