/*
 * Checks that a HybirdExtension built from several extensions forwards Notify to each non-null one
 * in list order and forwards none of the other calls made here. Two strict mocks stand in for the
 * extensions, so a forwarded call without an expectation fails the test by itself. Expectations
 * are set before the first call, as gmock requires.
 */
#include "audio/hal/aidl/services/platform/hybird_extension.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace vendor::zorbel::quenlith::audio::hal::services::platform {
namespace {

using ::testing::InSequence;
using ::testing::StrictMock;
using Extension = audio::tuner::TelephonyTuner::Extension;
using ProcessState = Extension::ProcessState;

using Routes = std::vector<audio::tuner::tutils::TelephonyRouteConfig>;

class MockExtension : public Extension {
 public:
  MOCK_METHOD(void, UpdateRouting, (const Routes&, const Routes&), (override));
  MOCK_METHOD(void, UpdateDspMode, (audio::tuner::DspMode, bool), (override));
  MOCK_METHOD(void, UpdateSoundCardState, (bool), (override));
  MOCK_METHOD(std::optional<Parameter>, GetParameter, (std::string_view), (override));
  MOCK_METHOD(void, SetParameter, (const Parameter&), (override));
  MOCK_METHOD(void, Notify, (ProcessState, int), (override));
  MOCK_METHOD(void, OnBtHearingAidChanged, (bool), (override));
  MOCK_METHOD(void, Dump, (const utils::DumpsysInfo&), (const, override));
};

TEST(HybirdExtensionTest, PassesOnlyNotifyToItsExtensionsInOrder) {
  StrictMock<MockExtension> first;
  StrictMock<MockExtension> second;
  // The null entry between the two mocks shows that a missing extension is skipped and does not
  // stop the one after it.
  HybirdExtension hybrid({&first, nullptr, &second});
  {
    // The sequence covers all four expectations, so second must hear kLoaded before first hears
    // kRelease.
    InSequence order;
    EXPECT_CALL(first, Notify(ProcessState::kLoaded, 48000));
    EXPECT_CALL(second, Notify(ProcessState::kLoaded, 48000));
    EXPECT_CALL(first, Notify(ProcessState::kRelease, 16000));
    EXPECT_CALL(second, Notify(ProcessState::kRelease, 16000));
  }
  hybrid.Notify(ProcessState::kLoaded, 48000);
  hybrid.Notify(ProcessState::kRelease, 16000);

  // The strict mocks fail on any other call.
  EXPECT_FALSE(hybrid.GetParameter("vendor.tamsor.pvx.enabled").has_value());
  hybrid.SetParameter({.key = "vendor.tamsor.pvx.enabled", .value = true});
  hybrid.UpdateSoundCardState(false);
  hybrid.OnBtHearingAidChanged(true);
  hybrid.UpdateRouting({}, {});
  hybrid.UpdateDspMode(audio::tuner::DspMode::kTelephony, true);

  std::stringbuf out;
  hybrid.Dump(utils::DumpsysInfo{&out, 0, {}});
  std::ostringstream expected;
  expected << "HybirdExtension: " << static_cast<const void*>(&hybrid);
  // Only the text before the first newline is compared. Without a newline, find gives npos and
  // substr keeps the whole text.
  EXPECT_EQ(out.str().substr(0, out.str().find('\n')), expected.str());
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::services::platform
