/*
 * Runs the service's start-up in child processes and checks what it leaves behind: eight binder
 * services in a fixed order, the thread pool, scheduling policies and log lines. The fixture
 * prepares configuration files and a simulated card first, because start-up reads its surroundings
 * once. A last test stays in the test process and raises signal 35, whose handler calls the
 * handler it replaced and has its dump logged later.
 */
#include "audio/hal/aidl/services/audio_hal_service.h"

#include <android-base/properties.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/hal/aidl/utils/interactionlogger/logger.h"
#include "platform/binder/binder_testing.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"
#include "platform/sim/sound_card/sound_card.h"

namespace vendor::zorbel::quenlith::audio::hal::services {
namespace {

using namespace std::chrono_literals;

// Polls about once a millisecond for up to 5 s and returns false on timeout. It serves lines that
// another thread may write after the triggering call has returned, where a single Contains() could
// look too early.
bool WaitForLog(const platform::testing::LogCapture& log, std::string_view text) {
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    if (log.Contains(text)) return true;
  }
  return false;
}

class AudioHalServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::binder::ResetServiceManager();
    android::base::SetProperty("persist.vendor.zorbel.audio.sound_card_retry_count", "1");
    root_.WriteFile("/vendor/etc/audio_platform_configuration.xml",
                    "<audioPlatformConfiguration/>");
    root_.WriteFile("/vendor/etc/mixer_paths_aidl.xml", "<mixer/>");
    ASSERT_NE(platform::sim::SoundCards::Install(R"(<sound_card number="0" id="ukt"
        name="zorbel,ukt-snd-card"><proc name="ukt_audio_state">1</proc></sound_card>)"),
              nullptr);
  }
  void TearDown() override {
    platform::binder::StopThreadPool();
    platform::sim::SoundCards::Reset();
  }

  platform::testing::TempRoot root_;
};

// StartAudioHalService() runs once per process: each start-up runs in a
// child of its own, whose exit status tells whether its checks held.
template <typename Checks>
void StartInChild(Checks checks) {
  // An expectation that fails in the child cannot mark the parent's test as failed, so it is
  // carried over as exit code 1. _Exit() ends the child without destructors or TearDown() while
  // the service's threads are still up.
  EXPECT_EXIT(
      {
        platform::testing::LogCapture log;
        StartAudioHalService();
        checks(log);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AudioHalServiceTest, RegistersEveryServiceInOrder) {
  StartInChild([](const platform::testing::LogCapture& log) {
    EXPECT_EQ(platform::binder::RegisteredServices(),
              (std::vector<std::string>{
                  "android.hardware.audio.core.IConfig/default",
                  "android.hardware.audio.core.IModule/default",
                  "vendor.zorbel.quenlith.audio.extension.IAudioExtension/default",
                  "android.hardware.audio.effect.IFactory/default",
                  "android.hardware.soundtrigger3.ISoundTriggerHw/default",
                  "android.hardware.audio.core.IModule/r_submix",
                  "android.hardware.audio.core.IModule/bluetooth",
                  "android.hardware.bluetooth.audio.IBluetoothAudioProviderFactory/default",
              }));
    EXPECT_EQ(platform::binder::ThreadPoolMaxThreadCount(), 16u);
    EXPECT_TRUE(ABinderProcess_isThreadPoolStarted());
    EXPECT_TRUE(log.Contains("main: default handler 0", android::base::INFO));
    EXPECT_TRUE(log.Contains(
        "AddService: add service android.hardware.audio.core.IModule/bluetooth successfully"));
    EXPECT_FALSE(log.Contains("failed to SetUp environment."));
    // These two binders do not come from a Services getter; services_test.cpp checks the same
    // policy on the five that do. Under SCHED_OTHER the priority is a nice value, so -16 is close
    // to the most favoured end, -20.
    for (const char* name :
         {"android.hardware.audio.core.IModule/r_submix",
          "android.hardware.bluetooth.audio.IBluetoothAudioProviderFactory/default"}) {
      ndk::SpAIBinder binder(AServiceManager_checkService(name));
      ASSERT_NE(binder.get(), nullptr) << name;
      const auto policy = platform::binder::GetSchedulerPolicy(binder.get());
      EXPECT_EQ(policy.policy, SCHED_OTHER) << name;
      EXPECT_EQ(policy.priority, -16) << name;
      EXPECT_TRUE(policy.inherit_rt) << name;
    }
  });
}

TEST_F(AudioHalServiceTest, StartUpGoesOnWithoutASoundCard) {
  ASSERT_TRUE(platform::sim::SoundCards::Remove(0));
  StartInChild([](const platform::testing::LogCapture& log) {
    EXPECT_TRUE(log.Contains("main: failed to SetUp environment.", android::base::ERROR));
    EXPECT_EQ(platform::binder::RegisteredServices().size(), 8u);
  });
}

TEST_F(AudioHalServiceTest, RejectedRegistrationStopsTheProcess) {
  // The threadsafe style runs the test afresh in a new process instead of forking one that may
  // already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The failure is injected inside the child, so the parent's service manager stays unaffected.
  // The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(
      {
        platform::binder::FailAddService("android.hardware.audio.effect.IFactory/default");
        StartAudioHalService();
      },
      "Check failed: STATUS_OK == AServiceManager_addService\\(binder, name.c_str\\(\\)\\).*: "
      "failed to add service android.hardware.audio.effect.IFactory/default");
}

std::atomic<int> g_previous_calls = 0;
void PreviousHandler(int, siginfo_t*, void*) { ++g_previous_calls; }

TEST(TimeCheckSignalTest, HandlerDumpsOnItsThreadAndChainsThePreviousHandler) {
  g_previous_calls = 0;
  struct sigaction previous = {};
  previous.sa_sigaction = PreviousHandler;
  previous.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&previous.sa_mask);
  ASSERT_EQ(sigaction(35, &previous, nullptr), 0);

  platform::testing::LogCapture log;
  InstallTimeCheckHandler();
  EXPECT_TRUE(log.Contains("main: default handler 1"));
  struct sigaction installed = {};
  sigaction(35, nullptr, &installed);
  EXPECT_TRUE(installed.sa_flags & SA_RESTART);  // the previous flags are kept

  // The entry must exist before the signal is raised: its method name is what the dump is searched
  // for below.
  utils::interactionlogger::Logger::GetInstance().CreateEntry("IModule", "getMasterMute");
  // raise() returns after the handler has run on this thread, so the counter can be read at once.
  // The dump is logged elsewhere and has to be waited for.
  ASSERT_EQ(raise(35), 0);
  EXPECT_EQ(g_previous_calls.load(), 1);
  EXPECT_TRUE(WaitForLog(log, "SignalHandler: gets TimeCheck signal 35"));
  EXPECT_TRUE(WaitForLog(log, "getMasterMute"));

  // A second installation does not chain the handler to itself.
  InstallTimeCheckHandler();
  // The count goes from 1 to 2: one raise still gives exactly one call of PreviousHandler.
  ASSERT_EQ(raise(35), 0);
  EXPECT_EQ(g_previous_calls.load(), 2);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services
