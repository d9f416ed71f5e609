// The voice call through the whole service over the host's files: the
// framework's ITelephony and IModule calls, what the simulated card saw.
#include "audio/hal/aidl/services/telephony/telephony.h"

#include <aidl/android/hardware/audio/core/IModule.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "audio/hal/aidl/services/core/stream/testing/fake_stream_manager.h"
#include "audio/hal/aidl/services/services.h"
#include "audio/hal/aidl/services/tests/host_service_test.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

using ::aidl::android::hardware::audio::core::AudioPatch;
using ::aidl::android::hardware::audio::core::ITelephony;
using ::aidl::android::media::audio::common::AudioMode;
using ::aidl::android::media::audio::common::Boolean;
using ::aidl::android::media::audio::common::Float;
using TelecomConfig = ITelephony::TelecomConfig;
using TtyMode = TelecomConfig::TtyMode;

// The service over the host's files and the module's ITelephony.
class TelephonyTest : public testing::HostServiceTest {
 protected:
  void SetUp() override {
    HostServiceTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Code(module_->getTelephony(&telephony_)), EX_NONE);
    ASSERT_NE(telephony_, nullptr);
  }
  void TearDown() override {
    telephony_.reset();
    HostServiceTest::TearDown();
  }

  static TelecomConfig Hac(bool enabled) {
    TelecomConfig config;
    config.isHacEnabled = Boolean{enabled};
    return config;
  }
  bool CallPcmsRunning() {
    return card_->Pcm(4, true).IsRunning() && card_->Pcm(11, false).IsRunning();
  }
  bool CallPcmsClosed() { return !card_->Pcm(4, true).IsOpen() && !card_->Pcm(11, false).IsOpen(); }
  std::string Control(const char* name) { return card_->Control(name).Text(); }

  std::shared_ptr<ITelephony> telephony_;
};

TEST_F(TelephonyTest, CallMovesFromTheHandsetToTheSpeakerAndEnds) {
  std::vector<AudioMode> modes;
  ASSERT_EQ(Code(telephony_->getSupportedAudioModes(&modes)), EX_NONE);
  EXPECT_EQ(modes, (std::vector<AudioMode>{AudioMode::NORMAL, AudioMode::RINGTONE,
                                           AudioMode::IN_CALL, AudioMode::IN_COMMUNICATION,
                                           AudioMode::CALL_SCREEN}));
  TelecomConfig result;
  {
    // No call yet: HAC changes without a routing pass.
    platform::testing::LogCapture log;
    ASSERT_EQ(Code(telephony_->setTelecomConfig(Hac(true), &result)), EX_NONE);
    EXPECT_FALSE(log.Contains("InvalidateLocked: "));
  }
  EXPECT_EQ(result.isHacEnabled, Boolean{true});

  // IN_CALL alone starts nothing; the telephony patches do.
  ASSERT_EQ(Code(telephony_->switchAudioMode(AudioMode::IN_CALL)), EX_NONE);
  EXPECT_TRUE(CallPcmsClosed());
  const int32_t rx = PortId("telephony-rx");
  const int32_t tx = PortId("telephony-tx");
  const int32_t downlink = SetPatch(rx, SetConfig("speaker-earpiece"));
  // Until the uplink patch comes the uplink starts at the null source.
  ASSERT_TRUE(services_->telephony()->started());
  SetPatch(SetConfig("microphones"), tx);
  EXPECT_TRUE(CallPcmsRunning());
  const auto config = card_->Pcm(4, true).open_config();
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->rate, 8000u);
  EXPECT_EQ(config->channels, 1u);
  EXPECT_EQ(Control("Voice Call Tuning"), "Voice HAC");
  EXPECT_EQ(Control("Sidetone Source"), "Handset");
  EXPECT_EQ(Control("FT AEC Reference Source"), "SPEAKER");
  EXPECT_EQ(card_->Control("Earpiece Switch").Value(), 1);
  EXPECT_EQ(router().activated_config_ids().size(), 2u);
  EXPECT_EQ(router().activating_config_id(), -1);

  // HAC off, then the downlink moves to the speaker: routing only.
  ASSERT_EQ(Code(telephony_->setTelecomConfig(Hac(false), &result)), EX_NONE);
  EXPECT_EQ(Control("Voice Call Tuning"), "Voice");
  platform::testing::LogCapture log;
  SetPatch(rx, SetConfig("speaker"), downlink);
  EXPECT_TRUE(log.Contains("StartVoiceCall: invalidate graph only"));
  EXPECT_TRUE(CallPcmsRunning());
  EXPECT_EQ(Control("Voice Call Tuning"), "Voice");
  EXPECT_EQ(Control("Sidetone Source"), "None");
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 1);
  EXPECT_EQ(card_->Control("Earpiece Switch").Value(), 0);
  // The speaker's edge carries the voice-call flag.
  bool voice_speaker = false;
  for (const audio::Edge& edge : router().applied_graph().edges) {
    if (edge.device_interface_name == "speaker") voice_speaker |= edge.device_extras.voice_call;
  }
  EXPECT_TRUE(voice_speaker);

  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  services_->module()->Dump(info, nullptr, 0);
  for (const char* line : {"Telephony:", "Voice call started: true", "Echo reference device: SPEAKER",
                           "Telephony Configuration:", "AudioMode: IN_CALL"}) {
    EXPECT_NE(buffer.str().find(line), std::string::npos) << line;
  }

  ASSERT_EQ(Code(telephony_->switchAudioMode(AudioMode::NORMAL)), EX_NONE);
  EXPECT_FALSE(services_->telephony()->started());
  EXPECT_TRUE(CallPcmsClosed());
  EXPECT_TRUE(router().activated_config_ids().empty());
  EXPECT_EQ(Control("Voice Call Tuning"), "None");
  EXPECT_EQ(card_->Control("Speaker Switch").Value(), 0);
}

TEST_F(TelephonyTest, CallScreenUsesTheNullPortsAndFollowsTheSoundCard) {
  Telephony& telephony = *services_->telephony();
  // An uplink PCM that does not open: the call stays down, nothing activated.
  card_->Pcm(11, false).FailNext(platform::sim::PcmDevice::Op::kOpen, -EIO);
  ASSERT_EQ(Code(telephony_->switchAudioMode(AudioMode::CALL_SCREEN)), EX_NONE);
  EXPECT_FALSE(telephony.started());
  EXPECT_TRUE(CallPcmsClosed());
  EXPECT_TRUE(router().activated_config_ids().empty());
  EXPECT_EQ(router().activating_config_id(), -1);
  ASSERT_EQ(Code(telephony_->switchAudioMode(AudioMode::CALL_SCREEN)), EX_NONE);
  ASSERT_TRUE(telephony.started());
  EXPECT_TRUE(CallPcmsRunning());
  const auto patches = router().port_route_manager().patches();
  EXPECT_TRUE(std::any_of(patches.begin(), patches.end(), [&](const AudioPatch& patch) {
    return patch.sinkPortConfigIds == std::vector<int32_t>{PortId("null-sink")};
  }));

  telephony.OnSoundCardStateChanged(false);
  EXPECT_FALSE(telephony.started());
  EXPECT_TRUE(CallPcmsClosed());
  telephony.OnSoundCardStateChanged(true);
  EXPECT_TRUE(telephony.started());
  telephony.SetNonTerrestrialNetworksMode(true);
  EXPECT_FALSE(telephony.started());
  telephony.SetNonTerrestrialNetworksMode(false);
  EXPECT_TRUE(telephony.started());
  ASSERT_EQ(Code(telephony_->switchAudioMode(AudioMode::IN_COMMUNICATION)), EX_NONE);
  EXPECT_FALSE(telephony.started());
  EXPECT_EQ(Code(telephony_->switchAudioMode(static_cast<AudioMode>(-3))), EX_ILLEGAL_ARGUMENT);
}

TEST_F(TelephonyTest, VoiceVolumeOutOfRangeOrNanIsRefusedAndChangesNothing) {
  TelecomConfig config, result;
  config.voiceVolume = Float{0.25f};
  config.isHacEnabled = Boolean{true};
  ASSERT_EQ(Code(telephony_->setTelecomConfig(config, &result)), EX_NONE);
  for (float volume : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(volume);
    TelecomConfig bad;
    bad.voiceVolume = Float{volume};
    bad.isHacEnabled = Boolean{false};
    EXPECT_EQ(Code(telephony_->setTelecomConfig(bad, &result)), EX_ILLEGAL_ARGUMENT);
  }
  // Only the TTY mode: the stored volume and HAC come back.
  TelecomConfig tty;
  tty.ttyMode = TtyMode::FULL;
  ASSERT_EQ(Code(telephony_->setTelecomConfig(tty, &result)), EX_NONE);
  EXPECT_EQ(result.voiceVolume, Float{0.25f});
  EXPECT_EQ(result.ttyMode, TtyMode::FULL);
  EXPECT_EQ(result.isHacEnabled, Boolean{true});
}

