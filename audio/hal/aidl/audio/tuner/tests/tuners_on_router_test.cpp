// The tuner bases and the DSP mode adapter as listeners of a real router:
// what a VoIP call and media playback through the router tell them.
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/router/tests/routing_test_fixture.h"
#include "audio/hal/aidl/audio/tuner/testing/fake_playback_tuner.h"
#include "audio/hal/aidl/audio/tuner/testing/fake_telephony_tuner.h"
#include "audio/hal/aidl/audio/tuner/ukt/ukt_dsp_mode_adapter.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner {
namespace {

using Route = tutils::TelephonyRouteConfig;
using Update = testing::FakeTelephonyTuner::Update;

// Builds a router with three listeners attached, over a simulated sound card whose mode control
// can be read back. Tests drive only the router and then look at the traces and the control.
class TunersOnRouterTest : public ::testing::Test {
 protected:
  // The path controller and the router fixture both take the address of the trace, which is why
  // the trace is declared before them.
  TunersOnRouterTest() : paths_(&trace_), fixture_(&paths_, &trace_) {
    // The card has to be installed before the mixer opens card 0. Its control starts at "Ambient",
    // so a later "Telephony" can only come from a change.
    card_ = platform::sim::SoundCards::Install(R"(<sound_card number="0" name="ukt">
      <control name="Audio DSP Mode" type="enum" value="Ambient">
        <enum>Ambient</enum><enum>Record</enum><enum>Telephony</enum><enum>Telephony_QUORV3</enum>
      </control></sound_card>)");
    // A fatal ASSERT cannot be used in a constructor, so a failed open is reported with EXPECT and
    // the setup goes on.
    EXPECT_TRUE(mixer_.Open(0));
    adapter_ = std::make_unique<ukt::UktDspModeAdapter>(&mixer_, conditions_, false);
    // The listeners have different types, so the list spells out the base pointer type; without it
    // the braces could not be deduced.
    for (RoutingGraphListener* listener :
         std::initializer_list<RoutingGraphListener*>{&playback_, &telephony_, adapter_.get()}) {
      fixture_.router().AddRoutingGraphListener(listener);
    }
  }
  // The simulated cards are global state and would otherwise carry over into the next test.
  ~TunersOnRouterTest() override { platform::sim::SoundCards::Reset(); }

  // A stream of `use_case` patched to (or from) the device port `device`.
  int32_t Stream(const std::string& use_case, const std::string& device, bool capture = false) {
    const int32_t stream = fixture_.OpenStream(use_case);
    // A patch runs from sources to sinks: for capture the device port comes first, for playback
    // the stream does.
    if (capture) {
      fixture_.SetPatch({fixture_.PortId(device)}, {stream});
    } else {
      fixture_.SetPatch({stream}, {fixture_.PortId(device)});
    }
    return stream;
  }

  platform::testing::TempRoot root_;
  audio::testing::Trace trace_;
  audio::testing::TracingPathController paths_;
  audio::testing::RouterFixture fixture_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
  const std::vector<SpatialCaptureEnablement> conditions_;
  testing::FakePlaybackTuner playback_;
  testing::FakeTelephonyTuner telephony_;
  std::unique_ptr<ukt::UktDspModeAdapter> adapter_;
};

TEST_F(TunersOnRouterTest, AVoipCallAndMusicReachTheTunersAndTheDspMode) {
  const int32_t voip = Stream("voip-playback", "speaker");
  ASSERT_TRUE(fixture_.router().Activate(voip));
  // The highest-priority route arrives with the transfers, once.
  ASSERT_EQ(telephony_.updates.size(), 1u);
  EXPECT_EQ(telephony_.updates[0], (Update{{}, {Route{"voip-playback", "speaker", false, false}}}));
  EXPECT_EQ(card_->Control("Audio DSP Mode").Text(), "Telephony");
  EXPECT_TRUE(playback_.trace.empty());  // not a media use case

  const int32_t music = Stream("deep-buffer-playback", "speaker");
  // The call is still active here, so both streams share the speaker, yet the playback tuner hears
  // of the device only now that a media stream uses it.
  ASSERT_TRUE(fixture_.router().Activate(music));
  EXPECT_EQ(playback_.trace, std::vector<std::string>{"devices +speaker"});

  ASSERT_TRUE(fixture_.router().Deactivate(voip));
  // The exact number of updates does not matter at this point, so the test asks for at least two
  // and checks the last one.
  ASSERT_GE(telephony_.updates.size(), 2u);
  EXPECT_EQ(telephony_.updates.back().removed,
            (std::vector<Route>{Route{"voip-playback", "speaker", false, false}}));
  // With the call gone the mode returns to "Ambient" although the music is still playing.
  EXPECT_EQ(card_->Control("Audio DSP Mode").Text(), "Ambient");

  // The speaker is reported as removed only when the media stream stops, not when the call ended
  // before it.
  ASSERT_TRUE(fixture_.router().Deactivate(music));
  EXPECT_EQ(playback_.trace, (std::vector<std::string>{"devices +speaker", "devices -speaker"}));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner
