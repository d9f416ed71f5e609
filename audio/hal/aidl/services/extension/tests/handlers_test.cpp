/*
 * Tests the extension's handlers one by one and checks what a call did through property values,
 * recorded calls, the speaker, the effect library or the stream manager. Restart requests are read
 * from the text of RestartWorker::Dump, which gives their number, requester and reason. Several
 * handlers are also built with a null dependency to pin down the exception they answer with.
 * HandlerTest serves the tests that need the restart worker; the others set up their own objects.
 */
#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "audio/hal/aidl/audio/usecase/use_case_manager_builder.h"
#include "audio/hal/aidl/services/extension/audio_logger_handler.h"
#include "audio/hal/aidl/services/extension/dc_handler.h"
#include "audio/hal/aidl/services/extension/ferul_handler.h"
#include "audio/hal/aidl/services/extension/haptic_handler.h"
#include "audio/hal/aidl/services/extension/sensor_handler.h"
#include "audio/hal/aidl/services/extension/telephony_handler.h"
#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "audio/hal/aidl/services/extension/testing/fake_system_exit.h"
#include "audio/hal/aidl/services/extension/testing/parameter_telephony_tuner.h"
#include "audio/hal/aidl/utils/mixer/tinyalsa_mixer.h"
#include "audio/hal/aidl/utils/ukt/ukt_tuning_commands.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {
namespace {

using ::aidl::vendor::zorbel::quenlith::audio::extension::ApexType;
using ::aidl::vendor::zorbel::quenlith::audio::extension::MorfaneFeature;
using audio::device::testing::DumpText;
using testing::FakeSystemExit;
using ParameterTuner = testing::ParameterTelephonyTuner;

// Keeps the states in call order, so a comparison with a one-element list also proves that there
// was just one call.
class RecordingCameraListener : public audio::tuner::gsenet::CameraStateListener {
 public:
  void OnCameraStateChange(bool on) override { states.push_back(on); }
  std::vector<bool> states;
};

class RecordingTelephony : public NonTerrestrialNetworksControl {
 public:
  void SetNonTerrestrialNetworksMode(bool enabled) override { modes.push_back(enabled); }
  std::vector<bool> modes;
};

// Restart requests wait behind an active stream, so a test sees them in the
// dump and nothing exits.
class HandlerTest : public ::testing::Test {
 protected:
  // Properties outlast a test, so they are reset here and again from TearDown. The active-stream
  // flag must be set before a handler asks for a restart, or the task could reach Exit().
  void SetUp() override {
    android::base::SetProperty(DcHandler::kPvxControlProperty, "");
    android::base::SetProperty(DcHandler::kForceFmProperty, "");
    restart_worker_.SetHasActiveStreams(true);
  }
  void TearDown() override { SetUp(); }

  platform::testing::LogCapture log_;
  FakeSystemExit exit_;
  // Declared after exit_ and so destroyed first: its destructor stops a task still waiting on the
  // active stream while the exit object is alive. The empty lambda drops the 500 ms pause.
  RestartWorker restart_worker_{exit_, [](std::chrono::milliseconds) {}};
};

TEST_F(HandlerTest, DcFeaturesWritePropertiesAndRestartOnlyOnChange) {
  ParameterTuner tuner;
  auto handler = ndk::SharedRefBase::make<DcHandler>(&restart_worker_, &tuner,
                                                     std::vector<audio::tuner::gsenet::CameraStateListener*>{});
  // Read with default true: setting true changes nothing.
  ASSERT_TRUE(handler->setFeatureEnabled(MorfaneFeature::VOIP_ROLLBACL_FM, true).isOk());
  EXPECT_EQ(android::base::GetProperty(DcHandler::kForceFmProperty, "unset"), "unset");
  EXPECT_NE(DumpText(restart_worker_).find("Requests(0):"), std::string::npos);

  ASSERT_TRUE(handler->setFeatureEnabled(MorfaneFeature::VOIP_ROLLBACL_FM, false).isOk());
  // false differs from the value read, which is true by default, so the property is written, the
  // change logged and one restart requested.
  EXPECT_EQ(android::base::GetProperty(DcHandler::kForceFmProperty, ""), "false");
  EXPECT_TRUE(log_.Contains(std::string("set property ") + DcHandler::kForceFmProperty +
                            " to value false"));
  // The dump shows the entry as Request::ToString builds it; the search text stops before the
  // time, which changes from run to run.
  const std::string dump = DumpText(restart_worker_);
  EXPECT_NE(dump.find("Requests(1):"), std::string::npos) << dump;
  EXPECT_NE(dump.find("[requester: vendor.zorbel.quenlith.audio.extension.IDcHandler, "
                      "reason: VOIP_ROLLBACL_FM"),
            std::string::npos)
      << dump;
  // The same value again: nothing more.
  ASSERT_TRUE(handler->setFeatureEnabled(MorfaneFeature::VOIP_ROLLBACL_FM, false).isOk());
  EXPECT_NE(DumpText(restart_worker_).find("Requests(1):"), std::string::npos);

  // Read with default false; never restarts.
  ASSERT_TRUE(handler->setFeatureEnabled(MorfaneFeature::PVX_CONTROL_AIDL_ONLY, false).isOk());
  EXPECT_EQ(android::base::GetProperty(DcHandler::kPvxControlProperty, "unset"), "unset");
  ASSERT_TRUE(handler->setFeatureEnabled(MorfaneFeature::PVX_CONTROL_AIDL_ONLY, true).isOk());
  EXPECT_EQ(android::base::GetProperty(DcHandler::kPvxControlProperty, ""), "true");
  ASSERT_TRUE(handler->setFeatureEnabled(MorfaneFeature::UKT_MONITOR_MODE, true).isOk());
  // Still the one request from VOIP_ROLLBACL_FM: PVX_CONTROL_AIDL_ONLY wrote its property and
  // UKT_MONITOR_MODE was accepted, but neither added to the list.
  EXPECT_NE(DumpText(restart_worker_).find("Requests(1):"), std::string::npos);
  EXPECT_EQ(exit_.exits(), 0);
}

TEST_F(HandlerTest, DcCameraPlaybackAndOxq) {
  RecordingCameraListener first;
  RecordingCameraListener second;
  ParameterTuner tuner;
  auto handler = ndk::SharedRefBase::make<DcHandler>(
      &restart_worker_, &tuner,
      std::vector<audio::tuner::gsenet::CameraStateListener*>{&first, &second});
  ASSERT_TRUE(handler->setIsAnyCameraOn(true).isOk());
  EXPECT_EQ(first.states, std::vector<bool>{true});
  EXPECT_EQ(second.states, std::vector<bool>{true});

  // SetUp marked streams as active, so 0 in the dump shows that the call reached the worker. This
  // test stores no request, so the idle worker has nothing to exit for.
  ASSERT_TRUE(handler->setIsAnyPlaybackActive(false).isOk());
  EXPECT_NE(DumpText(restart_worker_).find("Has active streams:0"), std::string::npos);

  bool enabled = true;
  // The tuner's map is still empty and answers nullopt, which the handler turns into an exception
  // instead of a default. After setOxqEnabled the same getter succeeds.
  ndk::ScopedAStatus status = handler->getOxqEnabled(&enabled);
  EXPECT_EQ(status.getExceptionCode(), EX_NULL_POINTER);
  EXPECT_STREQ(status.getMessage(), "Null Audio Vornlet Enabled parameter value!");
  ASSERT_TRUE(handler->setOxqEnabled(true).isOk());
  EXPECT_EQ(tuner.parameters[DcHandler::kOxqParameter], true);
  ASSERT_TRUE(handler->getOxqEnabled(&enabled).isOk());
  EXPECT_TRUE(enabled);

  auto without_tuner = ndk::SharedRefBase::make<DcHandler>(
      &restart_worker_, nullptr, std::vector<audio::tuner::gsenet::CameraStateListener*>{});
  // A missing tuner fails both the getter and the setter, with a message distinct from the
  // missing-parameter one above.
  for (bool get : {true, false}) {
    SCOPED_TRACE(get);
    ndk::ScopedAStatus s =
        get ? without_tuner->getOxqEnabled(&enabled) : without_tuner->setOxqEnabled(true);
    EXPECT_EQ(s.getExceptionCode(), EX_NULL_POINTER);
    EXPECT_STREQ(s.getMessage(), "Null telephony tuner!");
  }
}

TEST_F(HandlerTest, FerulRestartsForResourceUpdatesOnly) {
  auto handler = ndk::SharedRefBase::make<FerulHandler>(&restart_worker_);
  // The cast makes a value other than RESOURCE; it is logged, yet the request list stays empty.
  ASSERT_TRUE(handler->notifyApexUpdateCompletion(static_cast<ApexType>(3)).isOk());
  EXPECT_TRUE(log_.Contains("notifyApexUpdateCompletion: 3"));
  EXPECT_NE(DumpText(restart_worker_).find("Requests(0):"), std::string::npos);
  // RESOURCE does queue a restart, with the interface name as requester and the type's name as
  // reason. The active stream keeps it waiting.
  ASSERT_TRUE(handler->notifyApexUpdateCompletion(ApexType::RESOURCE).isOk());
  EXPECT_NE(DumpText(restart_worker_).find(
                "[requester: vendor.zorbel.quenlith.audio.extension.IFerulHandler, "
                "reason: RESOURCE"),
            std::string::npos);
}

TEST(TelephonyHandlerTest, ReachesTheFrontEndOrFails) {
  RecordingTelephony telephony;
  // The handler lives only for this statement, while telephony is declared before it and so
  // outlives it, as the constructor requires.
  ASSERT_TRUE(
      ndk::SharedRefBase::make<TelephonyHandler>(&telephony)->setNonTerrestrialNetworksEnabled(true)
          .isOk());
  EXPECT_EQ(telephony.modes, std::vector<bool>{true});
  ndk::ScopedAStatus status =
      ndk::SharedRefBase::make<TelephonyHandler>(nullptr)->setNonTerrestrialNetworksEnabled(true);
  EXPECT_EQ(status.getExceptionCode(), EX_NULL_POINTER);
  EXPECT_STREQ(status.getMessage(), "telephony_ is nullptr!");
}

TEST(SensorHandlerTest, HandsTheDisplayStateToTheSpeaker) {
  platform::testing::LogCapture log;
  // Null collaborators are enough here, as the test only sets a display flag and reads it back.
  audio::device::speaker::Speaker speaker(nullptr, nullptr, 0, nullptr, nullptr, "");
  ASSERT_TRUE(
      ndk::SharedRefBase::make<SensorHandler>(&speaker)->setAlwaysAvailableDisplayEnabled(true)
          .isOk());
  EXPECT_TRUE(speaker.always_available_display());
  EXPECT_EQ(ndk::SharedRefBase::make<SensorHandler>(nullptr)
                ->setAlwaysAvailableDisplayEnabled(true)
                .getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(log.Contains("speaker device missing", android::base::ERROR));
}

TEST(HapticHandlerTest, SessionIdsAndLibrary) {
  utils::ukt::UktTuningCommands tuning;
  utils::mixer::TinyalsaMixer mixer;
  effect::OffloadLibrary library(tuning, mixer);
  auto handler = ndk::SharedRefBase::make<HapticHandler>(&library);
  const struct {
    int32_t id;
    binder_exception_t exception;
  } kCases[] = {{-1, EX_NONE}, {7, EX_NONE}, {0, EX_ILLEGAL_ARGUMENT}, {-2, EX_ILLEGAL_ARGUMENT}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    // 100 is put back before each case to show that a refused id leaves the library alone: after
    // -1 the library holds -1, after 0 it still holds 100.
    library.SetHapticVolumeAudioSessionId(100);
    EXPECT_EQ(handler->setHapticVolumeAudioSessionId(c.id).getExceptionCode(), c.exception);
    EXPECT_EQ(library.haptic_volume_session_id(), c.exception == EX_NONE ? c.id : 100);
  }
  auto without_library = ndk::SharedRefBase::make<HapticHandler>(nullptr);
  // 5 passes the range check and so reaches the check for the library; 0 below is refused before
  // that, which fixes the order of the two checks.
  EXPECT_EQ(without_library->setHapticVolumeAudioSessionId(5).getExceptionCode(),
            EX_UNSUPPORTED_OPERATION);
  EXPECT_EQ(without_library->setHapticVolumeAudioSessionId(0).getExceptionCode(),
            EX_ILLEGAL_ARGUMENT);
}

// Member order matters: the handler is built from pointers to use_cases_ and stream_manager_, and
// the stream manager from mixer_, so each is declared before its user and destroyed after it.
class AudioLoggerHandlerTest : public ::testing::Test {
 protected:
  platform::testing::LogCapture log_;
  audio::UseCaseManager use_cases_ = audio::UseCaseManagerBuilderFixed().BuildUseCaseManager();
  utils::mixer::TinyalsaMixer mixer_;
  core::StreamManager stream_manager_{mixer_};
  std::shared_ptr<AudioLoggerHandler> handler_ =
      ndk::SharedRefBase::make<AudioLoggerHandler>(&use_cases_, &stream_manager_);
};

TEST_F(AudioLoggerHandlerTest, RecordableUseCasesLeaveOutMmapPorts) {
  std::vector<std::string> names;
  ASSERT_TRUE(handler_->getRecordableUsecases(&names).isOk());
  EXPECT_NE(std::find(names.begin(), names.end(), "primary-playback"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "primary-capture"), names.end());
  for (const char* mmap : {"mmap-capture", "mmap-playback", "mmap-pcm-offload-playback"}) {
    EXPECT_EQ(std::find(names.begin(), names.end(), mmap), names.end()) << mmap;
  }
  // The three mmap ports must be the whole difference, so a further port dropped from the list
  // would fail here.
  EXPECT_EQ(names.size() + 3, use_cases_.GetAllUseCasePortDescriptors().size());
  EXPECT_TRUE(log_.Contains("add primary-playback", android::base::INFO));

  // A default-built manager counts as uninitialised and yields STATUS_NO_INIT, read through
  // getStatus() rather than as an exception code.
  audio::UseCaseManager empty;
  auto uninitialised = ndk::SharedRefBase::make<AudioLoggerHandler>(&empty, &stream_manager_);
  EXPECT_EQ(uninitialised->getRecordableUsecases(&names).getStatus(), STATUS_NO_INIT);
  EXPECT_TRUE(log_.Contains("Usecases doesn't initialized", android::base::ERROR));
}

TEST_F(AudioLoggerHandlerTest, RecordersGoThroughTheStreamManager) {
  ASSERT_TRUE(handler_->setRecorderEnabled("primary-capture", true).isOk());
  EXPECT_TRUE(stream_manager_.IsRecorderEnabled("primary-capture"));
  // An unknown name is refused with STATUS_BAD_VALUE and, as the check after the log shows, isn't
  // remembered as an enabled recorder.
  EXPECT_EQ(handler_->setRecorderEnabled("no-such-use-case", true).getStatus(), STATUS_BAD_VALUE);
  EXPECT_TRUE(log_.Contains("Can't find usecase name no-such-use-case", android::base::ERROR));
  EXPECT_FALSE(stream_manager_.IsRecorderEnabled("no-such-use-case"));
  ASSERT_TRUE(handler_->resetRecorders().isOk());
  EXPECT_FALSE(stream_manager_.IsRecorderEnabled("primary-capture"));
  ASSERT_TRUE(handler_->setEncodeEnabled(true).isOk());
  EXPECT_TRUE(handler_->encode_enabled());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
