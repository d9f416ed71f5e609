/*
 * Tests the front end in both of its modes. The stub test runs it with a null back end, which
 * shows that no request reaches one; the fixture tests run it on a real back end over a simulated
 * DSP and check handles, DSP state and error codes. Log capture and the dump text serve to observe
 * what the binder results do not show.
 */
#include "audio/hal/aidl/services/soundtrigger/sound_trigger.h"

#include <aidl/android/hardware/soundtrigger3/BnSoundTriggerHwGlobalCallback.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "audio/hal/aidl/soundtrigger/testing/fake_sound_trigger_callback.h"
#include "audio/hal/aidl/soundtrigger/testing/sim_sound_trigger_hal.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/dsp/sound_trigger_dsp.h"

namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger {
namespace {

using ::aidl::android::media::soundtrigger::PhraseSoundModel;
using ::aidl::android::media::soundtrigger::Properties;
using ::aidl::android::media::soundtrigger::SoundModelType;
using hal::soundtrigger::testing::FakeSoundTriggerCallback;
using hal::soundtrigger::testing::MakeSoundModel;

// Returns an error on purpose: registration must still succeed. The counter is atomic because
// binder callbacks may in general arrive on other threads.
class CountingGlobalCallback
    : public ::aidl::android::hardware::soundtrigger3::BnSoundTriggerHwGlobalCallback {
 public:
  ::ndk::ScopedAStatus onResourcesAvailable() override {
    ++calls;
    return ::ndk::ScopedAStatus::fromServiceSpecificError(-1);  // ignored
  }
  std::atomic<int> calls{0};
};

// Collects the dump through a pipe. Nothing reads until dump returns, so the text has to fit in
// the pipe's buffer, and a single read takes at most 4096 bytes of it.
std::string DumpOf(SoundTrigger& front) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(front.dump(fds[1], nullptr, 0), STATUS_OK);
  // Closing the write end first lets the read below return 0 at end of file, instead of blocking,
  // if the dump wrote nothing.
  close(fds[1]);
  std::string text(4096, '\0');
  const ssize_t n = read(fds[0], text.data(), text.size());
  close(fds[0]);
  // Cuts the buffer to the bytes received; a failed read (-1) gives an empty string.
  text.resize(n > 0 ? n : 0);
  return text;
}

TEST(SoundTriggerTest, StubModeAcceptsEverythingWithoutTheBackEnd) {
  platform::testing::LogCapture log;
  auto front = ndk::SharedRefBase::make<SoundTrigger>(nullptr, true);
  Properties properties;
  ASSERT_TRUE(front->getProperties(&properties).isOk());
  EXPECT_EQ(properties.supportedModelArch, "stub,uuid");
  EXPECT_EQ(properties.implementor, "");
  int32_t handle = -1;
  ASSERT_TRUE(front->loadSoundModel(MakeSoundModel(SoundModelType::GENERIC, {1}, "a"), nullptr,
                                    &handle)
                  .isOk());
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(log.Contains("loadSoundModel: SoundCard doesn't exist, execute stub API."));
  // Reset so that the 0 checked next must come from the phrase load and not be left over from the
  // generic one.
  handle = -1;
  EXPECT_TRUE(front->loadPhraseSoundModel(PhraseSoundModel{}, nullptr, &handle).isOk());
  EXPECT_EQ(handle, 0);
  // Handle 5 was not handed out by any load; the stub accepts it because it does not look at
  // handles.
  EXPECT_TRUE(front->startRecognition(5, 0, 1, {}).isOk());
  EXPECT_TRUE(front->stopRecognition(5).isOk());
  EXPECT_TRUE(front->forceRecognitionEvent(5).isOk());
  EXPECT_TRUE(front->unloadSoundModel(5).isOk());
  EXPECT_TRUE(log.Contains("unloadSoundModel: DSP isn't ready, execute stub API."));
  EXPECT_EQ(DumpOf(*front), "SoundTrigger HAL (0)\n  Skip DSP: 1\n");
}

// The front end holds a bare pointer to the back end, so hal_ is declared before front_: members
// are destroyed in reverse order and the front end reference goes first. SetUp installs the
// simulated DSP before it makes the back end.
class SoundTriggerFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dsp_.Install());
    hal_ = hal::soundtrigger::testing::MakeSimSoundTriggerHal();
    front_ = ndk::SharedRefBase::make<SoundTrigger>(hal_.get(), false);
  }
  platform::testing::TempRoot root_;
  platform::sim::SoundTriggerDsp dsp_;
  std::unique_ptr<hal::soundtrigger::SoundTriggerHal> hal_;
  std::shared_ptr<SoundTrigger> front_;
};

