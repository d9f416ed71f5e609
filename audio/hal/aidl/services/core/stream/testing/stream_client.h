#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "audio/hal/aidl/services/core/stream/queues.h"

namespace vendor::zorbel::quenlith::audio::hal::services::core::testing {

// How long a test client waits for room in the command queue or for a reply.
constexpr int64_t kReplyTimeoutNs = 5'000'000'000;

// One command as a client sends it over a stream's command queue, and its
// reply. The reply's status is 12345 when none came.
inline Queues::StreamDescriptor::Reply CallCommand(const Queues& queues,
                                                   const Queues::StreamDescriptor::Command& command,
                                                   int64_t timeout_ns = kReplyTimeoutNs) {
  EXPECT_TRUE(queues.command_queue()->writeBlocking(&command, 1, timeout_ns));
  Queues::StreamDescriptor::Reply reply;
  reply.status = 12345;
  EXPECT_TRUE(queues.reply_queue()->readBlocking(&reply, 1, timeout_ns));
  return reply;
}

}  // namespace vendor::zorbel::quenlith::audio::hal::services::core::testing
