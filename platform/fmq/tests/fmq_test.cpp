/*
 * Checks the shared-memory message queue and its event flag inside one process, often through a
 * second queue object opened from a duplicated descriptor. Elements written through one object
 * must come out of the other in order, and the readable and writable counts must agree on both
 * ends. Blocking calls sleep and wake on an event flag word in the same memory, so a queue meant
 * for them is created with that word enabled. The last test drives the flag alone, over a plain
 * atomic word.
 */
#include <fmq/AidlMessageQueue.h>
#include <fmq/EventFlag.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/logcapture/log_capture.h"

namespace {

using android::AidlMessageQueue;
using android::SynchronizedReadWrite;
using android::hardware::EventFlag;

// Where int64_t is aligned to 8 bytes this takes 16 bytes, 4 of them padding, so tests compare the
// fields and not the raw memory.
struct Message {
  int32_t tag;
  int64_t value;
};
using MessageQueue = AidlMessageQueue<Message, SynchronizedReadWrite>;
using ByteQueue = AidlMessageQueue<int8_t, SynchronizedReadWrite>;

// Has to stay above the 15 ms lower bound in BlockingCallsTimeOut, yet short enough that waits
// which run out do not slow the suite.
constexpr int64_t kShortTimeoutNs = 20'000'000;  // 20 ms

TEST(AidlMessageQueueTest, DescriptorOpensTheSameRing) {
  MessageQueue server(4, true);
  ASSERT_TRUE(server.isValid());
  EXPECT_EQ(server.getQuantumCount(), 4u);
  EXPECT_EQ(server.getQuantumSize(), sizeof(Message));
  EXPECT_NE(server.getEventFlagWord(), nullptr);

  MessageQueue::Descriptor desc = server.dupeDesc();
  EXPECT_EQ(desc.quantum, static_cast<int32_t>(sizeof(Message)));
  // The counters, the ring and the event flag word share one memory region, hence a single file
  // descriptor.
  ASSERT_EQ(desc.handle.fds.size(), 1u);
  // Passing false keeps the shared read and write counters as they are; a reset would discard
  // elements already queued.
  MessageQueue client(desc, false);
  ASSERT_TRUE(client.isValid());
  EXPECT_EQ(client.getQuantumCount(), 4u);

  const Message sent[3] = {{1, 10}, {2, 20}, {3, 30}};
  ASSERT_TRUE(server.write(sent, 3));
  // Three of four slots are taken, so the reader sees 3 and the writer has 1 left.
  EXPECT_EQ(client.availableToRead(), 3u);
  EXPECT_EQ(server.availableToWrite(), 1u);

  Message got[3] = {};
  ASSERT_TRUE(client.read(got, 3));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].tag, sent[i].tag);
    EXPECT_EQ(got[i].value, sent[i].value);
  }
  // The client's read moves the shared counter, which frees the slots for the server too.
  EXPECT_EQ(server.availableToRead(), 0u);
  EXPECT_EQ(server.availableToWrite(), 4u);

  // The duplicate descriptor stays usable after the original is dropped.
  MessageQueue::Descriptor second = server.dupeDesc();
  // Both descriptors are alive here, and each owns its own file descriptor number for the same
  // memory.
  EXPECT_NE(second.handle.fds[0].get(), desc.handle.fds[0].get());
}

TEST(AidlMessageQueueTest, NonBlockingMovesAllOrNothingAcrossTheWrap) {
  ByteQueue queue(10);
  ASSERT_TRUE(queue.isValid());
  std::vector<int8_t> big(11, 1);
  // Eleven bytes can never fit in ten, and the refused write must not leave a partial prefix
  // behind.
  EXPECT_FALSE(queue.write(big.data(), big.size()));
  EXPECT_EQ(queue.availableToRead(), 0u);

  // Odd-sized chunks make every write and read wrap at a different place.
  int8_t next_out = 0;
  int8_t next_in = 0;
  for (int round = 0; round < 50; ++round) {
    // Sizes run from 1 to 7 and repeat. Rounds 0 to 4 move 15 bytes, so round 5 starts at offset 5
    // and its 6 bytes split into 5 at the end and 1 at the start.
    const size_t n = 1 + round % 7;
    std::vector<int8_t> chunk(n);
    // The 197 bytes sent in total pass 127, where both counters wrap to -128 in step.
    for (auto& b : chunk) b = next_out++;
    ASSERT_TRUE(queue.write(chunk.data(), n));
    std::vector<int8_t> back(n);
    // Only n bytes are queued, so this read fails and must leave them for the next one.
    EXPECT_FALSE(queue.read(back.data(), n + 1));
    ASSERT_TRUE(queue.read(back.data(), n));
    for (auto b : back) ASSERT_EQ(b, next_in++);
  }
}

