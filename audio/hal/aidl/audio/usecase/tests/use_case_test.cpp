/*
 * Tests how a use case counts open port configurations and hands out its session slots, both of
 * which are driven through `SessionHolder`. A holder stands for one port configuration id: it may
 * open it, acquire a session, and then attach effects or set active tracks on that session.
 * Destroying the holder undoes what it took, so the tests use scopes and `reset` to trigger the
 * release. Limits come from the mix extension of the port.
 */
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/usecase/use_case.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager.h"
#include "audio/hal/aidl/audio/usecase/use_case_manager_builder.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

using ::aidl::android::media::audio::common::AudioIoFlags;
using ::aidl::android::media::audio::common::AudioPort;
using ::aidl::android::media::audio::common::AudioPortExt;
using ::aidl::android::media::audio::common::AudioPortMixExt;

// Builds the smallest port these tests need: a name, output flags and a mix extension that carries
// the two limits.
AudioPort MixPort(int32_t max_open, int32_t max_active) {
  AudioPort port;
  port.id = 7;
  port.name = "test-playback";
  port.flags = AudioIoFlags::make<AudioIoFlags::Tag::output>(0);
  AudioPortMixExt mix;
  mix.maxOpenStreamCount = max_open;
  mix.maxActiveStreamCount = max_active;
  port.ext = AudioPortExt::make<AudioPortExt::Tag::mix>(mix);
  return port;
}

class UseCaseTest : public ::testing::Test {
 protected:
  // `manager_` must stay the first member, because members are initialized in declaration order
  // and the references below are bound to use cases obtained from it.
  UseCaseManager manager_ = UseCaseManagerBuilderFixed().BuildUseCaseManager();
  UseCase& primary_ = *manager_.GetUseCase(std::string_view("primary-playback"));
  UseCase& in_call_ = *manager_.GetUseCase(std::string_view("in-call-capture"));
};

// The accepted ranges are 1 to 20 open configurations and 1 to 10 sessions. Anything outside, zero
// and negatives included, becomes the upper limit rather than the nearest bound: -1 and -5 give 20
// and 10, just as 21 and 11 do.
TEST(UseCaseLimitsTest, CountsOutsideTheirRangeAreClamped) {
  struct Case {
    int32_t max_open, max_active;
    size_t open;
    int32_t sessions;
  };
  for (const Case& c : {Case{1, 1, 1, 1}, Case{20, 10, 20, 10}, Case{0, 0, 20, 10},
                        Case{21, 11, 20, 10}, Case{-1, -5, 20, 10}, Case{3, 3, 3, 3}}) {
    SCOPED_TRACE(std::to_string(c.max_open) + "/" + std::to_string(c.max_active));
    UseCase use_case(MixPort(c.max_open, c.max_active));
    EXPECT_EQ(use_case.max_open_count(), c.open);
    EXPECT_EQ(use_case.session_count(), c.sessions);
    EXPECT_EQ(use_case.name(), "test-playback");
  }
}

TEST_F(UseCaseTest, OpenRefusesRepeatsAndTheMaximumAndDestructorCloses) {
  platform::testing::LogCapture log;
  {
    UseCase::SessionHolder first(primary_, 400001);
    UseCase::SessionHolder again(primary_, 400001);
    UseCase::SessionHolder second(primary_, 400002);
    EXPECT_TRUE(first.Open());
    EXPECT_TRUE(primary_.IsOpened(400001));
    // The use case is already full at this point, yet the log names the repeated id, so the repeat
    // is tested before the limit.
    EXPECT_FALSE(again.Open());
    EXPECT_FALSE(again.opened());
    EXPECT_TRUE(log.Contains("Open: 400001 has already been opened", android::base::ERROR));
    EXPECT_FALSE(second.Open());
    EXPECT_TRUE(log.Contains(
        "Open: try to open 400002, but primary-playback reaches the max open count 1",
        android::base::ERROR));
  }
  // Only the holder that opened closes: no "is not opened" from the others.
  EXPECT_FALSE(log.Contains("is not opened"));
  EXPECT_FALSE(primary_.AnyOfPortConfigOpened());

  std::vector<std::unique_ptr<UseCase::SessionHolder>> holders;
  // In-call capture allows three open configurations, so i = 0 to 2 succeed and the fourth holder
  // is refused.
  for (int i = 0; i < 4; ++i) {
    holders.push_back(std::make_unique<UseCase::SessionHolder>(in_call_, 400001 + i));
    EXPECT_EQ(holders.back()->Open(), i < 3) << i;
  }
}

