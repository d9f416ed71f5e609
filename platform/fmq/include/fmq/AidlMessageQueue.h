#pragma once

#include <aidl/android/hardware/common/fmq/MQDescriptor.h>
#include <aidl/android/hardware/common/fmq/SynchronizedReadWrite.h>
#include <fmq/EventFlag.h>
#include <fmq/SharedRing.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace android {

using aidl::android::hardware::common::fmq::MQDescriptor;
using aidl::android::hardware::common::fmq::SynchronizedReadWrite;

// A fast message queue of fixed-size elements in shared memory, with one
// reader and one writer (possibly in different threads, each holding its
// own queue object made from the other's descriptor). Non-blocking
// read/write move all elements or none; the blocking forms wait on the
// queue's event flag with an optional time-out. The queue object itself is
// not thread-safe: each side uses its own.
template <typename T, typename Flavor>
class AidlMessageQueue {
  static_assert(std::is_trivially_copyable_v<T>, "queue elements are copied as bytes");
  static_assert(std::is_same_v<Flavor, SynchronizedReadWrite>,
                "only the synchronized read/write flavour is available");

 public:
  using Descriptor = MQDescriptor<T, Flavor>;

  // A new queue for `numElementsInQueue` elements; with
  // `configureEventFlagWord` it carries an event-flag word for blocking use.
  explicit AidlMessageQueue(size_t numElementsInQueue, bool configureEventFlagWord = false)
      : ring_(sizeof(T), numElementsInQueue, configureEventFlagWord) {}
  // Opens the queue another party described with dupeDesc().
  explicit AidlMessageQueue(const Descriptor& desc, bool resetPointers = true)
      : ring_(sizeof(T), desc.grantors, desc.handle, desc.quantum, resetPointers) {}

  AidlMessageQueue(const AidlMessageQueue&) = delete;
  AidlMessageQueue& operator=(const AidlMessageQueue&) = delete;

  // A descriptor of this queue whose memory descriptor is a new duplicate.
  Descriptor dupeDesc() const {
    Descriptor desc;
    if (!ring_.isValid()) return desc;
    desc.grantors = ring_.grantors();
    desc.handle = ring_.dupeHandle();
    desc.quantum = static_cast<int32_t>(sizeof(T));
    desc.flags = 0;
    return desc;
  }

  bool isValid() const { return ring_.isValid(); }
  size_t getQuantumSize() const { return sizeof(T); }
  size_t getQuantumCount() const { return ring_.capacityBytes() / sizeof(T); }
  size_t availableToWrite() const { return ring_.availableToWriteBytes() / sizeof(T); }
  size_t availableToRead() const { return ring_.availableToReadBytes() / sizeof(T); }
  std::atomic<uint32_t>* getEventFlagWord() const { return ring_.eventFlagWord(); }

  bool write(const T* data) { return write(data, 1); }
  bool write(const T* data, size_t count) { return ring_.write(data, count * sizeof(T)); }
  bool read(T* data) { return read(data, 1); }
  bool read(T* data, size_t count) { return ring_.read(data, count * sizeof(T)); }

  // Waits for `readNotification` (set by the reader when it has read) until
  // `count` elements fit, writes them and wakes `writeNotification`.
  bool writeBlocking(const T* data, size_t count, uint32_t readNotification,
                     uint32_t writeNotification, int64_t timeOutNanos = 0,
                     hardware::EventFlag* evFlag = nullptr) {
    return ring_.writeBlocking(data, count * sizeof(T), readNotification, writeNotification,
                               timeOutNanos, evFlag);
  }
  // Waits for `writeNotification` until `count` elements are there, reads
  // them and wakes `readNotification`.
  bool readBlocking(T* data, size_t count, uint32_t readNotification, uint32_t writeNotification,
                    int64_t timeOutNanos = 0, hardware::EventFlag* evFlag = nullptr) {
    return ring_.readBlocking(data, count * sizeof(T), writeNotification, readNotification,
                              timeOutNanos, evFlag);
  }
  // Short forms over the queue's own event flag: the writer wakes "not
  // empty" and waits for "not full"; the reader the other way round.
  bool writeBlocking(const T* data, size_t count, int64_t timeOutNanos = 0) {
    return writeBlocking(data, count, fmq::kFmqNotFull, fmq::kFmqNotEmpty, timeOutNanos);
  }
  bool readBlocking(T* data, size_t count, int64_t timeOutNanos = 0) {
    return readBlocking(data, count, fmq::kFmqNotFull, fmq::kFmqNotEmpty, timeOutNanos);
  }

 private:
  fmq::SharedRing ring_;
};

}  // namespace android
