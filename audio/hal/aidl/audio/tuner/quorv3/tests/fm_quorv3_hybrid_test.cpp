/*
 * Drives the ForteMedia and Quorv3 hybrid through mode changes, stream starts and route updates,
 * and compares what reaches a simulated DSP. Commands and mixer writes land in trace_, extension
 * callbacks in events_, and a check covers only what came since the last take or clear. A VoIP
 * route must produce Quorv3 commands, a cellular call none of them. The remaining tests look at
 * the relayed extension events, runtime tuning and the dump.
 */
#include "audio/hal/aidl/audio/tuner/quorv3/fm_quorv3_hybrid.h"

#include <gtest/gtest.h>

#include <sstream>

#include "audio/hal/aidl/audio/tuner/fortemedia/testing/fortemedia_fixture.h"
#include "audio/hal/aidl/audio/tuner/quorv3/quorv3.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3 {
namespace {

using namespace fortemedia::testing;
using ProcessState = TelephonyTuner::Extension::ProcessState;

const Route kVoipPlayback("voip-playback", "speaker", false, false);
const Route kVoiceDownlink("voice-call-downlink", "speaker-earpiece", false, false);
const Route kVoiceUplink("voice-call-uplink", "microphones", false, false);

// A ForteMedia member (voice calls only) and a Quorv3 member on the same
// simulated DSP, in the hybrid the factory builds.
class FmQuorv3HybridTest : public ForteMediaFixture {
 protected:
  void SetUp() override {
    ForteMediaFixture::SetUp();
    // The two files hold different text, so the trace shows which one was sent. The AEC-off uplink
    // is enough, since kVoipPlayback has both flags false.
    root_.WriteFile("/vendor/etc/quorv3/downlink_speaker_config.pb", "dl");
    root_.WriteFile("/vendor/etc/quorv3/uplink_speaker_aec_off_config.pb", "ul");
    auto fortemedia = std::make_unique<fortemedia::ForteMedia>(
        std::make_unique<fortemedia::FvsamParser>(),
        std::make_unique<fortemedia::FvsamConfiguration>(""),
        std::make_unique<ukt::UktFmTuningAdapter>(&commands_),
        std::make_unique<ukt::UktFmVolumeAdapter>(&commands_, trace_.mixer()), nullptr);
    fortemedia->set_voice_call_only(true);
    // The null curve makes the volume index 0, hence value=0 in the expected trace.
    auto quorv3 = std::make_unique<Quorv3>(
        std::make_unique<ukt::UktQuorv3TuningAdapter>(&commands_),
        std::make_unique<ukt::UktQuorv3VolumeAdapter>(&commands_, trace_.mixer()), nullptr,
        std::make_unique<tutils::FileConfigParser>());
    hybrid_ = FmQuorv3Hybrid::Make(std::move(fortemedia), std::move(quorv3));
    hybrid_->AddExtension(std::make_unique<RecordingExtension>(&events_));
    ASSERT_TRUE(hybrid_->Initialize());
  }

  void Mode(DspMode mode) {
    hybrid_->OnDspModePreChanged(mode);
    hybrid_->OnDspModePostChanged(mode);
  }

