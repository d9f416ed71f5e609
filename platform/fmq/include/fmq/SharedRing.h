#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/android/hardware/common/fmq/GrantorDescriptor.h>
#include <android-base/unique_fd.h>
#include <fmq/EventFlag.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace android::fmq {

// Event-flag bits used by the short blocking forms of the queues.
inline constexpr uint32_t kFmqNotFull = 1u << 0;
inline constexpr uint32_t kFmqNotEmpty = 1u << 1;

// Byte ring of one message queue in shared memory (a memfd): a read
// counter, a write counter, an optional event-flag word and the data.
// Counters only grow; the writer owns the write counter and the reader the
// read counter, so one reader and one writer need no lock. Every party that
// opens the queue (the creator, or anyone holding its descriptor) maps the
// same memory. Errors are logged and reported as false / an invalid ring.
class SharedRing {
 public:
  // Grantor slots of the descriptor.
  static constexpr size_t kReadPtrPos = 0;
  static constexpr size_t kWritePtrPos = 1;
  static constexpr size_t kDataPtrPos = 2;
  static constexpr size_t kEventFlagPos = 3;

  // A new ring for `count` elements of `quantum` bytes. Invalid (isValid()
  // false) when count is 0, the size overflows or memory cannot be had.
  SharedRing(size_t quantum, size_t count, bool configureEventFlagWord);
  // Opens the ring a descriptor describes (the handle's descriptor is
  // duplicated). `resetPointers` sets both counters back to 0.
  SharedRing(size_t quantum, const std::vector<aidl::android::hardware::common::fmq::GrantorDescriptor>& grantors,
             const aidl::android::hardware::common::NativeHandle& handle, int32_t quantumInDesc,
             bool resetPointers);
  ~SharedRing();
  SharedRing(const SharedRing&) = delete;
  SharedRing& operator=(const SharedRing&) = delete;

  bool isValid() const { return data_ != nullptr; }
  size_t quantum() const { return quantum_; }
  size_t capacityBytes() const { return capacity_; }
  size_t availableToReadBytes() const;
  size_t availableToWriteBytes() const;
  std::atomic<uint32_t>* eventFlagWord() const { return eventFlagWord_; }

  // Non-blocking: all `bytes` or nothing. With an event-flag word, a
  // write wakes "not empty" and a read "not full".
  bool write(const void* data, size_t bytes);
  bool read(void* data, size_t bytes);

  // Blocking forms. Wait on `waitBits` of the flag (the queue's own when
  // `flag` is null) until all bytes fit / are there, then wake `wakeBits`.
  // timeoutNanos 0 waits forever.
  bool writeBlocking(const void* data, size_t bytes, uint32_t waitBits, uint32_t wakeBits,
                     int64_t timeoutNanos, hardware::EventFlag* flag);
  bool readBlocking(void* data, size_t bytes, uint32_t waitBits, uint32_t wakeBits,
                    int64_t timeoutNanos, hardware::EventFlag* flag);

  // A descriptor of this ring with a duplicated memory descriptor.
  std::vector<aidl::android::hardware::common::fmq::GrantorDescriptor> grantors() const {
    return grantors_;
  }
  aidl::android::hardware::common::NativeHandle dupeHandle() const;

 private:
  bool Map(int fd, size_t mapSize);
  bool Put(const void* data, size_t bytes);
  bool Take(void* data, size_t bytes);
  hardware::EventFlag* OwnFlag();
  // The blocking loop of writeBlocking/readBlocking around one non-blocking
  // attempt (Put or Take of `bytes`).
  template <typename Attempt>
  bool TransferBlocking(const char* caller, size_t bytes, uint32_t waitBits, uint32_t wakeBits,
                        int64_t timeoutNanos, hardware::EventFlag* flag, Attempt attempt);

  size_t quantum_ = 0;
  size_t capacity_ = 0;
  base::unique_fd fd_;
  void* base_ = nullptr;
  size_t mapSize_ = 0;
  std::atomic<uint64_t>* readPtr_ = nullptr;
  std::atomic<uint64_t>* writePtr_ = nullptr;
  std::atomic<uint32_t>* eventFlagWord_ = nullptr;
  uint8_t* data_ = nullptr;
  std::vector<aidl::android::hardware::common::fmq::GrantorDescriptor> grantors_;
  hardware::EventFlag* ownFlag_ = nullptr;
};

}  // namespace android::fmq
