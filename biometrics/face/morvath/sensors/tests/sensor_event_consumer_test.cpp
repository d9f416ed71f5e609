/*
 * Checks two sides of SensorEventConsumer: a bounded history, filled by Consume and read by Get,
 * and a producer-ready signal that AwaitProducerFor blocks on. The history test runs on one
 * thread, while the signal tests use real time and, where a waiter has to block, std::async
 * threads.
 */
#include "biometrics/face/morvath/sensors/sensor_event_consumer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace qelu {
namespace {

using namespace std::chrono_literals;

std::vector<SensorEvent> Events(int64_t first, int64_t last) {
  std::vector<SensorEvent> events;
  for (int64_t t = first; t <= last; ++t) events.push_back({t, static_cast<float>(t) / 2});
  return events;
}

TEST(SensorEventConsumerTest, KeepsTheNewestTwentyOldestFirst) {
  SensorEventConsumer consumer;
  EXPECT_TRUE(consumer.Get(5).empty());
  // Of 25 events 20 are kept, so timestamps 1 to 5 are pushed out and Get(100) yields 6 to 25. A
  // smaller n selects the newest n but still lists them oldest first: Get(3) gives 23, 24, 25.
  for (const SensorEvent& event : Events(1, 25)) consumer.Consume(event);

  struct Case {
    size_t n;
    std::vector<SensorEvent> expected;
  };
  const Case cases[] = {
      {100, Events(6, 25)},
      {20, Events(6, 25)},
      {3, Events(23, 25)},
      {1, Events(25, 25)},
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(consumer.Get(c.n), c.expected);
  }
}

TEST(SensorEventConsumerTest, AwaitProducerTimesOutWithoutProducer) {
  SensorEventConsumer consumer;
  EXPECT_FALSE(consumer.IsProducerReady());
  EXPECT_FALSE(consumer.AwaitProducerFor(-1s));
  EXPECT_FALSE(consumer.AwaitProducerFor(0ns));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(consumer.AwaitProducerFor(50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(SensorEventConsumerTest, NotifyWakesEveryWaiterEvenWithoutTimeLimit) {
  SensorEventConsumer consumer;
  // The largest timeout must not wrap into the past.
  auto forever = std::async(std::launch::async,
                            [&] { return consumer.AwaitProducerFor(std::chrono::nanoseconds::max()); });
  auto long_wait = std::async(std::launch::async, [&] { return consumer.AwaitProducerFor(1h); });
  // Still being blocked after 20 ms shows that the deadline did not overflow, since a deadline in
  // the past would have ended the wait with false at once.
  EXPECT_EQ(forever.wait_for(20ms), std::future_status::timeout);

  consumer.NotifyProducerReady();
  EXPECT_TRUE(forever.get());
  EXPECT_TRUE(long_wait.get());
  EXPECT_TRUE(consumer.IsProducerReady());
  EXPECT_TRUE(consumer.AwaitProducerFor(0ns));
}

}  // namespace
}  // namespace qelu