  // A member of the derived fixture, so it is destroyed before the base members that its adapters
  // and extension point to.
  std::unique_ptr<FmQuorv3Hybrid> hybrid_;
};

TEST_F(FmQuorv3HybridTest, VoipGoesToQuorv3AndCellularToForteMedia) {
  Mode(DspMode::kTelephonyQuorv3);
  hybrid_->OnStreamStarted("voip-playback", 1);
  // Drops what the mode change and stream start recorded, so the next Take shows the route update
  // alone.
  trace_.Clear();
  hybrid_->UpdateTuningConfiguration({}, {kVoipPlayback});
  EXPECT_EQ(trace_.Take(), (Lines{"bulk 19.24 kind=2 id=20 'dl'", "bulk 19.24 kind=2 id=19 'ul'",
                                  SinkMute(true), "set 19.24 id=18 value=0", MicMute(false)}));
  // The mute during the VoIP call: the ForteMedia member only stores it.
  EXPECT_TRUE(hybrid_->SetMicMute(true));
  EXPECT_EQ(trace_.Take(), (Lines{MicMute(true)}));
  // With no route left the Quorv3 member has nothing to tune, so not even the mutes are written
  // again.
  hybrid_->UpdateTuningConfiguration({kVoipPlayback}, {});
  EXPECT_EQ(trace_.Take(), Lines{});

  Mode(DspMode::kTelephony);
  StartVoiceCall(*hybrid_);
  const Lines voice = trace_.Take();
  // An empty trace would let the loop below pass without checking a line and make front()
  // undefined.
  ASSERT_FALSE(voice.empty());
  for (const auto& line : voice) EXPECT_EQ(line.find("19.24"), std::string::npos) << line;
  EXPECT_EQ(voice.front(), Mcps(450));
  // Both members answer; the Quorv3 member, later in the list, wins.
  EXPECT_EQ(hybrid_->GetMicMute(), std::optional<bool>(true));
}

TEST_F(FmQuorv3HybridTest, RelaysTheForteMediaStagesAndHearingAidState) {
  Mode(DspMode::kTelephony);
  hybrid_->OnCellularInfoChanged({0, 0, 2});
  hybrid_->OnStreamStarted("voice-call-downlink", 1);
  hybrid_->OnStreamStarted("voice-call-uplink", 2);
  hybrid_->UpdateTuningConfiguration({}, {Route("voice-call-downlink", "null-sink", false, false)});
  EXPECT_TRUE(events_.empty());  // null-sink keeps the hearing-aid state
  hybrid_->UpdateTuningConfiguration({}, {kVoiceDownlink, kVoiceUplink});
  EXPECT_EQ(events_, (std::vector<std::string>{"BeforeLoad 16000", "Loaded 16000",
                                               "hearing aid off"}));
  // Cleared so that the Release event of leaving Telephony mode stands alone.
  events_.clear();
  Mode(DspMode::kAmbient);
  EXPECT_EQ(events_, (std::vector<std::string>{"Release 0"}));
}

TEST_F(FmQuorv3HybridTest, RuntimeTuningGoesToTheForteMediaMember) {
  // Quorv3::TuningId returns 0, so this value can only come from the other member.
  EXPECT_EQ(hybrid_->TuningId(), 0x466F5465);
  // With no members there is nobody to forward to: the id is -1 and both writes report failure.
  FmQuorv3Hybrid alone(std::vector<std::unique_ptr<TelephonyTuner>>{});
  EXPECT_EQ(alone.TuningId(), -1);
  const uint8_t request[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(alone.WriteBuffer(request, sizeof(request)));
  size_t room = 4;
  uint8_t reply[4];
  EXPECT_FALSE(alone.WriteReadBuffer(request, sizeof(request), reply, room));
}

TEST_F(FmQuorv3HybridTest, DumpHoldsBothMembers) {
  std::stringbuf buffer;
  utils::DumpsysInfo info;
  info.buffer = &buffer;
  hybrid_->Dump(info);
  const std::string dump = buffer.str();
  const size_t fm = dump.find("  ForteMedia Tuner:");
  const size_t relay = dump.find("  HybirdExtension: 0x");
  const size_t quorv3 = dump.find("  Quorv3 Tuner:");
  // rfind from position 0 can match only at the very start, so this is a starts-with test.
  EXPECT_EQ(dump.rfind("FmQuorv3Hybrid Tuner:\n", 0), 0u) << dump;
  EXPECT_NE(fm, std::string::npos);
  EXPECT_NE(relay, std::string::npos);
  EXPECT_LT(fm, relay);
  EXPECT_LT(relay, quorv3);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::quorv3
