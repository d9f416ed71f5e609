/*
 * Exercises the battery mitigation state machine against a simulated amplifier card. Throttling
 * needs an active speaker, a counted media route on it and a battery level that meets the
 * configured target; the tests supply these in different orders and check both the state and the
 * mixer controls. Levels come either through the battery provider, where the test waits for the
 * state, or by direct call, where the state is checked at once. A manual waiter replaces real time
 * for the deglitch period.
 */
#include "audio/hal/aidl/audio/adaptedfeatures/battery_mitigation_control.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/adaptedfeatures/testing/amplifier_card.h"
#include "audio/hal/aidl/audio/adaptedfeatures/testing/route_events.h"
#include "audio/hal/aidl/utils/adaptedinfo/adapted_info.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/device_conditions/device_conditions.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {
namespace {

using namespace std::chrono_literals;
using platform::sim::SoundCards;
using State = BatteryMitigationControl::State;
using testing::ChangeRoutes;

// The mixer and waiter are declared before control_, which uses both, so they outlive it even
// without TearDown.
class BatteryMitigationControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The card must be installed before the mixer opens card 0.
    card_ = SoundCards::Install(testing::kAmplifierCard);
    ASSERT_TRUE(mixer_.Open(0));
    control_ = std::make_unique<BatteryMitigationControl>(&mixer_, waiter_.AsWaiter());
  }
  // The provider lets go of the control before it is destroyed, and the card is removed last. The
  // unregister call also runs for tests that never registered.
  void TearDown() override {
    battery_.UnregisterBatteryMitigationListener(control_.get());
    control_.reset();
    SoundCards::Reset();
  }
  // The level reaches the control through the battery provider.
  void Level(int level) {
    platform::sim::DeviceConditions::Get().SetBatteryMitigation(level);
  }
  // Both halves are needed: the active speaker and the media route. With no level yet, they lead
  // from Idle to Standby.
  void MediaOnSpeaker() {
    control_->OnStateChanged(speaker::State::kActive, "speaker");
    ChangeRoutes(*control_, {{"deep-buffer-playback", "speaker"}});
  }
  // Volume reads the unprefixed control and Ramp the R one, so together they touch both sides of
  // the amplifier.
  int64_t Volume() { return card_->Control("Digital PCM Volume").Value(); }
  std::string Ramp() { return card_->Control("R PCM Soft Ramp").Text(); }

  platform::testing::TempRoot root_;
  std::shared_ptr<platform::sim::SoundCard> card_;
  utils::mixer::TinyalsaMixer mixer_;
  testing::ManualWaiter waiter_;
  std::unique_ptr<BatteryMitigationControl> control_;
  utils::adaptedinfo::BatteryInfo battery_;
};

TEST_F(BatteryMitigationControlTest, ThrottlesAtTheTargetAndRestoresAfterTheDeglitchTime) {
  // The duration is given in hex to show that it is accepted: 0x64 is 100 ms, checked below
  // through the waiter.
  control_->SetArguments(
      "PcmRampMs=30ms TargetDigitalVolume=400 ThrottleDurationMs=0x64 ThrottleMitigationLevel=LIGHT",
      "cs35l41");
  battery_.RegisterBatteryMitigationListener(control_.get());
  MediaOnSpeaker();
  EXPECT_EQ(control_->state(), State::Standby);
  // Level 3 meets the LIGHT target, so the worker-visible state becomes Throttle and both controls
  // take the configured values.
  Level(3);
  ASSERT_TRUE(control_->WaitForState(State::Throttle, 10s));
  EXPECT_EQ(Volume(), 400);
  EXPECT_EQ(Ramp(), "30ms");

  // Level 5 no longer meets the target, but the amplifiers are not restored until the throttle
  // duration has run out.
  Level(5);
  ASSERT_TRUE(control_->WaitForState(State::ThrottleDeglitch, 10s));
  EXPECT_EQ(Volume(), 400);  // kept through the deglitch time
  // Entering the deglitch state counts as an update: the worker wakes once,
  // then waits the throttle duration, which the test lets run out.
  waiter_.Expire();
  ASSERT_TRUE(control_->WaitForState(State::Standby, 10s));
  EXPECT_EQ(waiter_.last_duration_ms(), 100);
  // These are the card's starting values, saved before throttling, and not the codec defaults.
  EXPECT_EQ(Volume(), 900);
  EXPECT_EQ(Ramp(), "1ms");
}