TEST_F(SoundTriggerFrontTest, ForwardsToTheBackEndAndMapsItsCodes) {
  auto callback = ndk::SharedRefBase::make<FakeSoundTriggerCallback>();
  PhraseSoundModel phrase;
  phrase.common = MakeSoundModel(SoundModelType::KEYPHRASE, {1, 2}, "hotword");
  int32_t handle = -1;
  ASSERT_TRUE(front_->loadPhraseSoundModel(phrase, callback, &handle).isOk());
  EXPECT_EQ(handle, 1);
  EXPECT_TRUE(dsp_.ModelLoaded(1));
  ASSERT_TRUE(front_->startRecognition(handle, 0, 3, {}).isOk());
  EXPECT_TRUE(dsp_.Detecting(1));
  EXPECT_TRUE(front_->forceRecognitionEvent(handle).isOk());
  EXPECT_TRUE(front_->stopRecognition(handle).isOk());

  struct Row {
    const char* name;
    ::ndk::ScopedAStatus status;
  };
  // The three calls run here, in order, while the table is built; the loop only checks their
  // results. The model is stopped but still loaded at this point, so the second stop fails and the
  // new model clashes with it over "hotword". Each gives -22, which is -EINVAL.
  Row rows[] = {
      {"stop again", front_->stopRecognition(handle)},
      {"unknown handle", front_->unloadSoundModel(9)},
      {"same vendor uuid",
       front_->loadSoundModel(MakeSoundModel(SoundModelType::GENERIC, {1}, "hotword"), callback,
                              &handle)},
  };
  // Iterates by reference because ScopedAStatus can be moved but not copied.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.status.getExceptionCode(), EX_SERVICE_SPECIFIC);
    EXPECT_EQ(row.status.getServiceSpecificError(), -22);
  }

  Properties properties;
  ASSERT_TRUE(front_->getProperties(&properties).isOk());
  EXPECT_EQ(properties.supportedModelArch, "3,ukt-hotword");
  // The injected 5 does not show in the status: getProperties turns a back-end failure into
  // -EINVAL, hence -22 below.
  dsp_.FailNext(0x11a, 5);
  const auto failed = front_->getProperties(&properties);
  EXPECT_EQ(failed.getServiceSpecificError(), -22);

  std::optional<::aidl::android::media::soundtrigger::ModelParameterRange> range;
  EXPECT_TRUE(front_->queryParameter(1, {}, &range).isOk());
  EXPECT_FALSE(range.has_value());
}

TEST_F(SoundTriggerFrontTest, GlobalCallbackHearsResourcesAtOnce) {
  auto global = ndk::SharedRefBase::make<CountingGlobalCallback>();
  ASSERT_TRUE(front_->registerGlobalCallback(global).isOk());
  // The count is already 1 because registration calls the callback before it returns, and the
  // object lives in this process.
  EXPECT_EQ(global->calls, 1);
  // Searches for one line instead of comparing the whole text, since the first line holds an
  // address that varies between runs.
  EXPECT_NE(DumpOf(*front_).find("  Skip DSP: 0\n"), std::string::npos);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::soundtrigger
