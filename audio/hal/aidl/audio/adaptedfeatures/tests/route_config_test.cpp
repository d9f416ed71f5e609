/*
 * Pins down the helpers that the throttles use to read routes and settings: which edge changes
 * count as playback routes, which use cases count as media, and which texts are accepted as whole
 * numbers. The tests call plain functions and compare results, with no state between them.
 */
#include "audio/hal/aidl/audio/adaptedfeatures/route_config.h"
#include "audio/hal/aidl/audio/adaptedfeatures/amplifier_throttle.h"

#include <gtest/gtest.h>

namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures {
namespace {

Edge MakeEdge(const char* use_case, const char* device, Edge::Direction direction) {
  Edge edge;
  edge.use_case = use_case;
  edge.device_interface_name = device;
  edge.direction = direction;
  return edge;
}

TEST(RouteConfigTest, OnlyPlaybackEdgesToRealDevicesCount) {
  const Edge speaker = MakeEdge("deep-buffer-playback", "speaker", Edge::Direction::kOutput);
  const Edge null_sink = MakeEdge("deep-buffer-playback", "null-sink", Edge::Direction::kOutput);
  const Edge null_source = MakeEdge("primary-playback", "null-source", Edge::Direction::kOutput);
  const Edge mic = MakeEdge("primary-capture", "microphones", Edge::Direction::kInput);
  const Edge usb = MakeEdge("primary-playback", "usb-headset", Edge::Direction::kOutput);
  // Each pair holds the edge before and the edge after a change. Pair one removes the speaker and
  // drops the null sink, pair three drops the null source and adds the headset, and pairs two and
  // four hold just a capture edge or null, which are skipped.
  const UpdateRouteConfigs configs = GetPlaybackUpdateRouteConfigs(
      {{&speaker, &null_sink}, {nullptr, &mic}, {&null_source, &usb}, {&mic, nullptr}});
  EXPECT_EQ(configs.removed, (std::vector<RouteConfig>{{"deep-buffer-playback", "speaker"}}));
  EXPECT_EQ(configs.added, (std::vector<RouteConfig>{{"primary-playback", "usb-headset"}}));
}

TEST(RouteConfigTest, MediaUseCases) {
  for (const char* use_case :
       {"raw-playback", "mmap-playback", "primary-playback", "deep-buffer-playback",
        "spatializer-playback", "compress-offload-playback", "spatializer-offload-playback"}) {
    SCOPED_TRACE(use_case);
    EXPECT_TRUE(IsMediaUseCase(use_case));
  }
  for (const char* use_case : {"voip-playback", "hifi-playback", "haptic-playback", ""}) {
    SCOPED_TRACE(use_case);
    EXPECT_FALSE(IsMediaUseCase(use_case));
  }
}

TEST(RouteConfigTest, ParsesDecimalAndHexadecimalWholeNumbers) {
  EXPECT_EQ(ParseConfigInteger(" 40"), 40);
  // Hexadecimal 0x28 is 2 * 16 + 8 = 40, and the prefix may be in either case.
  EXPECT_EQ(ParseConfigInteger("0x28"), 40);
  EXPECT_EQ(ParseConfigInteger("0X28"), 40);
  EXPECT_EQ(ParseConfigInteger("-5"), -5);
  // Text after the digits makes the whole value invalid; the leading 40 is not used.
  EXPECT_EQ(ParseConfigInteger("40ms"), std::nullopt);
  EXPECT_EQ(ParseConfigInteger(""), std::nullopt);
  // This is 2 to the power of 32, one more than 32 bits can hold; it is refused, not wrapped to 0.
  EXPECT_EQ(ParseConfigInteger("4294967296"), std::nullopt);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio::adaptedfeatures
