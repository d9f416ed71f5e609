/*
 * Exercises the SoundDose front end between a fake back end and a recording client. Bounds travel
 * down, from setOutputRs2UpperBound into the fake's rs2 and back out through
 * getOutputRs2UpperBound. Reports travel up, from the callback the front end hands to the back end
 * during registration to the registered client. The tests pin the exception code for each refusal,
 * the log text for several of them, and what happens to reports when either end of the relay is
 * missing.
 */
#include "audio/hal/aidl/audio/sound_dose/sound_dose.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose {
namespace {

using ::aidl::android::media::audio::common::AudioDevice;

// A back end that records the bound and keeps the one callback it takes.
class FakeSoundDoseImpl : public SoundDoseImpl {
 public:
  // A refusal leaves rs2 as it was, so a test can tell a refused bound from a stored one.
  bool SetOutputRs2(float value) override {
    if (!accept_rs2) return false;
    rs2 = value;
    return true;
  }
  float rs2_value_dba() override { return rs2; }
  bool SetCallback(std::shared_ptr<Callback> new_callback) override {
    // Holds at most one callback for the life of the fake, the same rule
    // UktSoundDoseBridge::SetCallback keeps.
    if (refuse_callback || new_callback == nullptr || callback != nullptr) return false;
    callback = std::move(new_callback);
    return true;
  }

