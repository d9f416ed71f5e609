/*
 * Drives an AudioExtension against fakes and reads the results back from the telephony
 * configuration, the tuner's parameter map, the captured log and the counted exits. Each test
 * builds its own extension through Make, so cached switches don't carry over between tests. Steps
 * inside a test do build on each other, as in the network table and the second SetRuntimeTuners
 * call.
 */
#include "audio/hal/aidl/services/extension/audio_extension.h"

#include <android-base/properties.h>
#include <gtest/gtest.h>

#include <map>

#include "audio/hal/aidl/services/extension/carrier_group.h"
#include "audio/hal/aidl/services/extension/testing/fake_system_exit.h"
#include "audio/hal/aidl/services/extension/testing/parameter_telephony_tuner.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::services::extension {
namespace {

namespace ext = ::aidl::vendor::zorbel::quenlith::audio::extension;
using testing::FakeSystemExit;
using ParameterTuner = testing::ParameterTelephonyTuner;


// A runtime-tuning interface that records the listener lists it is given.
class RecordingRuntimeTuner : public audio::tuner::RuntimeTuningInterface {
 public:
  RecordingRuntimeTuner(int32_t id, bool notify) : id_(id), notify_(notify) {}
  bool WriteBuffer(const void*, size_t) override { return false; }
  bool WriteReadBuffer(const void*, size_t, void*, size_t&) override { return false; }
  int32_t TuningId() const override { return id_; }
  void ResetNotifier() override {}
  bool ShouldNotify() const override { return notify_; }
  void set_listeners(std::vector<audio::tuner::RuntimeTuningListener*> listeners) override {
    // The size is taken before the move below, as a moved-from list no longer tells it.
    calls.push_back(listeners.size());
    current = std::move(listeners);
  }
  std::vector<size_t> calls;  // list size per call
  std::vector<audio::tuner::RuntimeTuningListener*> current;

 private:
  const int32_t id_;
  const bool notify_;
};

class AudioExtensionTest : public ::testing::Test {
 protected:
  // System properties outlast a test, so the operator is reset before each one and, through
  // TearDown, after it.
  void SetUp() override { android::base::SetProperty(kSimOperatorProperty, ""); }
  void TearDown() override { SetUp(); }

  // The no-op sleep replaces the restart worker's 500 ms grace, and exit_ is a fixture member so
  // that it outlives the extension a test holds.
  std::shared_ptr<AudioExtension> Make(audio::tuner::TelephonyTuner* tuner) {
    return ndk::SharedRefBase::make<AudioExtension>(
        AudioExtension::Dependencies{.telephony_configuration = &configuration_,
                                     .telephony_tuner = tuner,
                                     .camera_listeners = {}},
        exit_, [](std::chrono::milliseconds) {});
  }

  platform::testing::LogCapture log_;
  FakeSystemExit exit_;
  audio::TelephonyConfiguration configuration_;
  ParameterTuner tuner_;
};

TEST_F(AudioExtensionTest, CallStatusGoesToItsSessionList) {
  auto extension = Make(&tuner_);
  const std::vector<ext::CallSession> sessions{{.id = 4, .status = 1, .type = 2}};
  bool result = false;
  ASSERT_TRUE(extension->updateCallStatus(sessions, ext::CallType::CS, &result).isOk());
  EXPECT_TRUE(result);
  EXPECT_EQ(configuration_.call_state().cs_sessions,
            (std::vector<audio::CallSession>{{.id = 4, .status = 1, .type = 2}}));
  ASSERT_TRUE(extension->updateCallStatus(sessions, ext::CallType::IMS, &result).isOk());
  EXPECT_EQ(configuration_.call_state().ims_sessions.size(), 1u);

  // An unknown call type still gives an ok binder status; the refusal shows in result, the error
  // log and the unchanged call state. Both session lists are filled by now, so storing the empty
  // list by mistake would be noticed.
  const audio::CallState before = configuration_.call_state();
  ASSERT_TRUE(extension->updateCallStatus({}, ext::CallType::UNKNOWN, &result).isOk());
  EXPECT_FALSE(result);
  EXPECT_TRUE(log_.Contains("updateCallStatus: invalid call type", android::base::ERROR));
  EXPECT_EQ(configuration_.call_state(), before);
}

TEST_F(AudioExtensionTest, NetworkCarriesTheCarrierGroupOfTheSimOperator) {
  auto extension = Make(&tuner_);
  // The expected numbers are carrier group, RAT and band. The first row reads as group 1 for
  // operator 310260, 1 for VOLTE and 2 for WB; 310999 matches no group and gives 0. 0x4BBF4 is
  // 310260 in hexadecimal and gives group 1 again, while the trailing x in 310260x makes that code
  // unusable and gives 0. Rows share one configuration, so the two refused rows expect the values
  // left by the row before them.
  const struct {
    const char* operator_code;
    ext::Rat rat;
    ext::Band band;
    bool result;
    audio::CellularInfo info;
  } kCases[] = {
      {"310260", ext::Rat::VOLTE, ext::Band::WB, true, {1, 1, 2}},
      {"310120", ext::Rat::GSM, ext::Band::NB, true, {2, 4, 1}},
      {"310910", ext::Rat::VONR, ext::Band::FB, true, {3, 6, 4}},
      {"310999", ext::Rat::WCDMA, ext::Band::SWB, true, {0, 3, 3}},
      {"0x4BBF4", ext::Rat::VOLTE, ext::Band::WB, true, {1, 1, 2}},
      {"0310120", ext::Rat::GSM, ext::Band::NB, true, {2, 4, 1}},  // decimal, not octal
      {"310260x", ext::Rat::VOLTE, ext::Band::WB, true, {0, 1, 2}},
      {"", ext::Rat::VOLTE, ext::Band::WB, true, {0, 1, 2}},
      // Unknown RAT or band: refused, the configuration keeps what it had.
      {"310260", ext::Rat::UNKNOWN, ext::Band::WB, false, {0, 1, 2}},
      {"310260", ext::Rat::VOLTE, ext::Band::UNKNOWN, false, {0, 1, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.operator_code);
    android::base::SetProperty(kSimOperatorProperty, c.operator_code);
    // Starts as the opposite of the expected value, so a call that leaves it unwritten fails the
    // check.
    bool result = !c.result;
    ASSERT_TRUE(extension->updateNetwork({.rat = c.rat, .band = c.band}, &result).isOk());
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(configuration_.cellular_info(), c.info);
  }
  EXPECT_TRUE(log_.Contains("updateNetwork: Rat:VONR, Band:FB", android::base::INFO));
}

TEST_F(AudioExtensionTest, PvxSwitchesGoToTheTelephonyTuner) {
  auto extension = Make(&tuner_);
  bool value = true;
  // No answer from the tuner: the cache (false).
  ASSERT_TRUE(extension->getPvxEnabled(&value).isOk());
  EXPECT_FALSE(value);
  ASSERT_TRUE(extension->setPvxEnabled(true).isOk());
  ASSERT_TRUE(extension->setPvxVoipCoex(true).isOk());
  EXPECT_EQ(tuner_.parameters,
            (std::map<std::string, bool>{{"vendor.tamsor.pvx.enabled", true},
                                         {"vendor.tamsor.pvx.voip.coex", true}}));
  // The extension has cached true by now, so reading false shows that the tuner's answer wins over
  // the cache.
  tuner_.parameters["vendor.tamsor.pvx.enabled"] = false;
  ASSERT_TRUE(extension->getPvxEnabled(&value).isOk());
  EXPECT_FALSE(value);
  ASSERT_TRUE(extension->getPvxVoipCoex(&value).isOk());
  EXPECT_TRUE(value);

  // "Unsupported" is kept inverted as "supported".
  ASSERT_TRUE(extension->setPvxUnsupported(true).isOk());
  EXPECT_FALSE(tuner_.parameters["vendor.tamsor.pvx.supported"]);
  // With the tuner's entry flipped to supported, the getter answers false although true was set:
  // the value is read from the tuner and inverted.
  tuner_.parameters["vendor.tamsor.pvx.supported"] = true;
  ASSERT_TRUE(extension->getPvxUnsupported(&value).isOk());
  EXPECT_FALSE(value);
  // With the entry gone the tuner answers nullopt, and the getter falls back to the true that
  // setPvxUnsupported cached.
  tuner_.parameters.erase("vendor.tamsor.pvx.supported");
  ASSERT_TRUE(extension->getPvxUnsupported(&value).isOk());
  EXPECT_TRUE(value);  // the cache

  // A missing entry is no error to the caller: the status is ok, the value becomes false and a
  // warning is logged.
  value = true;
  ASSERT_TRUE(extension->isPvxUnsupportedProtocolExisted(&value).isOk());
  EXPECT_FALSE(value);
  EXPECT_TRUE(log_.Contains("property isn't existed", android::base::WARNING));
  tuner_.parameters["PvxUnsupportedProtocol"] = true;
  ASSERT_TRUE(extension->isPvxUnsupportedProtocolExisted(&value).isOk());
  EXPECT_TRUE(value);

  // Without a tuner the setters only cache and the getters leave the value.
  auto without_tuner = Make(nullptr);
  ASSERT_TRUE(without_tuner->setPvxEnabled(true).isOk());
  // The opposite of the true just cached, so a getter that answered from the cache would be caught
  // here.
  value = false;
  ASSERT_TRUE(without_tuner->getPvxEnabled(&value).isOk());
  EXPECT_FALSE(value);
}

TEST_F(AudioExtensionTest, RuntimeTuningCallsAreNotSupported) {
  auto extension = Make(&tuner_);
  bool result = false;
  ext::RuntimeTuning reply;
  ndk::ScopedAStatus statuses[] = {extension->registerRuntimeTuningCallback(nullptr, &result),
                                   extension->unregisterRuntimeTuningCallback(nullptr, &result),
                                   extension->setRuntimeTuningBuffer({}, &result),
                                   extension->getRuntimeTuningBuffer({}, &reply)};
  for (const ndk::ScopedAStatus& status : statuses) {
    EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
    EXPECT_EQ(status.getServiceSpecificError(), -3);
    EXPECT_STREQ(status.getMessage(), "service is not supported.");
  }
}

TEST_F(AudioExtensionTest, HandsOutItsHandlers) {
  auto extension = Make(&tuner_);
  std::shared_ptr<ext::IDcHandler> dc;
  std::shared_ptr<ext::ITelephonyHandler> telephony;
  std::shared_ptr<ext::ISensorHandler> sensor;
  std::shared_ptr<ext::IAudioLoggerHandler> logger;
  std::shared_ptr<ext::IFerulHandler> ferul;
  std::shared_ptr<ext::IHapticHandler> haptic;
  ASSERT_TRUE(extension->getDcHandler(&dc).isOk());
  ASSERT_TRUE(extension->getTelephonyHandler(&telephony).isOk());
  ASSERT_TRUE(extension->getSensorHandler(&sensor).isOk());
  ASSERT_TRUE(extension->getAudioLoggerHandler(&logger).isOk());
  ASSERT_TRUE(extension->getFerulHandler(&ferul).isOk());
  ASSERT_TRUE(extension->getHapticHandler(&haptic).isOk());
  EXPECT_TRUE(dc && telephony && sensor && logger && ferul && haptic);
  EXPECT_TRUE(log_.Contains("getHapticHandler", android::base::INFO));
  // The same objects each time, reachable through their binders.
  std::shared_ptr<ext::IDcHandler> again;
  ASSERT_TRUE(extension->getDcHandler(&again).isOk());
  EXPECT_EQ(again, dc);
  // A local binder converts back to the very object behind it, not to a proxy, so pointer equality
  // holds.
  EXPECT_EQ(ext::IDcHandler::fromBinder(dc->asBinder()), dc);

  // The handlers share the extension's restart worker.
  ASSERT_TRUE(dc->setIsAnyPlaybackActive(true).isOk());
  // Playback was marked active first; otherwise the restart task could exit before the zero check
  // below. The request made through ferul waits until dc clears the flag, which works only if both
  // handlers reach one worker.
  ASSERT_TRUE(ferul->notifyApexUpdateCompletion(ext::ApexType::RESOURCE).isOk());
  EXPECT_EQ(exit_.exits(), 0);
  ASSERT_TRUE(dc->setIsAnyPlaybackActive(false).isOk());
  // The exit happens on the worker's detached thread, so the test waits for it instead of reading
  // the count at once.
  EXPECT_TRUE(exit_.WaitForExit());
}

TEST_F(AudioExtensionTest, RuntimeTunersGetOneListenerEachWhenTheyNotify) {
  auto extension = Make(&tuner_);
  RecordingRuntimeTuner notifying(7, true);
  RecordingRuntimeTuner quiet(8, false);
  // Listed twice (the platform factory's list and the tuner lists overlap):
  // listened to once, and the listener it holds stays alive.
  extension->SetRuntimeTuners({&notifying, &quiet, &notifying});
  // {1} is one call with a list of one listener, so the second mention of notifying added neither
  // a call nor a listener.
  EXPECT_EQ(notifying.calls, std::vector<size_t>{1});
  EXPECT_TRUE(quiet.calls.empty());
  ASSERT_EQ(notifying.current.size(), 1u);
  notifying.current[0]->OnTuningChanged({1, 2, 3});  // no callbacks: nothing to call

  // A second call first clears every tuner it listened to.
  extension->SetRuntimeTuners({&quiet});
  EXPECT_EQ(notifying.calls, (std::vector<size_t>{1, 0}));
  // quiet never had a listener but gets exactly one call with an empty list here, so clearing
  // isn't limited to tuners that notify.
  EXPECT_EQ(quiet.calls, std::vector<size_t>{0});
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::extension
