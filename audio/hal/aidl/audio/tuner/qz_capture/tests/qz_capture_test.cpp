/*
 * Runs QzCapture with the UKT adapter against the simulated DSP. Each test feeds in routes and
 * events, then checks the commands the DSP received, the configs the listener recorded, and in
 * places the log or the YAML dump. The tuning file has to be in the temporary root before Make,
 * because the constructor reads it. DSP commands and listener configs accumulate, so tests clear
 * them wherever an exact count matters.
 */
#include "audio/hal/aidl/audio/tuner/qz_capture/qz_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/hal/aidl/audio/tuner/ukt/ukt_tuning_adapters.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/ukt_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture {
namespace {

using ::aidl::android::media::audio::common::AudioChannelLayout;
using ::aidl::android::media::audio::common::AudioSource;
using ::aidl::android::media::audio::common::MicrophoneDynamicInfo;
using platform::sim::UktCommand;
using platform::sim::UktDsp;
using Route = tutils::CaptureRouteConfig;
using Bytes = std::vector<uint8_t>;

constexpr char kTuningPath[] = "/vendor/etc/ostrevan/recording.vtqf";
// The ten ids that FindTuningId can return. An id added there needs an entry here too, or a test
// that expects its blob finds nothing sent.
const std::vector<int32_t> kTuningIds = {62, 63, 64, 70, 71, 72, 73, 74, 75, 77};

// Appends the least significant byte first: 62 becomes 3E 00 00 00.
void Put32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A recording tuning file of `version`: each id has one blob {id} for
// block 137, component 9.
std::string TuningFile(uint32_t version = 1) {
  // The header takes 12 bytes and each id 15 (three 32-bit values and three single bytes), so ten
  // ids make a file of 162 bytes.
  Bytes out = {'K', 'Q', 'R', 'T'};
  Put32(out, version);
  Put32(out, static_cast<uint32_t>(kTuningIds.size()));
  for (int32_t id : kTuningIds) {
    Put32(out, static_cast<uint32_t>(id));
    Put32(out, 3);
    Put32(out, 3);
    // The last byte is the id itself, so a command seen at the DSP tells which tuning was sent.
    // Ids must stay below 256 for that.
    out.insert(out.end(), {137, 9, static_cast<uint8_t>(id)});
  }
  return std::string(out.begin(), out.end());
}

// The blob of `id` as the DSP received it.
UktCommand Blob(int32_t id) {
  UktCommand command;
  command.kind = UktCommand::Kind::kBulk;
  command.address = {137, 9, 1};
  command.bytes = {static_cast<uint8_t>(id)};
  return command;
}
UktCommand FieldDimension(float zoom) {
  UktCommand command;
  command.address = {134, 6, 1};
  command.parameter_id = 16;
  // Copies the bits of the float without converting them: 1.0f is expected as 0x3F800000, not as
  // the integer 1. The comparison is therefore exact, without a tolerance.
  std::memcpy(&command.value, &zoom, sizeof(zoom));
  return command;
}

// Keeps a copy of each config in call order, so later changes inside the tuner do not alter what
// was recorded.
class RecordingListener : public CaptureTunerListener {
 public:
  void OnTuningChanged(const CaptureTuningConfig& config) override { configs.push_back(config); }
  std::vector<CaptureTuningConfig> configs;
};

class QzCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile(kTuningPath, TuningFile());
    UktDsp::Get().ClearCommands();
  }
  // The tuner holds raw pointers to commands_ and listener_. Both are fixture members, so they
  // outlive a tuner that is local to the test body.
  std::unique_ptr<QzCapture> Make() {
    auto tuner = std::make_unique<QzCapture>(std::make_unique<ukt::UktRecordTuningAdapter>(&commands_));
    tuner->set_listeners({&listener_});
    return tuner;
  }

  ::platform::testing::TempRoot root_;
  utils::ukt::UktTuningCommands commands_;
  RecordingListener listener_;
};