TEST_F(UseCaseTest, SessionsAreTakenInOrderAndReleasedOnDestruction) {
  std::vector<std::unique_ptr<UseCase::SessionHolder>> holders;
  for (int i = 0; i < 3; ++i) {
    holders.push_back(std::make_unique<UseCase::SessionHolder>(in_call_, 400001 + i));
    ASSERT_TRUE(holders.back()->Open());
    ASSERT_TRUE(holders.back()->AcquireSession());
    EXPECT_EQ(holders.back()->session_index(), i);
    EXPECT_EQ(in_call_.GetAcquiredSession(400001 + i), i);
  }
  // Capturing starts only now, so the empty-log check below covers just the fourth holder's
  // attempt.
  platform::testing::LogCapture log;
  UseCase::SessionHolder fourth(in_call_, 400004);
  // Running out of slots is an expected outcome: it returns false with index -1 and logs nothing,
  // unlike a second acquire by the same holder, which is logged as an error.
  EXPECT_FALSE(fourth.AcquireSession());
  EXPECT_EQ(fourth.session_index(), -1);
  EXPECT_TRUE(log.Entries().empty()) << log.Dump();

  EXPECT_FALSE(holders[0]->AcquireSession());
  EXPECT_TRUE(log.Contains("AcquireSession: has acquired a session for this port config 400001",
                           android::base::ERROR));
  // The refused second acquire must not cost the holder the session it already has.
  EXPECT_TRUE(holders[0]->acquired());

  // Leaves an effect and two active tracks in slot 1, so that the reuse below can show they were
  // cleared on release.
  ASSERT_TRUE(holders[1]->AddEffect("aec"));
  ASSERT_TRUE(holders[1]->SetActiveTracks(2));
  holders[1].reset();
  EXPECT_EQ(in_call_.GetAcquiredSession(400002), -1);
  EXPECT_FALSE(in_call_.IsOpened(400002));
  // The freed middle slot is reused, clean.
  UseCase::SessionHolder next(in_call_, 400005);
  // Slots 0 and 2 are still taken, so the new holder gets 1. It never called `Open`, which shows
  // that acquiring a session does not depend on it.
  ASSERT_TRUE(next.AcquireSession());
  EXPECT_EQ(next.session_index(), 1);
  EXPECT_FALSE(in_call_.IsEffectAttached(1, "aec"));
  EXPECT_FALSE(in_call_.AnyOfTracksActive(1));
}

TEST_F(UseCaseTest, EffectsAndTracksNeedASession) {
  platform::testing::LogCapture log;
  UseCase::SessionHolder holder(primary_, 400001);
  EXPECT_FALSE(holder.AddEffect("ns"));
  EXPECT_FALSE(holder.RemoveEffect("ns"));
  EXPECT_FALSE(holder.SetActiveTracks(1));
  EXPECT_EQ(log.Count("session is not acquired"), 3u);

  ASSERT_TRUE(holder.AcquireSession());
  EXPECT_TRUE(holder.AddEffect("ns"));
  // Adding an effect twice succeeds and is only noted in the log. No count is kept, so the single
  // removal further down detaches it completely.
  EXPECT_TRUE(holder.AddEffect("ns"));
  EXPECT_TRUE(log.Contains("AddEffect: ns has already been added", android::base::INFO));
  EXPECT_TRUE(holder.AddEffect("aec"));
  EXPECT_TRUE(primary_.IsEffectAttached(0, "ns"));
  // Removing an effect that is not attached returns false, but it is logged as information, not as
  // an error.
  EXPECT_FALSE(holder.RemoveEffect("agc"));
  EXPECT_TRUE(log.Contains("RemoveEffect: agc not found", android::base::INFO));
  EXPECT_TRUE(holder.RemoveEffect("ns"));
  EXPECT_FALSE(primary_.IsEffectAttached(0, "ns"));
  EXPECT_TRUE(primary_.IsEffectAttached(0, "aec"));

  // Primary playback allows one active stream and so has one session, which makes 0 its only valid
  // slot.
  EXPECT_FALSE(primary_.AnyOfTracksActive(0));
  EXPECT_TRUE(holder.SetActiveTracks(1));
  EXPECT_TRUE(primary_.AnyOfTracksActive(0));
  // Out-of-range slots answer false instead of reading past the array.
  EXPECT_FALSE(primary_.AnyOfTracksActive(1));
  EXPECT_FALSE(primary_.IsEffectAttached(-1, "aec"));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
