/*
 * Pins the order in which ids are handed out, with the end of the range excluded.
 */
#include <gtest/gtest.h>

#include "audio/hal/aidl/audio/router/id_generator.h"

namespace vendor::zorbel::quenlith::audio::hal::audio {
namespace {

TEST(IdGeneratorTest, HandsOutInOrderAndReusesReleasedIdsOnlyAfterWrapping) {
  IdGenerator ids(10, 13);
  EXPECT_EQ(ids.Acquire(), 10);
  EXPECT_EQ(ids.Acquire(), 11);
  ids.Release(10);
  // 10 is free again, but the search goes on from the last id handed out.
  EXPECT_EQ(ids.Acquire(), 12);
  EXPECT_EQ(ids.Acquire(), 10);  // wrapped
  EXPECT_EQ(ids.Acquire(), -1);  // all used
  EXPECT_EQ(ids.ToString(), "[Start: 10, End: 13, Size: 3, Current: 11, Used: 3, Remaining: 0]");
  ids.Release(11);
  ids.Release(99);  // unknown: ignored
  EXPECT_EQ(ids.Acquire(), 11);
}

TEST(IdGeneratorTest, EmptyRangeGivesNothing) {
  // Start equals end, so there is no id to give.
  IdGenerator ids(5, 5);
  EXPECT_EQ(ids.Acquire(), -1);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::audio