TEST_F(QzCaptureTest, TuningIdBySourceDeviceChannelsRotationAndCamera) {
  using R = ScreenRotation;
  using C = CameraType;
  struct Row {
    AudioSource source;
    const char* use_case;
    const char* device;
    int32_t channels;
    R rotation;
    C camera;
    std::optional<int32_t> id;
    // Differs from `channels` only where the count is clamped: 5 is reported as 3.
    int32_t reported_channels;
  };
  const AudioSource kMic = AudioSource::MIC;
  const AudioSource kCam = AudioSource::CAMCORDER;
  const AudioSource kVr = AudioSource::VOICE_RECOGNITION;
  const Row rows[] = {
      {kMic, "primary-capture", "microphones", 1, R::DEG_0, C::kBack, 62, 1},
      {kMic, "primary-capture", "microphones", 2, R::DEG_90, C::kUnknown, 63, 2},
      {kMic, "primary-capture", "microphones", 3, R::DEG_0, C::kFront, 64, 3},
      {kMic, "primary-capture", "back-microphones", 1, R::DEG_0, C::kBack, std::nullopt, 1},
      {kMic, "primary-capture", "microphones", 0, R::DEG_0, C::kBack, std::nullopt, 0},
      {kVr, "primary-capture", "back-microphones", 1, R::DEG_0, C::kBack, 77, 1},
      {kVr, "primary-capture", "microphones", 2, R::DEG_270, C::kUnknown, 77, 2},
      {kCam, "primary-capture", "microphones", 1, R::DEG_0, C::kUnknown, 70, 1},
      {kCam, "primary-capture", "back-microphones", 3, R::DEG_270, C::kFront, 70, 3},
      {kCam, "primary-capture", "microphones", 5, R::DEG_0, C::kBack, 70, 3},
      {kCam, "primary-capture", "microphones", 2, R::DEG_0, C::kFront, 75, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_180, C::kFront, 75, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_0, C::kBack, 72, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_180, C::kBack, 72, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_90, C::kFront, 73, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_90, C::kBack, 70, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_270, C::kFront, 74, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_270, C::kBack, 71, 2},
      {kCam, "primary-capture", "microphones", 2, R::DEG_0, C::kUnknown, std::nullopt, 2},
      {AudioSource::UNPROCESSED, "primary-capture", "microphones", 1, R::DEG_0, C::kBack,
       std::nullopt, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::aidl::android::media::audio::common::toString(row.source) + " " + row.device +
                 " " + std::to_string(row.channels) + " " +
                 ::aidl::android::hardware::audio::core::toString(row.rotation) + " camera " +
                 std::to_string(static_cast<int>(row.camera)));
    // The DSP outlives the tuner of each row, so commands from the previous row must be dropped
    // before the next one is checked.
    UktDsp::Get().ClearCommands();
    listener_.configs.clear();
    auto tuner = Make();
    tuner->OnScreenRotationChanged(row.rotation);
    tuner->OnCameraTypeChanged(row.camera);
    // Spatial capture goes on before the route is added. In the other order the listener would
    // hear of the route twice, once for each pass.
    tuner->OnSpatialCaptureChanged(true);  // no route yet: nothing happens
    EXPECT_TRUE(listener_.configs.empty());
    tuner->UpdateTuning({}, {Route(row.use_case, row.device, row.source, row.channels)});

    std::vector<UktCommand> expected;
    // The field dimension comes first because the pass writes it before it looks up the id. The
    // row with an unknown camera expects it without a blob after it.
    if (row.source == kCam) expected.push_back(FieldDimension(0.0f));
    if (row.id) expected.push_back(Blob(*row.id));
    EXPECT_EQ(UktDsp::Get().Commands(), expected);
    ASSERT_EQ(listener_.configs.size(), 1u);  // once per route, also without tuning
    EXPECT_EQ(listener_.configs[0].tuning_id, row.id.value_or(0));
    EXPECT_EQ(listener_.configs[0].channel_count, row.reported_channels);
    // The file value is set only together with a found id, and a fresh tuner reports 0.
    EXPECT_EQ(listener_.configs[0].tuning_file != 0, row.id.has_value());
  }
}

