/*
 * Drives the controller wrapper against a fake library installed in a temporary root, and judges
 * it by what it returns, what it logs and which library calls were traced. The cases follow the
 * wrapper's life: no library, a library with a symbol missing, a created handle that is not
 * initialized, full operation, and use before or after that. Initialize has to succeed before an
 * operation reaches the library; otherwise the wrapper answers false. The fake keeps its trace and
 * its forced failures behind static functions, so tests steer it without holding a library object.
 */
#include "audio/hal/aidl/audio/tuner/waves/mahalcontroller.h"

#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/tuner/waves/testing/fake_mahal_library.h"
#include "platform/logcapture/log_capture.h"
#include "platform/paths/testing/temp_root.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves {
namespace {

using testing::FakeMahalLibrary;

// Stands in for the DSP write callback; it returns 0 and leaves the reply arguments untouched,
// because these tests look only at calls going into the library.
uint32_t WriteNothing(void*, uint32_t, const char*, uint32_t, char*, uint32_t*, void*) { return 0; }

// A sandbox root with a test controller library installed.
class MaHalControllerTest : public ::testing::Test {
 protected:
  void Install(const char* host_library) { FakeMahalLibrary::Install(root_, host_library); }
  std::string Trace() { return FakeMahalLibrary::Trace(); }

  // The config argument is the one input that varies, which lets a test hand over an empty path
  // while preset and callback stay the same.
  bool Initialize(const std::string& config = "waves_config.ini") {
    return controller_.Initialize(WriteNothing, this, "waves_preset.mps", "", config);
  }

  platform::testing::TempRoot root_;
  MaHalController controller_;
};

TEST_F(MaHalControllerTest, WithoutTheLibraryInitializeFailsSilently) {
  platform::testing::LogCapture log;
  EXPECT_FALSE(Initialize());
  EXPECT_FALSE(log.Contains("", android::base::VERBOSE, "AHal::MaHalController"));
  EXPECT_FALSE(controller_.Flush(InstanceId::kLoudspeaker));
}

// Binding stops before any library function runs, so the trace stays empty and the success message
// is absent. Deinitialize is then called with no handle to show that it copes with that state.
TEST_F(MaHalControllerTest, AMissingSymbolStopsTheBinding) {
  Install(FAKE_MAHAL_INCOMPLETE_PATH);
  platform::testing::LogCapture log;
  EXPECT_FALSE(Initialize());
  EXPECT_TRUE(log.Contains("Load: Failed to load ma_is_feature_supported", android::base::WARNING));
  EXPECT_FALSE(log.Contains("Dlsym successfully"));
  EXPECT_EQ(Trace(), "");  // nothing was created
  EXPECT_FALSE(controller_.IsFeatureSupported("CUSTOM_ACTION_256"));
  controller_.Deinitialize();
}

// The trace ends at ma_create, so the handle exists although Initialize answered false, and
// Deinitialize still has something to release.
TEST_F(MaHalControllerTest, AnEmptyConfigurationPathCreatesButDoesNotInitialize) {
  Install(FAKE_MAHAL_PATH);
  EXPECT_FALSE(Initialize(""));
  EXPECT_EQ(Trace(), "ma_create\n");
  controller_.Deinitialize();
}

TEST_F(MaHalControllerTest, OperationsPassTheirArgumentsInOrder) {
  Install(FAKE_MAHAL_PATH);
  platform::testing::LogCapture log;
  ASSERT_TRUE(Initialize());
  EXPECT_TRUE(log.Contains("LoadSymbolsToExternalHal: Dlsym successfully.", android::base::INFO,
                           "AHal::MaHalController"));
  const InstanceId spk = InstanceId::kLoudspeaker;
  const InstanceId usb = InstanceId::kUsb;
  const int32_t orientation = 270;
  const double volume = 0.5;
  char reply[32] = {};
  char version[8] = {};
  EXPECT_TRUE(controller_.SetParameter(spk, 3, 1.5));
  // Ids and values are paired by position: {1, 2} with {0.25, 4} is traced as 1=0.25 2=4. Three
  // ids against two values are refused in the wrapper, and the expected trace therefore has no
  // line for that call.
  EXPECT_TRUE(controller_.SetParameterArray(usb, {1, 2}, {0.25, 4}));
  EXPECT_FALSE(controller_.SetParameterArray(usb, {1, 2, 3}, {0.25, 4}));  // no call
  EXPECT_TRUE(controller_.SetCommand(spk, "gain=2"));
  EXPECT_TRUE(controller_.GetCommand(usb, "gain", reply, sizeof(reply)));
  EXPECT_TRUE(controller_.SetLinklawsValue(spk, 4, 36.5, 36.5));
  // The byte count has to match the type behind the pointer: an int32_t goes out with 4 bytes and
  // a double with 8, and the fake prints both values back.
  EXPECT_TRUE(controller_.SetData(spk, 1, &orientation, 4));
  EXPECT_TRUE(controller_.SetData(spk, 0, &volume, 8));
  EXPECT_TRUE(controller_.WaitForFlush(spk));
  EXPECT_TRUE(controller_.Flush(spk));
  EXPECT_TRUE(controller_.GetVersion(spk, "dsp", version, sizeof(version)));
  EXPECT_TRUE(controller_.OnDspWakeup(usb));
  EXPECT_TRUE(controller_.IsFeatureSupported("CUSTOM_ACTION_257"));
  EXPECT_TRUE(controller_.RegisterNotifier(usb, nullptr));
  EXPECT_EQ(Trace(),
            "ma_create\n"
            "ma_initialize waves_preset.mps '' waves_config.ini\n"
            "ma_set_parameter 1 3 1.5\n"
            "ma_set_parameters_array 4 1=0.25 2=4\n"
            "ma_set_command 1 gain=2\n"
            "ma_get_command 4 gain 32\n"
            "ma_set_linklaws_value 1 4 36.5 36.5\n"
            "ma_set_data 1 1 270\n"
            "ma_set_data 1 0 0.5\n"
            "ma_wait_for_flush 1\n"
            "ma_flush 1\n"
            "ma_get_version 1 dsp\n"
            "ma_on_dsp_wakeup 4\n"
            "ma_is_feature_supported CUSTOM_ACTION_257\n"
            "ma_register_notifier 4 off\n");
  EXPECT_STREQ(reply, "reply:gain");
  EXPECT_STREQ(version, "dsp-1.0");  // cut to the capacity
  EXPECT_TRUE(log.Contains("IsFeatureSupported: CUSTOM_ACTION_257", android::base::INFO));

  FakeMahalLibrary::Fail("ma_flush", true);
  EXPECT_FALSE(controller_.Flush(spk));
  // Lifts the forced failure, so that the false from Flush further down can only come from
  // Deinitialize.
  FakeMahalLibrary::Fail("ma_flush", false);

  // Deinitialize destroys the handle; later operations answer false.
  Trace();
  controller_.Deinitialize();
  EXPECT_FALSE(controller_.Flush(spk));
  EXPECT_FALSE(controller_.IsFeatureSupported("CUSTOM_ACTION_256"));
}

// The library can be loaded here, so each false comes from the missing Initialize call and not
// from a missing file.
TEST_F(MaHalControllerTest, NothingIsCalledBeforeInitialize) {
  Install(FAKE_MAHAL_PATH);
  char buffer[8];
  EXPECT_FALSE(controller_.SetCommand(InstanceId::kLoudspeaker, "x"));
  EXPECT_FALSE(controller_.GetVersion(InstanceId::kLoudspeaker, "dsp", buffer, sizeof(buffer)));
  EXPECT_FALSE(controller_.RegisterNotifier(InstanceId::kUsb, nullptr));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::tuner::waves