// The telephony tuner hears the mode from the front end through the
// telephony configuration, and the module's microphone mute through it.
TEST_F(TelephonyTest, TheTelephonyTunerFollowsTheFrontEnd) {
  audio::tuner::TelephonyTuner* tuner = services_->module()->telephony_tuner();
  ASSERT_NE(tuner, nullptr);
  audio::TelephonyConfiguration* configuration = services_->telephony_configuration();
  ASSERT_NE(configuration, nullptr);
  EXPECT_TRUE(configuration->HasListener(tuner));
  EXPECT_TRUE(configuration->HasListener(services_->router()));
  ASSERT_EQ(Code(telephony_->switchAudioMode(AudioMode::RINGTONE)), EX_NONE);
  EXPECT_EQ(configuration->audio_mode(), AudioMode::RINGTONE);
  ASSERT_EQ(Code(module_->setMicMute(true)), EX_NONE);
  EXPECT_EQ(tuner->GetMicMute(), std::optional<bool>(true));
}

// In TTY modes HCO and VCO a USB device gives one direction of the call to
// a built-in port; FULL leaves both on the USB device. A sink the call
// cannot reach fails the update and leaves the downlink patch as it was.
TEST(TelephonyTtyTest, UsbDevicesGiveWayToBuiltInPortsByTtyMode) {
  audio::testing::Trace trace;
  audio::testing::TracingPathController paths(&trace);
  audio::testing::RouterFixture fixture(&paths, &trace);
  utils::mixer::TinyalsaMixer mixer;  // not open: the echo reference writes nothing
  core::testing::FakeStreamManager stream_manager;
  auto configuration = std::make_unique<audio::TelephonyConfiguration>();
  audio::TelephonyConfiguration* tty = configuration.get();
  Telephony telephony(fixture.router(), std::move(configuration), nullptr, &paths, &mixer,
                      stream_manager, [](const std::vector<std::string>&) {});
  telephony.Initialize(0);
  const int32_t headset = fixture.AddConfig(fixture.ConnectUsb("usb-headset"));
  const int32_t headset_mic = fixture.AddConfig(fixture.ConnectUsb("usb-headset-microphones"));
  const int32_t rx_patch = fixture.SetPatch({fixture.PortId("telephony-rx")}, {headset});
  fixture.SetPatch({headset_mic}, {fixture.PortId("telephony-tx")});
  // The call's own patches: the downlink's sink and the uplink's source.
  auto call_ends = [&] {
    std::pair<int32_t, int32_t> ends{-1, -1};
    for (const AudioPatch& patch : fixture.router().port_route_manager().patches()) {
      if (patch.sourcePortConfigIds == std::vector<int32_t>{fixture.UseCasePortId(
                                           Telephony::kDownlinkUseCase)}) {
        ends.first = patch.sinkPortConfigIds.at(0);
      }
      if (patch.sinkPortConfigIds ==
          std::vector<int32_t>{fixture.UseCasePortId(Telephony::kUplinkUseCase)}) {
        ends.second = patch.sourcePortConfigIds.at(0);
      }
    }
    return ends;
  };
  const struct {
    TtyMode mode;
    std::pair<int32_t, int32_t> ends;
  } cases[] = {
      {TtyMode::FULL, {headset, headset_mic}},
      {TtyMode::HCO, {fixture.PortId("speaker"), headset_mic}},
      {TtyMode::VCO, {headset, fixture.PortId("back-microphones")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toString(c.mode));
    tty->SetTtyMode(c.mode);
    ASSERT_TRUE(telephony.UpdateVoiceCallPatches());
    EXPECT_EQ(call_ends(), c.ends);
  }
  EXPECT_FALSE(telephony.started());  // not in a call

  // The safe speaker hears telephony-rx but has no route from the call's
  // downlink: the update fails and the downlink patch keeps its sink.
  tty->SetTtyMode(TtyMode::FULL);
  ASSERT_TRUE(fixture.router().ResetPatch(rx_patch));
  const int32_t safe = fixture.PortId("speaker-safe");
  fixture.SetPatch({fixture.PortId("telephony-rx")}, {safe});
  platform::testing::LogCapture log;
  EXPECT_FALSE(telephony.UpdateVoiceCallPatches());
  // The uplink still moves back to the headset's microphones.
  EXPECT_EQ(call_ends(), std::pair(headset, headset_mic));
  EXPECT_TRUE(log.Contains("SetUpPatches: failed to update downlink patch with sink " +
                           std::to_string(safe)));
  EXPECT_TRUE(log.Contains("UpdateVoiceCallPatches: set up patches failed with sink " +
                           std::to_string(safe) + " and/or source " + std::to_string(headset_mic)));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services