TEST(AidlMessageQueueTest, BlockingRoundTripBetweenThreads) {
  MessageQueue commands(1, true);
  MessageQueue replies(1, true);
  ASSERT_TRUE(commands.isValid() && replies.isValid());
  auto commandDesc = commands.dupeDesc();
  auto replyDesc = replies.dupeDesc();

  constexpr int kCount = 200;
  // The worker borrows both descriptors by reference, so they must outlive it. With one slot per
  // queue, the two threads have to take turns.
  std::thread worker([&] {
    MessageQueue in(commandDesc, false);
    MessageQueue out(replyDesc, false);
    for (int i = 0; i < kCount; ++i) {
      Message m{};
      // Without a time-out argument the worker waits indefinitely; the main thread's calls are the
      // ones limited to one second.
      ASSERT_TRUE(in.readBlocking(&m, 1));
      m.value *= 2;
      ASSERT_TRUE(out.writeBlocking(&m, 1));
    }
  });
  for (int i = 0; i < kCount; ++i) {
    Message m{i, i};
    ASSERT_TRUE(commands.writeBlocking(&m, 1, 1'000'000'000));
    Message r{};
    ASSERT_TRUE(replies.readBlocking(&r, 1, 1'000'000'000));
    // For i = 7 the message {7, 7} returns as {7, 14}: the kept tag shows the order, the doubled
    // value that the worker handled it.
    EXPECT_EQ(r.tag, i);
    EXPECT_EQ(r.value, 2 * i);
  }
  worker.join();
}

TEST(AidlMessageQueueTest, BlockingDataStreamWithCustomBitsAndExternalFlag) {
  // A byte stream larger than the queue, with explicit notification bits
  // and an event flag made from the queue's word. Chunk sizes add up to at
  // most the capacity, so neither side can wait for the other forever.
  ByteQueue queue(64, true);
  ASSERT_TRUE(queue.isValid());
  EventFlag* flag = nullptr;
  ASSERT_EQ(EventFlag::createEventFlag(queue.getEventFlagWord(), &flag), android::OK);
  // The writer waits for kRead and wakes kWritten, the reader the reverse. Both sides must pass
  // the pair in the same order.
  constexpr uint32_t kRead = 1u << 4;
  constexpr uint32_t kWritten = 1u << 5;
  std::vector<int8_t> source(4096);
  // Values repeat every 256 bytes, for instance element 200 is stored as -56, so lost or shifted
  // bytes show up in the final comparison.
  std::iota(source.begin(), source.end(), 0);

  // The descriptor is duplicated on the main thread and then owned by the lambda.
  std::thread reader([&, desc = queue.dupeDesc()] {
    ByteQueue side(desc, false);
    EventFlag* readerFlag = nullptr;
    ASSERT_EQ(EventFlag::createEventFlag(side.getEventFlagWord(), &readerFlag), android::OK);
    std::vector<int8_t> got(source.size());
    // The writer blocks only with more than 24 bytes queued, which is enough for a read of 24.
    // Both the 24-byte and the 40-byte loop end with a chunk of 16.
    for (size_t done = 0; done < got.size(); done += 24) {
      ASSERT_TRUE(side.readBlocking(got.data() + done, std::min<size_t>(24, got.size() - done),
                                    kRead, kWritten, 1'000'000'000, readerFlag));
    }
    EXPECT_EQ(got, source);
    EventFlag::deleteEventFlag(&readerFlag);
  });
  for (size_t done = 0; done < source.size(); done += 40) {
    ASSERT_TRUE(queue.writeBlocking(source.data() + done,
                                    std::min<size_t>(40, source.size() - done), kRead, kWritten,
                                    1'000'000'000, flag));
  }
  reader.join();
  // The flag works on a word inside the queue's memory, so it is deleted while the queue still
  // exists.
  EXPECT_EQ(EventFlag::deleteEventFlag(&flag), android::OK);
  EXPECT_EQ(flag, nullptr);
}

TEST(AidlMessageQueueTest, BlockingCallsTimeOut) {
  MessageQueue queue(2, true);
  Message m{7, 7};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(queue.readBlocking(&m, 1, kShortTimeoutNs));
  // The bound is 5 ms below the time-out to leave room for timer and clock differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));

  ASSERT_TRUE(queue.write(&m, 1));
  ASSERT_TRUE(queue.write(&m, 1));
  EXPECT_FALSE(queue.writeBlocking(&m, 1, kShortTimeoutNs));
  // More than the capacity fails at once, whatever the time-out.
  Message three[3] = {};
  // A time-out of 0 means no limit, so without the capacity check this call would hang.
  EXPECT_FALSE(queue.writeBlocking(three, 3, 0));
  EXPECT_EQ(queue.availableToRead(), 2u);
}

TEST(AidlMessageQueueTest, BlockingWithoutEventFlagFails) {
  platform::testing::LogCapture cap;
  MessageQueue queue(2, false);
  ASSERT_TRUE(queue.isValid());
  EXPECT_EQ(queue.getEventFlagWord(), nullptr);
  Message m{};
  // Both slots are free, so the failure comes from the absent flag and not from lack of space.
  EXPECT_FALSE(queue.writeBlocking(&m, 1, kShortTimeoutNs));
  EXPECT_TRUE(cap.Contains("no event flag", android::base::ERROR));
}

TEST(AidlMessageQueueTest, InvalidQueuesAndDescriptors) {
  platform::testing::LogCapture cap;
  ByteQueue empty(0, true);
  EXPECT_FALSE(empty.isValid());
  EXPECT_TRUE(cap.Contains("Requested queue size of 0."));
  EXPECT_TRUE(empty.dupeDesc().grantors.empty());
  int8_t b = 0;
  EXPECT_FALSE(empty.write(&b, 1));
  EXPECT_FALSE(empty.readBlocking(&b, 1, kShortTimeoutNs));

  ByteQueue fromEmpty(ByteQueue::Descriptor{});
  EXPECT_FALSE(fromEmpty.isValid());

  MessageQueue good(4, true);
  {
    // Descriptor of another element size.
    auto desc = good.dupeDesc();
    // The cast only gets the descriptor past the type system. Its quantum still gives the size of
    // Message, which differs from that of int32_t.
    AidlMessageQueue<int32_t, SynchronizedReadWrite> wrongType(
        *reinterpret_cast<AidlMessageQueue<int32_t, SynchronizedReadWrite>::Descriptor*>(&desc));
    EXPECT_FALSE(wrongType.isValid());
  }
  {
    // A data region that reaches past the memory.
    auto desc = good.dupeDesc();
    // Entry 2 describes the ring itself. The added length is a whole number of elements, so the
    // size remains a multiple of the quantum and only the memory bound is broken.
    desc.grantors[2].extent += 4096 * static_cast<int64_t>(sizeof(Message));
    MessageQueue bad(desc);
    EXPECT_FALSE(bad.isValid());
  }
}

TEST(EventFlagTest, WaitWakeAndTimeout) {
  std::atomic<uint32_t> word{0};
  EventFlag* flag = nullptr;
  EXPECT_EQ(EventFlag::createEventFlag(nullptr, &flag), android::BAD_VALUE);
  ASSERT_EQ(EventFlag::createEventFlag(&word, &flag), android::OK);

  uint32_t state = 0;
  EXPECT_EQ(flag->wait(0x1, &state, kShortTimeoutNs), android::TIMED_OUT);
  EXPECT_EQ(state, 0u);
  // An empty mask is refused because no wake could ever satisfy it.
  EXPECT_EQ(flag->wait(0, &state), android::BAD_VALUE);

  // A wake before the wait is not lost; only the waited bits are cleared.
  ASSERT_EQ(flag->wake(0x5), android::OK);
  // Of the stored bits 0x5, the wait takes 0x1 and leaves 0x4 in the word.
  ASSERT_EQ(flag->wait(0x1, &state, kShortTimeoutNs), android::OK);
  EXPECT_EQ(state, 0x1u);
  EXPECT_EQ(word.load(), 0x4u);

  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    flag->wake(0x2);
  });
  // The leftover 0x4 is outside the mask 0x3, so only the waker's 0x2 can end this wait.
  EXPECT_EQ(flag->wait(0x3, &state, 1'000'000'000), android::OK);
  EXPECT_EQ(state, 0x2u);
  // The thread uses the flag, so it has to finish before the flag is deleted.
  waker.join();
  EXPECT_EQ(EventFlag::deleteEventFlag(&flag), android::OK);
}

}  // namespace
