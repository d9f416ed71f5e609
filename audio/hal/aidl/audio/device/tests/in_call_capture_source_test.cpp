/*
 * Checks when InCallCaptureSource takes over a new audio source and when it keeps the current one.
 * A first Configure sets the current source, a second one asks for the next, and Disable forgets
 * it so that any valid source is accepted again.
 */
#include "audio/hal/aidl/audio/device/in_call_capture_source.h"

#include <gtest/gtest.h>

#include <sstream>

#include "audio/hal/aidl/audio/device/testing/dump_text.h"
#include "platform/logcapture/log_capture.h"

namespace vendor::zorbel::quenlith::audio::hal::audio::device {
namespace {

using ::aidl::android::media::audio::common::AudioSource;

// An empty optional makes a configuration that names no source, which the table treats differently
// from SYS_RESERVED_INVALID.
InterfaceConfig WithSource(std::optional<AudioSource> source) {
  InterfaceConfig config;
  config.source = source;
  return config;
}

TEST(InCallCaptureSourceTest, TakesOverSourcesAsTabled) {
  using S = AudioSource;
  // Only a result of 0 may change the source; with 1 or -1 the old one stays. From MIC, CAMCORDER
  // gives 0 and takes over, while VOICE_UPLINK gives 1 and MIC remains.
  const struct {
    std::optional<S> current;  // set through a first accepted Configure
    std::optional<S> next;
    int result;
    S after;
  } kCases[] = {
      {std::nullopt, S::VOICE_CALL, 0, S::VOICE_CALL},
      {S::VOICE_CALL, S::VOICE_UPLINK, 1, S::VOICE_CALL},
      {S::VOICE_DOWNLINK, S::MIC, 1, S::VOICE_DOWNLINK},
      {S::MIC, S::VOICE_UPLINK, 1, S::MIC},
      {S::MIC, S::CAMCORDER, 0, S::CAMCORDER},
      {S::VOICE_CALL, S::VOICE_CALL, 0, S::VOICE_CALL},
      {S::VOICE_CALL, std::nullopt, 1, S::VOICE_CALL},
      {std::nullopt, std::nullopt, 0, S::SYS_RESERVED_INVALID},
      {S::MIC, S::SYS_RESERVED_INVALID, -1, S::MIC},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.current ? toString(*c.current) : "none") << " -> "
                                    << (c.next ? toString(*c.next) : "none"));
    // Each case gets a new device, since the source left by one case would alter the next.
    InCallCaptureSource device("device-in-call-capture-source-0");
    if (c.current.has_value()) {
      ASSERT_EQ(device.Configure("p", WithSource(c.current)), 0);
    }
    EXPECT_EQ(device.Configure("p", WithSource(c.next)), c.result);
    EXPECT_EQ(device.source(), c.after);
  }
}

TEST(InCallCaptureSourceTest, DisableAcceptsAnySourceAfterwardsAndDumpsTheSource) {
  platform::testing::LogCapture log;
  InCallCaptureSource device("device-in-call-capture-source-1");
  ASSERT_EQ(device.Configure("p", WithSource(AudioSource::VOICE_CALL)), 0);
  EXPECT_TRUE(log.Contains("Configure: new source VOICE_CALL, current source SYS_RESERVED_INVALID",
                           android::base::INFO));
  EXPECT_NE(testing::DumpText(device).find("Source: VOICE_CALL"), std::string::npos);

  EXPECT_TRUE(device.Disable("p"));
  // Without the Disable this step from VOICE_CALL to VOICE_UPLINK would return 1, as in the table
  // above.
  EXPECT_EQ(device.Configure("p", WithSource(AudioSource::VOICE_UPLINK)), 0);
  EXPECT_EQ(device.Configure("p", WithSource(AudioSource::SYS_RESERVED_INVALID)), -1);
  EXPECT_TRUE(log.Contains("Configure: audio source must not be SYS_RESERVED_INVALID",
                           android::base::ERROR));
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::device