TEST_F(QzCaptureTest, ListenersHearEveryActiveRouteAndNothingAfterTheLastIsRemoved) {
  auto tuner = Make();
  tuner->OnSpatialCaptureChanged(true);
  const Route camcorder("primary-capture", "microphones", AudioSource::CAMCORDER, 1);
  const Route voip("voip-capture", "microphones", AudioSource::VOICE_COMMUNICATION, 1);
  const Route mic("primary-capture", "microphones", AudioSource::MIC, 2);
  // The voip route is not kept as an active route, so the two calls belong to the camcorder route
  // with one channel (70) and the MIC route with two (63), in the order they were added.
  tuner->UpdateTuning({}, {camcorder, voip, mic});
  // Only "primary-capture" routes are tuned: two listener calls.
  ASSERT_EQ(listener_.configs.size(), 2u);
  EXPECT_EQ(listener_.configs[0].tuning_id, 70);
  EXPECT_EQ(listener_.configs[1].tuning_id, 63);

  listener_.configs.clear();
  UktDsp::Get().ClearCommands();
  // Only `mic` is named, but the camcorder route goes as well because removal matches the use
  // case. Nothing is left to tune, so the config is reset without a listener call.
  tuner->UpdateTuning({mic}, {});
  EXPECT_TRUE(listener_.configs.empty());
  EXPECT_TRUE(UktDsp::Get().Commands().empty());
  // Spatial capture is still on, otherwise the dump would leave the tuning id out.
  EXPECT_NE(tuner->ToYaml().find("Tuning id: 0"), std::string::npos) << tuner->ToYaml();
}

TEST_F(QzCaptureTest, WithoutSpatialCaptureNothingIsSentButListenersAreTold) {
  auto tuner = Make();
  // Spatial capture is off in a new tuner, so even the camcorder field dimension is held back. The
  // id stays 0 because no lookup is made.
  tuner->UpdateTuning({}, {Route("primary-capture", "microphones", AudioSource::CAMCORDER, 2)});
  EXPECT_TRUE(UktDsp::Get().Commands().empty());
  ASSERT_EQ(listener_.configs.size(), 1u);
  EXPECT_EQ(listener_.configs[0].tuning_id, 0);
}

TEST_F(QzCaptureTest, AFailedWriteEndsThePassAndKeepsThePreviousTuning) {
  auto tuner = Make();
  tuner->OnSpatialCaptureChanged(true);
  const Route mic("primary-capture", "microphones", AudioSource::MIC, 1);
  tuner->UpdateTuning({}, {mic});
  ASSERT_EQ(listener_.configs.size(), 1u);
  platform::testing::LogCapture log;
  UktDsp::Get().SetOnline(false);
  // Swaps the one-channel route for one with three channels, which needs id 64. The write fails
  // while the DSP is offline, so the pass ends before the listener call and 62 remains the
  // reported id.
  tuner->UpdateTuning({mic}, {Route("primary-capture", "microphones", AudioSource::MIC, 3)});
  UktDsp::Get().SetOnline(true);
  EXPECT_EQ(listener_.configs.size(), 1u);
  EXPECT_TRUE(log.Contains("Failed to send tuning data for block id:137,component id :9"));
  EXPECT_NE(tuner->ToYaml().find("Tuning id: 62"), std::string::npos);
  // The next event tries again.
  tuner->OnDspModePostChanged(DspMode::kRecord);
  // Spatial capture is already on, so this call alone would do nothing; the mode change noted just
  // before makes it run the pass. The three-channel route is still active and now gets its id 64.
  tuner->OnSpatialCaptureChanged(true);
  ASSERT_EQ(listener_.configs.size(), 2u);
  EXPECT_EQ(listener_.configs[1].tuning_id, 64);
}