  bool accept_rs2 = true;
  bool refuse_callback = false;
  float rs2 = 100.0f;
  std::shared_ptr<Callback> callback;
};

// The framework's side: what it was told.
class RecordingClient : public SoundDose::BnHalSoundDoseCallback {
 public:
  ::ndk::ScopedAStatus onMomentaryExposureWarning(float level, const AudioDevice&) override {
    // The level is cut to a whole number to keep the expected strings short: 101.0 becomes
    // "warning 101". The device is not recorded.
    heard.push_back("warning " + std::to_string(static_cast<int>(level)));
    return ::ndk::ScopedAStatus::ok();
  }
  ::ndk::ScopedAStatus onNewMelValues(const MelRecord& record, const AudioDevice&) override {
    // Records how many values came, not the values: Record(7) is heard as "mel 2 at 7".
    heard.push_back("mel " + std::to_string(record.melValues.size()) + " at " +
                    std::to_string(record.timestamp));
    return ::ndk::ScopedAStatus::ok();
  }
  std::vector<std::string> heard;
};

SoundDoseImpl::MelRecord Record(int64_t timestamp) {
  SoundDoseImpl::MelRecord record;
  record.melValues = {81.5f, 82.0f};
  record.timestamp = timestamp;
  return record;
}

// Both ends of the range 80 to 100 are accepted and their near neighbours 79.9 and 100.1 refused.
// NaN has its own row because it compares false with everything, so a check written only as "below
// 80 or above 100" would let it through.
TEST(SoundDoseTest, Rs2BoundIsCheckedThenPassedOn) {
  FakeSoundDoseImpl impl;
  auto sound_dose = ::ndk::SharedRefBase::make<SoundDose>(&impl);
  const struct {
    float value;
    int32_t exception;
  } rows[] = {
      {80.0f, EX_NONE},
      {100.0f, EX_NONE},
      {92.5f, EX_NONE},
      {79.9f, EX_ILLEGAL_ARGUMENT},
      {100.1f, EX_ILLEGAL_ARGUMENT},
      {std::numeric_limits<float>::quiet_NaN(), EX_ILLEGAL_ARGUMENT},
      {-std::numeric_limits<float>::infinity(), EX_ILLEGAL_ARGUMENT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // No row uses 90, so reading 90 back proves a refused value never reached the back end, and
    // reading the row's value proves an accepted one did.
    impl.rs2 = 90.0f;
    platform::testing::LogCapture log;
    EXPECT_EQ(sound_dose->setOutputRs2UpperBound(row.value).getExceptionCode(), row.exception);
    float bound = 0;
    ASSERT_TRUE(sound_dose->getOutputRs2UpperBound(&bound).isOk());
    // Exact comparison is right here: the bound is handed through without arithmetic.
    EXPECT_EQ(bound, row.exception == EX_NONE ? row.value : 90.0f);
    EXPECT_EQ(log.Contains("setOutputRs2UpperBound: RS2 value is invalid: ", android::base::ERROR,
                           "AHal::SoundDose"),
              row.exception != EX_NONE);
  }
  // A valid bound the back end cannot take now.
  impl.accept_rs2 = false;
  // 85 lies inside the range, so the exception can only stem from the back end's false.
  EXPECT_EQ(sound_dose->setOutputRs2UpperBound(85.0f).getExceptionCode(), EX_UNSUPPORTED_OPERATION);
}

TEST(SoundDoseTest, OneCallbackRelaysTheReports) {
  FakeSoundDoseImpl impl;
  auto sound_dose = ::ndk::SharedRefBase::make<SoundDose>(&impl);
  platform::testing::LogCapture log;
  EXPECT_EQ(sound_dose->registerSoundDoseCallback(nullptr).getExceptionCode(), EX_ILLEGAL_ARGUMENT);
  EXPECT_TRUE(log.Contains("registerSoundDoseCallback: callback is nullptr", android::base::ERROR));
  // The null client is turned away before the back end is given a relay.
  EXPECT_EQ(impl.callback, nullptr);

  // A back end that refuses keeps the client unregistered; a later try works.
  auto first = ::ndk::SharedRefBase::make<RecordingClient>();
  // The same client is used for both tries, which shows that a failed registration leaves nothing
  // behind that would block the next one.
  impl.refuse_callback = true;
  EXPECT_EQ(sound_dose->registerSoundDoseCallback(first).getExceptionCode(), EX_ILLEGAL_STATE);
  impl.refuse_callback = false;
  ASSERT_TRUE(sound_dose->registerSoundDoseCallback(first).isOk());
  ASSERT_NE(impl.callback, nullptr);

  auto second = ::ndk::SharedRefBase::make<RecordingClient>();
  EXPECT_EQ(sound_dose->registerSoundDoseCallback(second).getExceptionCode(), EX_ILLEGAL_STATE);

  // Reports enter through the relay the back end was given, as they would in service; true means
  // the client was reached.
  EXPECT_TRUE(impl.callback->OnMomentaryExposureWarning(101.0f, AudioDevice{}));
  EXPECT_TRUE(impl.callback->OnNewMelValues(Record(7), AudioDevice{}));
  EXPECT_EQ(first->heard, (std::vector<std::string>{"warning 101", "mel 2 at 7"}));
  // The refused client must not have replaced the first or been added beside it.
  EXPECT_TRUE(second->heard.empty());
}

TEST(SoundDoseTest, ReportsWithoutAClientOrAfterTheFrontEndAreDropped) {
  FakeSoundDoseImpl impl;
  auto sound_dose = ::ndk::SharedRefBase::make<SoundDose>(&impl);
  // Before any registration (the relay as the back end would hold it).
  auto early = std::make_shared<SoundDose::Callback>(sound_dose);
  // With no client registered the relay answers false instead of failing, so a back end can report
  // at any moment.
  EXPECT_FALSE(early->OnMomentaryExposureWarning(95.0f, AudioDevice{}));
  EXPECT_FALSE(early->OnNewMelValues(Record(1), AudioDevice{}));

  auto client = ::ndk::SharedRefBase::make<RecordingClient>();
  ASSERT_TRUE(sound_dose->registerSoundDoseCallback(client).isOk());
  // The back end keeps the relay after the framework let the front end go.
  sound_dose.reset();
  platform::testing::LogCapture log;
  // The fake still shares ownership of the relay, but the relay must not keep the front end alive.
  // If it did, the reset above would end nothing and the client would go on hearing reports.
  EXPECT_FALSE(impl.callback->OnNewMelValues(Record(2), AudioDevice{}));
  EXPECT_FALSE(impl.callback->OnMomentaryExposureWarning(99.0f, AudioDevice{}));
  EXPECT_TRUE(log.Contains("OnNewMelValues: sound_dose_ is nullptr", android::base::ERROR));
  EXPECT_TRUE(client->heard.empty());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::sound_dose