TEST_F(BatteryMitigationControlTest, LeavingThrottleForIdleRestoresTheAmplifiers) {
  control_->SetArguments("TargetDigitalVolume=300 ThrottleMitigationLevel=MEDIUM", "cs35l43");
  MediaOnSpeaker();
  // HEAVY is not the configured MEDIUM, yet it throttles: the target is a threshold and not an
  // exact match.
  control_->OnBatteryMitigationStateChanged(utils::adaptedinfo::AudioBatteryMitigation::HEAVY);
  ASSERT_EQ(control_->state(), State::Throttle);
  EXPECT_EQ(Volume(), 300);
  // Going idle skips the deglitch state and restores the volume at once.
  control_->OnStateChanged(speaker::State::kIdle, "speaker");
  EXPECT_EQ(control_->state(), State::Idle);
  EXPECT_EQ(Volume(), 900);

  // A level heard while Idle is kept: media returning throttles at once.
  control_->OnBatteryMitigationStateChanged(utils::adaptedinfo::AudioBatteryMitigation::START);
  control_->OnBatteryMitigationStateChanged(utils::adaptedinfo::AudioBatteryMitigation::MEDIUM);
  // The media route was never removed, so the active speaker and the remembered MEDIUM level are
  // enough to throttle.
  control_->OnStateChanged(speaker::State::kActive, "speaker");
  EXPECT_EQ(control_->state(), State::Throttle);
  EXPECT_EQ(Volume(), 300);
}

TEST_F(BatteryMitigationControlTest, OnlyTheFiveMediaUseCasesOnTheSpeakerCount) {
  control_->SetArguments("ThrottleMitigationLevel=START", "cs35l41");
  control_->OnStateChanged(speaker::State::kActive, "speaker");
  // IsMediaUseCase lists raw-playback, but this control does not count it, so an active speaker
  // alone leaves the state Idle.
  ChangeRoutes(*control_, {{"raw-playback", "speaker"}});
  EXPECT_EQ(control_->state(), State::Idle);
  control_->OnStateChanged(speaker::State::kActive, "speaker-safe");  // ignored interface
  // One update swaps raw-playback for mmap-playback on the same device. Dropping the uncounted
  // route must not take the new one's speaker with it.
  ChangeRoutes(*control_, {{"mmap-playback", "speaker"}}, {{"raw-playback", "speaker"}});
  EXPECT_EQ(control_->state(), State::Standby);
}

TEST_F(BatteryMitigationControlTest, Arguments) {
  platform::testing::LogCapture logs;
  // A negative duration is a valid number out of range and gives 20.
  control_->SetArguments("ThrottleDurationMs=-5", "cs35l41");
  EXPECT_EQ(control_->throttle_duration_ms(), 20);
  // Fields are handled one by one: 70 is taken, the word without an equals sign is passed over,
  // and the unparsable soon is logged without undoing the 70.
  control_->SetArguments("ThrottleDurationMs=70 broken ThrottleDurationMs=soon", "cs35l41");
  EXPECT_EQ(control_->throttle_duration_ms(), 70);
  EXPECT_TRUE(logs.Contains("invalid ThrottleDurationMs = soon", android::base::ERROR));
  // An unknown level name leaves the target at 0.
  control_->SetArguments("ThrottleMitigationLevel=SEVERE", "cs35l41");
  EXPECT_EQ(control_->target_level(), 0);
}

TEST_F(BatteryMitigationControlTest, AMalformedTasRampIsRefusedNotWrittenAsMinusOne) {
  platform::testing::LogCapture logs;
  // The text 8ms suits the enum ramp of the other codec family but is not an integer here, so it
  // is refused. The later 40 is accepted and gives 250 - 40 / 4 = 240.
  control_->SetArguments(
      "PcmRampMs=8ms PcmRampMs=40 TargetDigitalVolume=-1 ThrottleMitigationLevel=START", "tas25xx");
  EXPECT_TRUE(logs.Contains("invalid PcmRampMs = 8ms", android::base::ERROR));
  EXPECT_EQ(control_->mitigating_pcm_ramp(), 240);
  // A refused ramp leaves the earlier 240 in place.
  control_->SetArguments("PcmRampMs=fast", "tas25xx");
  EXPECT_EQ(control_->mitigating_pcm_ramp(), 240);
  MediaOnSpeaker();
  control_->OnBatteryMitigationStateChanged(utils::adaptedinfo::AudioBatteryMitigation::START);
  ASSERT_EQ(control_->state(), State::Throttle);
  // The card starts at ramp 250 and volume 150, so 240 and 110 prove that both were written.
  EXPECT_EQ(card_->Control("TAS25XX VOLUME_RAMP_RATE_LEFT").Value(), 240);
  EXPECT_EQ(card_->Control("TAS25XX PLAYBACK_VOLUME_RIGHT").Value(), 110);  // the default
}

TEST_F(BatteryMitigationControlTest, AnUnknownCodecLeavesNoThrottle) {
  platform::testing::LogCapture logs;
  // An unrecognised codec name is logged and leaves the control without an amplifier to drive.
  control_->SetArguments("ThrottleMitigationLevel=START", "max98390");
  EXPECT_TRUE(logs.Contains("ParsePlatformConfig: invalid device_codec = max98390"));
  EXPECT_FALSE(control_->has_throttle());
  MediaOnSpeaker();
  // Naming a known codec while media already plays must not touch the volume, as no battery level
  // has been reported.
  control_->SetArguments("", "cs35l41");
  EXPECT_EQ(Volume(), 900);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