TEST_F(QzCaptureTest, SpatialCaptureRepeatsRunOnlyAfterADspModeChange) {
  auto tuner = Make();
  tuner->UpdateTuning({}, {Route("primary-capture", "microphones", AudioSource::MIC, 1)});
  // Adding the route already caused one call, even with spatial capture off, so it is cleared to
  // start the count at 0.
  listener_.configs.clear();
  tuner->OnSpatialCaptureChanged(true);  // a change
  tuner->OnSpatialCaptureChanged(true);  // no change, nothing pending
  EXPECT_EQ(listener_.configs.size(), 1u);

  // A new tuner starts with DspMode::kUnknown, so the first kRecord counts as a change and the
  // second does not. The pending mark is used up by the first repeated `true`, which brings the
  // count to 2.
  tuner->OnDspModePostChanged(DspMode::kRecord);
  tuner->OnDspModePostChanged(DspMode::kRecord);  // same mode: still one change
  tuner->OnSpatialCaptureChanged(true);
  tuner->OnSpatialCaptureChanged(true);
  EXPECT_EQ(listener_.configs.size(), 2u);

  // A change noted before a changing notification stays pending after it.
  tuner->OnDspModePostChanged(DspMode::kAmbient);
  // Off and on are changes of their own and run passes 3 and 4. The last call changes nothing but
  // finds the mode change still pending, which gives pass 5.
  tuner->OnSpatialCaptureChanged(false);
  tuner->OnSpatialCaptureChanged(true);
  tuner->OnSpatialCaptureChanged(true);
  EXPECT_EQ(listener_.configs.size(), 5u);
}

TEST_F(QzCaptureTest, ZoomIsCheckedStoredAndWrittenForCamcorder) {
  auto tuner = Make();
  tuner->OnSpatialCaptureChanged(true);
  tuner->UpdateTuning({}, {Route("primary-capture", "microphones", AudioSource::CAMCORDER, 1)});
  UktDsp::Get().ClearCommands();
  listener_.configs.clear();

  EXPECT_TRUE(tuner->SetZoom(1.0f));
  EXPECT_TRUE(tuner->SetZoom(1.0f));  // unchanged: nobody hears of it
  EXPECT_TRUE(tuner->SetZoom(-1.0f));
  // The limits themselves are valid, as the calls with 1.0f and -1.0f show. A refused value leaves
  // the stored zoom at -1.0f, and neither the DSP nor the listener hears of it.
  EXPECT_FALSE(tuner->SetZoom(1.01f));
  EXPECT_FALSE(tuner->SetZoom(std::nanf("")));
  EXPECT_EQ(tuner->GetZoom(), -1.0f);
  // No tuning blob appears between the two writes, because a zoom change does not run a tuning
  // pass.
  EXPECT_EQ(UktDsp::Get().Commands(),
            (std::vector<UktCommand>{FieldDimension(1.0f), FieldDimension(-1.0f)}));
  ASSERT_EQ(listener_.configs.size(), 2u);
  EXPECT_EQ(listener_.configs[1].zoom, -1.0f);
}

TEST_F(QzCaptureTest, RoutingTransfersBecomeRouteConfigs) {
  auto tuner = Make();
  tuner->OnSpatialCaptureChanged(true);
  Edge playback;
  playback.use_case = "primary-playback";
  playback.device_interface_name = "speaker";
  Edge null_source;
  null_source.direction = Edge::Direction::kInput;
  null_source.use_case = "primary-capture";
  null_source.device_interface_name = "null-source";
  // Neither edge becomes an active route: the first is playback and the second uses the
  // "null-source" device. A kept "primary-capture" route would have caused a listener call.
  tuner->OnHighestPriorityEdgesChanged({{nullptr, &playback}, {nullptr, &null_source}});
  EXPECT_TRUE(listener_.configs.empty());

  Edge capture = null_source;
  capture.device_interface_name = "microphones";
  capture.device_extras.source = AudioSource::MIC;
  capture.use_case_attributes.channel_layout =
      AudioChannelLayout::make<AudioChannelLayout::indexMask>(0b11);
  tuner->OnHighestPriorityEdgesChanged({{nullptr, &capture}});
  ASSERT_EQ(listener_.configs.size(), 1u);
  EXPECT_EQ(listener_.configs[0].tuning_id, 63);
  EXPECT_EQ(UktDsp::Get().Commands(), std::vector<UktCommand>{Blob(63)});
  // The edge leaving: the last route is gone.
  tuner->OnHighestPriorityEdgesChanged({{&capture, nullptr}});
  // The count stays at 1 because removing the last route resets the tuning without telling the
  // listener. No route remains in the dump either, hence no "Use case" key.
  EXPECT_EQ(listener_.configs.size(), 1u);
  EXPECT_EQ(tuner->ToYaml().find("Use case"), std::string::npos) << tuner->ToYaml();
}

