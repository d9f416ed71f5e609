/*
 * Checks order, emptiness and reset on a single thread.
 */
#include "audio/hal/aidl/utils/pipe/pipe.h"

#include <gtest/gtest.h>

namespace vendor::zorbel::quenlith::audio::hal::utils::pipe_impl {
namespace {

TEST(PipeTest, CarriesCommandsInOrderAndReadsNothingWhenEmpty) {
  Pipe pipe;
  EXPECT_FALSE(pipe.IsReady());
  EXPECT_FALSE(pipe.Write(1));
  ASSERT_TRUE(pipe.Init());
  EXPECT_TRUE(pipe.Write(2));
  EXPECT_TRUE(pipe.Write(1));
  EXPECT_EQ(pipe.Read(), 2);
  EXPECT_EQ(pipe.Read(), 1);
  EXPECT_EQ(pipe.Read(), std::nullopt);
  // Left unread on purpose: Reset() replaces the pipe, so the pending command must be gone
  // afterwards.
  pipe.Write(0);
  ASSERT_TRUE(pipe.Reset());
  EXPECT_EQ(pipe.Read(), std::nullopt);
}

}  // namespace
}  // namespace vendor::zorbel::quenlith::audio::hal::utils::pipe_impl