TEST_F(QzCaptureTest, ActiveMicrophonesFollowTheFirstDescribedRoute) {
  auto tuner = Make();
  auto ids = [&] {
    std::vector<std::string> result;
    for (const MicrophoneDynamicInfo& info : tuner->GetActiveMicrophones()) {
      // Shortens each entry to the id and the number of its channel mappings, so "builtin_mic_1:2"
      // is a microphone mapped to two channels.
      result.push_back(info.id + ":" + std::to_string(info.channelMapping.size()));
    }
    return result;
  };
  // "speaker" is not a built-in microphone device and yields an empty list, so the camcorder route
  // is the first that counts. The MIC route after it no longer changes the result.
  tuner->UpdateTuning({}, {Route("primary-capture", "speaker", AudioSource::MIC, 1),
                           Route("primary-capture", "microphones", AudioSource::CAMCORDER, 2),
                           Route("primary-capture", "microphones", AudioSource::MIC, 1)});
  EXPECT_EQ(ids(), (std::vector<std::string>{"builtin_mic_1:2", "builtin_mic_2:2",
                                             "builtin_mic_3:2"}));
  // Four unprocessed channels are described by the use case.
  tuner->UpdateTuning({}, {Route("primary-capture", "microphones", AudioSource::UNPROCESSED, 4)});
  EXPECT_EQ(ids(), std::vector<std::string>{"builtin_mic_1:1"});  // MediaHandset
  tuner->UpdateTuning({}, {Route("voip-capture", "back-microphones", AudioSource::UNPROCESSED, 4)});
  EXPECT_EQ(ids(), (std::vector<std::string>{"builtin_mic_1:2", "builtin_mic_2:2",
                                             "builtin_mic_3:2"}));  // VoiceSpeaker
  // With two channels the source decides again (kUnprocessedDual). Each update starts from an
  // empty list, so nothing of the previous three microphones is left.
  tuner->UpdateTuning({}, {Route("primary-capture", "microphones", AudioSource::UNPROCESSED, 2)});
  EXPECT_EQ(ids(), (std::vector<std::string>{"builtin_mic_1:2", "builtin_mic_2:2"}));

  tuner->SetDirection(QzCapture::MicrophoneDirection::FRONT);
  EXPECT_EQ(tuner->GetDirection(), QzCapture::MicrophoneDirection::FRONT);
}

TEST_F(QzCaptureTest, TuningFileProblemsAreLoggedAndTheTunerStillAnswers) {
  {
    platform::testing::LogCapture log;
    // Overwrites the file from SetUp and has to come before Make, since the file is read once, at
    // construction.
    root_.WriteFile(kTuningPath, TuningFile(2));
    auto tuner = Make();
    EXPECT_TRUE(log.Contains("incorrect version of tuning file"));
    tuner->OnSpatialCaptureChanged(true);
    tuner->UpdateTuning({}, {Route("primary-capture", "microphones", AudioSource::MIC, 1)});
    EXPECT_EQ(UktDsp::Get().Commands(), std::vector<UktCommand>{Blob(62)});  // content kept
  }
  ::platform::testing::TempRoot empty;
  platform::testing::LogCapture log;
  UktDsp::Get().ClearCommands();
  // The second, empty root now takes the place of root_, so this tuner finds no tuning file.
  auto tuner = Make();
  EXPECT_TRUE(log.Contains("failed to open tuning file:recording.vtqf"));
  tuner->OnSpatialCaptureChanged(true);
  tuner->UpdateTuning({}, {Route("primary-capture", "microphones", AudioSource::MIC, 1)});
  EXPECT_TRUE(UktDsp::Get().Commands().empty());
  // The listener was not cleared after the block above: the first config comes from the tuner
  // there, the second from this one.
  ASSERT_EQ(listener_.configs.size(), 2u);
  EXPECT_EQ(listener_.configs[1].tuning_id, 62);  // found, with nothing to write
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::qz_capture
